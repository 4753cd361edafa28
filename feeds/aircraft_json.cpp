#include "feeds/aircraft_json.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "modes/fields.h"

namespace {

__attribute__((format(printf, 2, 3))) void append(std::string* s, const char* fmt, ...) {
    // Room for any double %.6f gives, so a document is never cut mid-number.
    char buf[400];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) s->append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// Callsigns and categories come from 6-bit character sets (A-Z, 0-9, space), but a
// string that reaches JSON is escaped all the same.
void append_string(std::string* s, const char* key, const char* value) {
    append(s, ",\"%s\":\"", key);
    for (const char* p = value; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            s->push_back('\\');
            s->push_back(static_cast<char>(c));
        } else if (c < 0x20 || c > 0x7E) {
            append(s, "\\u%04x", c);
        } else {
            s->push_back(static_cast<char>(c));
        }
    }
    s->push_back('"');
}

// A number JSON cannot hold (NaN, infinity) is left out as unknown.
bool known(uint32_t has, uint32_t bit, double v) {
    return (has & bit) && std::isfinite(v);
}

void append_aircraft(std::string* s, const SkyAircraft& a, double sky_now) {
    append(s, "{\"hex\":\"%06x\"", a.address & 0xFFFFFF);
    if ((a.has & MF_CALLSIGN) && a.callsign[0]) append_string(s, "flight", a.callsign);
    if (a.has & MF_SQUAWK) append(s, ",\"squawk\":\"%04u\"", static_cast<unsigned>(a.squawk));
    if ((a.has & MF_ON_GROUND) && a.on_ground)
        append(s, ",\"alt_baro\":\"ground\"");
    else if (a.has & MF_ALT_BARO)
        append(s, ",\"alt_baro\":%d", static_cast<int>(a.alt_baro_ft));
    if (a.has & MF_ALT_GEOM) append(s, ",\"alt_geom\":%d", static_cast<int>(a.alt_geom_ft));
    if (known(a.has, MF_GS, a.gs_kt)) append(s, ",\"gs\":%.1f", a.gs_kt);
    if (known(a.has, MF_TRACK, a.track_deg)) append(s, ",\"track\":%.1f", a.track_deg);
    if (a.has & MF_BARO_RATE) append(s, ",\"baro_rate\":%d", static_cast<int>(a.baro_rate_fpm));
    if (a.has & MF_GEOM_RATE) append(s, ",\"geom_rate\":%d", static_cast<int>(a.geom_rate_fpm));
    bool position = known(a.has, SKY_HAS_POSITION, a.lat) && std::isfinite(a.lon) &&
                    std::fabs(a.lat) <= 90 && std::fabs(a.lon) <= 180;
    if (position) append(s, ",\"lat\":%.6f,\"lon\":%.6f", a.lat, a.lon);
    if (std::isfinite(sky_now) && sky_now >= 0 && std::isfinite(a.last_seen) && a.last_seen >= 0) {
        double seen = sky_now - a.last_seen;
        append(s, ",\"seen\":%.1f", seen > 0 ? seen : 0.0);
    }
    if (std::isfinite(sky_now) && sky_now >= 0 && position && std::isfinite(a.last_position) &&
        a.last_position >= 0) {
        double seen = sky_now - a.last_position;
        append(s, ",\"seen_pos\":%.1f", seen > 0 ? seen : 0.0);
    }
    append(s, ",\"messages\":%llu", static_cast<unsigned long long>(a.messages));
    if (known(a.has, SKY_HAS_SIGNAL, a.signal_dbfs)) append(s, ",\"rssi\":%.1f", a.signal_dbfs);
    if ((a.has & MF_CATEGORY) && a.category[0]) append_string(s, "category", a.category);
    if (a.has & MF_VERSION) append(s, ",\"version\":%u", static_cast<unsigned>(a.adsb_version));
    if (a.has & MF_EMERGENCY) append_string(s, "emergency", modes_emergency_name(a.emergency));
    s->push_back('}');
}

}  // namespace

std::string aircraft_json(const std::vector<SkyAircraft>& aircraft, double unix_now, double sky_now,
                          uint64_t messages) {
    std::string s;
    s.reserve(64 + aircraft.size() * 320);
    append(&s, "{\"now\":%.1f,\"messages\":%llu,\"aircraft\":[",
           std::isfinite(unix_now) ? unix_now : 0.0, static_cast<unsigned long long>(messages));
    for (size_t i = 0; i < aircraft.size(); ++i) {
        if (i > 0) s.push_back(',');
        s.append("\n");
        append_aircraft(&s, aircraft[i], sky_now);
    }
    s.append("\n]}\n");
    return s;
}

std::string receiver_json(const char* version, int refresh_ms, bool have_position, double lat,
                          double lon) {
    std::string s;
    append(&s, "{\"version\":\"%s\",\"refresh\":%d", version, refresh_ms);
    if (have_position && std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 &&
        std::fabs(lon) <= 180)
        append(&s, ",\"lat\":%.6f,\"lon\":%.6f", lat, lon);
    s.append("}\n");
    return s;
}
