#include "feeds/sbs.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

struct Out {
    char* p;
    char* end;
};

__attribute__((format(printf, 2, 3))) void put(Out* o, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(o->p, static_cast<size_t>(o->end - o->p), fmt, ap);
    va_end(ap);
    if (n > 0) o->p += n < o->end - o->p ? n : o->end - o->p - 1;
}

void put_flag(Out* o, bool known, bool value) {
    if (known) put(o, "%s", value ? "-1" : "0");
}

// Squawks that declare an emergency: unlawful interference, radio failure, emergency.
bool emergency_squawk(uint16_t squawk) {
    return squawk == 7500 || squawk == 7600 || squawk == 7700;
}

// Values no aircraft has (and NaN) are left out, so a line keeps its 22 fields.
bool sane(double v, double limit) {
    return std::isfinite(v) && std::fabs(v) <= limit;
}

// The callsign's characters come from the identification character set (A-Z, 0-9,
// space); anything else would break the line and is left out.
void put_callsign(Out* o, const char* callsign) {
    char clean[sizeof(ModesFields::callsign)];
    size_t n = 0;
    for (const char* p = callsign; *p && n + 1 < sizeof clean; ++p) {
        char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') clean[n++] = c;
    }
    clean[n] = '\0';
    put(o, "%s", clean);
}

}  // namespace

int sbs_type(const ModesFields& f) {
    switch (f.df) {
        case 0:
        case 16:
            return 7;
        case 4:
        case 20:
            return 5;
        case 5:
        case 21:
            return 6;
        case 11:
            return 8;
        case 17:
        case 18:
            if (f.tc >= 1 && f.tc <= 4) return 1;
            if (f.tc >= 5 && f.tc <= 8) return 2;
            if ((f.tc >= 9 && f.tc <= 18) || (f.tc >= 20 && f.tc <= 22)) return 3;
            if (f.tc == 19) return 4;
            return 0;
        default:
            return 0;
    }
}

size_t sbs_line(const SkyFrameResult& r, double unix_time, char* out) {
    const ModesFields& f = r.fields;
    const SkyAircraft& a = r.aircraft;
    int type = sbs_type(f);
    if (!r.accepted || type == 0 || a.clean_frames < 2) return 0;

    time_t secs = static_cast<time_t>(std::floor(unix_time));
    int ms = static_cast<int>((unix_time - std::floor(unix_time)) * 1000);
    if (ms > 999) ms = 999;
    tm t;
    localtime_r(&secs, &t);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d,%02d:%02d:%02d.%03d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);

    Out o = {out, out + SBS_LINE_MAX};
    put(&o, "MSG,%d,1,1,%06X,1,%s,%s,", type, a.address & 0xFFFFFF, stamp, stamp);
    bool flags = (f.has & MF_FLAGS) != 0;
    bool ground_known = (f.has & MF_ON_GROUND) != 0;
    bool position = r.position && sane(a.lat, 90) && sane(a.lon, 180);
    // Fields 11 to 22, as "callsign,alt,gs,track,lat,lon,vr,squawk,alert,emerg,spi,gnd".
    if (type == 1 && (f.has & MF_CALLSIGN)) put_callsign(&o, f.callsign);
    put(&o, "%s", ",");
    if ((type == 3 || type == 5 || type == 7) && (f.has & MF_ALT_BARO))
        put(&o, "%d", static_cast<int>(f.alt_baro_ft));
    put(&o, "%s", ",");
    // Whole knots and degrees, as the established decoders send them (parsers of the
    // format read these two as integers).
    if ((type == 2 || type == 4) && (f.has & MF_GS) && sane(f.gs_kt, 1e5)) put(&o, "%.0f", f.gs_kt);
    put(&o, "%s", ",");
    if ((type == 2 || type == 4) && (f.has & MF_TRACK) && sane(f.track_deg, 360))
        put(&o, "%.0f", f.track_deg);
    put(&o, "%s", ",");
    if ((type == 2 || type == 3) && position)
        put(&o, "%.6f,%.6f", a.lat, a.lon);
    else
        put(&o, "%s", ",");
    put(&o, "%s", ",");
    if (type == 4) {
        if (f.has & MF_BARO_RATE)
            put(&o, "%d", static_cast<int>(f.baro_rate_fpm));
        else if (f.has & MF_GEOM_RATE)
            put(&o, "%d", static_cast<int>(f.geom_rate_fpm));
    }
    put(&o, "%s", ",");
    if (type == 6 && (f.has & MF_SQUAWK)) put(&o, "%04u", static_cast<unsigned>(f.squawk));
    put(&o, "%s", ",");
    if (type == 5 || type == 6) put_flag(&o, flags, f.alert);
    put(&o, "%s", ",");
    if (type == 6) put_flag(&o, (f.has & MF_SQUAWK) != 0, emergency_squawk(f.squawk));
    put(&o, "%s", ",");
    if (type == 5 || type == 6) put_flag(&o, flags, f.spi);
    put(&o, "%s", ",");
    if (type == 2)
        put(&o, "-1");
    else if (type == 3 || type == 4)
        put(&o, "0");
    else
        put_flag(&o, ground_known, f.on_ground);
    put(&o, "%s", "\r\n");
    return static_cast<size_t>(o.p - out);
}
