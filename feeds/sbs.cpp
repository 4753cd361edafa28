#include "feeds/sbs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sky/sky_fields.h"

namespace {

struct Out {
    char* p;
    char* end;
};

// The plain pieces by hand, as printf would write them: a line goes out for every frame
// and printf's parsing was most of its cost.
void put_text(Out* o, const char* text, size_t n) {
    size_t room = static_cast<size_t>(o->end - o->p) - 1;  // NUL kept, as vsnprintf does
    if (n > room) n = room;
    std::memmove(o->p, text, n);
    o->p += n;
    *o->p = '\0';
}

void put_char(Out* o, char c) {
    put_text(o, &c, 1);
}

// "%0*u": value in decimal, at least digits wide.
void put_unsigned(Out* o, uint32_t value, int digits) {
    char buf[12];
    int n = 0;
    do {
        buf[sizeof buf - 1 - n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < digits) buf[sizeof buf - 1 - n++] = '0';
    put_text(o, buf + sizeof buf - n, static_cast<size_t>(n));
}

// "%.*f", the digits printf writes (rounded from the exact binary value).
void put_fixed(Out* o, double value, int precision) {
    char buf[330];
    std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (r.ec == std::errc()) put_text(o, buf, static_cast<size_t>(r.ptr - buf));
}

// "%d".
void put_int(Out* o, int32_t value) {
    if (value < 0) put_char(o, '-');
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    put_unsigned(o, magnitude, 1);
}

// "%06X" of a 24-bit address.
void put_address(Out* o, uint32_t address) {
    static const char digits[] = "0123456789ABCDEF";
    char buf[6];
    for (int i = 0; i < 6; ++i) buf[i] = digits[(address >> (20 - 4 * i)) & 0xF];
    put_text(o, buf, sizeof buf);
}

void put_flag(Out* o, bool known, bool value) {
    if (known) put_text(o, value ? "-1" : "0", value ? 2 : 1);
}

// "YYYY/MM/DD,HH:MM:SS.mmm" of the host's local time; the part before the milliseconds
// is kept for the second it was made for (localtime_r once a second, not once a line).
struct StampCache {
    time_t secs = -1;
    char text[32];
    size_t len = 0;
};
thread_local StampCache stamp_cache;

void put_stamp(Out* o, double unix_time) {
    time_t secs = static_cast<time_t>(std::floor(unix_time));
    int ms = static_cast<int>((unix_time - std::floor(unix_time)) * 1000);
    if (ms > 999) ms = 999;
    StampCache& c = stamp_cache;
    if (c.secs != secs || c.len == 0) {
        tm t;
        localtime_r(&secs, &t);
        int n =
            std::snprintf(c.text, sizeof c.text, "%04d/%02d/%02d,%02d:%02d:%02d", t.tm_year + 1900,
                          t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        c.len = n > 0 && static_cast<size_t>(n) < sizeof c.text ? static_cast<size_t>(n) : 0;
        c.secs = secs;
    }
    put_text(o, c.text, c.len);
    put_char(o, '.');
    put_unsigned(o, static_cast<uint32_t>(ms < 0 ? 0 : ms), 3);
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
    put_text(o, clean, n);
}

template <typename V>
V load(const char* m) {
    V v;
    std::memcpy(&v, m, sizeof v);
    return v;
}

// Fields 11 to 22 of a line: the table's rows of each (at most two: the first of them
// the frame has is written).
constexpr int SBS_FIRST = 11, SBS_LAST = 22;
struct SbsRows {
    uint8_t row[SBS_LAST - SBS_FIRST + 1][2];
    uint8_t count[SBS_LAST - SBS_FIRST + 1];
};
constexpr SbsRows SBS_ROWS = [] {
    SbsRows r{};
    for (size_t i = 0; i < SKY_FIELD_COUNT; ++i) {
        int f = SKY_FIELDS[i].sbs;
        if (f >= SBS_FIRST && f <= SBS_LAST)
            r.row[f - SBS_FIRST][r.count[f - SBS_FIRST]++] = static_cast<uint8_t>(i);
    }
    return r;
}();

// One row's value, when the frame (or for the position pair, the sky) gives it: false
// when it was left out.
bool put_row(Out* o, const SkyField& row, const ModesFields& f, const SkyAircraft& a,
             bool position) {
    const char* m = reinterpret_cast<const char*>(&f) + row.frame_at;
    const bool has = (f.has & row.bit) != 0;
    switch (row.kind) {
        case SkyFieldKind::flag:
            put_flag(o, has, load<bool>(m));
            return true;
        case SkyFieldKind::latitude:
        case SkyFieldKind::longitude:
            if (!position) return false;
            put_fixed(o, row.kind == SkyFieldKind::latitude ? a.lat : a.lon, 6);
            return true;
        default:
            break;
    }
    if (!has) return false;
    switch (row.kind) {
        case SkyFieldKind::text:
            put_callsign(o, m);
            return true;
        case SkyFieldKind::squawk:
            put_unsigned(o, load<uint16_t>(m), 4);
            return true;
        case SkyFieldKind::int32:
            put_int(o, load<int32_t>(m));
            return true;
        case SkyFieldKind::uint8:
        case SkyFieldKind::emergency:
        case SkyFieldKind::source:
            put_unsigned(o, load<uint8_t>(m), 1);
            return true;
        case SkyFieldKind::real:
            // Whole knots and degrees, as the established decoders send them (parsers of
            // the format read these as integers).
            if (!sane(load<double>(m), row.sbs_limit)) return false;
            put_fixed(o, load<double>(m), 0);
            return true;
        default:
            return false;
    }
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

    Out o = {out, out + SBS_LINE_MAX};
    put_text(&o, "MSG,", 4);
    put_unsigned(&o, static_cast<uint32_t>(type), 1);
    put_text(&o, ",1,1,", 5);
    put_address(&o, a.address & 0xFFFFFF);
    put_text(&o, ",1,", 3);
    // Generated and logged: the same instant.
    char* stamp = o.p;
    put_stamp(&o, unix_time);
    size_t stamp_len = static_cast<size_t>(o.p - stamp);
    put_char(&o, ',');
    put_text(&o, stamp, stamp_len);
    put_char(&o, ',');
    bool position = r.position && sane(a.lat, 90) && sane(a.lon, 180);
    // Fields 11 to 22: "callsign,alt,gs,track,lat,lon,vr,squawk,alert,emerg,spi,gnd", each
    // from the table's rows for the transmission types that carry it; the emergency flag
    // (from the squawk) and the ground flag of types 2 to 4 (the message's own) by hand.
    for (int field = SBS_FIRST; field <= SBS_LAST; ++field) {
        if (field > SBS_FIRST) put_char(&o, ',');
        if (field == 20) {
            if (type == 6) put_flag(&o, (f.has & MF_SQUAWK) != 0, emergency_squawk(f.squawk));
            continue;
        }
        if (field == 22 && (type == 2 || type == 3 || type == 4)) {
            if (type == 2)
                put_text(&o, "-1", 2);
            else
                put_char(&o, '0');
            continue;
        }
        const int k = field - SBS_FIRST;
        for (int i = 0; i < SBS_ROWS.count[k]; ++i) {
            const SkyField& row = SKY_FIELDS[SBS_ROWS.row[k][i]];
            if ((row.sbs_types >> type & 1) && put_row(&o, row, f, a, position)) break;
        }
    }
    put_text(&o, "\r\n", 2);
    return static_cast<size_t>(o.p - out);
}
