/*
 * Builds the two JSON documents by appending to one string, keeping nothing between calls.
 * aircraft_json writes the header and hands each aircraft to append_aircraft, which walks
 * SKY_JSON_ORDER and reads each value out of the SkyAircraft at its row's byte offset, so key
 * names, order and decimals come from the table. What the table cannot express goes through
 * append_identity and append_position_and_times. Unknown values lose their key instead of being
 * written as null.
 */
#include "feeds/aircraft_json.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "feeds/appendf.h"
#include "modes/fields.h"
#include "sky/sky_fields.h"

namespace {

// Callsigns and categories come from 6-bit character sets (A-Z, 0-9, space), but a
// string that reaches JSON is escaped all the same.
void append_string(std::string* s, const char* key, const char* value) {
    // The comma is unconditional, so an object's first key must already be written, as "hex" is.
    // The key itself is not escaped. The value is appended byte by byte, so appendf's length limit
    // does not cut it.
    appendf(s, ",\"%s\":\"", key);
    for (const char* p = value; *p; ++p) {
        // Where char is signed, 0xE9 would otherwise be negative and print as ffffffe9 instead of
        // 00e9.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            s->push_back('\\');
            s->push_back(static_cast<char>(c));
        } else if (c < 0x20 || c > 0x7E) {
            appendf(s, "\\u%04x", c);
        } else {
            s->push_back(static_cast<char>(c));
        }
    }
    s->push_back('"');
}

// A number JSON cannot hold (NaN, infinity) is left out as unknown.
bool known(uint64_t has, uint64_t bit, double v) {
    return (has & bit) && std::isfinite(v);
}

// What no row of the table says: the position pair, how long ago the aircraft and its
// position were heard, its messages and level.
void append_position_and_times(std::string* s, const SkyAircraft& a, double sky_now) {
    // The pair is written whole or not at all: one bad coordinate drops both, and "seen_pos" with
    // them.
    bool position = known(a.has, SKY_HAS_POSITION, a.lat) && std::isfinite(a.lon) &&
                    std::fabs(a.lat) <= 90 && std::fabs(a.lon) <= 180;
    if (position) appendf(s, ",\"lat\":%.6f,\"lon\":%.6f", a.lat, a.lon);
    if (std::isfinite(sky_now) && sky_now >= 0 && std::isfinite(a.last_seen) && a.last_seen >= 0) {
        double seen = sky_now - a.last_seen;
        // A last_seen ahead of sky_now gives 0.0, not a negative age; 100.0 against 97.46 gives
        // 2.5.
        appendf(s, ",\"seen\":%.1f", seen > 0 ? seen : 0.0);
    }
    if (std::isfinite(sky_now) && sky_now >= 0 && position && std::isfinite(a.last_position) &&
        a.last_position >= 0) {
        double seen = sky_now - a.last_position;
        appendf(s, ",\"seen_pos\":%.1f", seen > 0 ? seen : 0.0);
    }
    appendf(s, ",\"messages\":%llu", static_cast<unsigned long long>(a.messages));
    if (known(a.has, SKY_HAS_SIGNAL, a.signal_dbfs)) appendf(s, ",\"rssi\":%.1f", a.signal_dbfs);
}

// Who it is, with readsb's keys: r, t, desc and dbFlags from the aircraft database
// (r also computed from the address), and the state of its address.
void append_identity(std::string* s, const SkyAircraft& a) {
    // Without a known identity no key is written; with one, empty strings and zero flags are still
    // left out.
    if (!sky_identity_known(a)) return;
    const RegistryIdentity& id = a.identity;
    if (id.registration[0] != '\0') append_string(s, "r", id.registration);
    if (id.type[0] != '\0') append_string(s, "t", id.type);
    if (id.description[0] != '\0') append_string(s, "desc", id.description);
    if (id.db_flags != 0) appendf(s, ",\"dbFlags\":%u", unsigned{id.db_flags});
    if (id.country[0] != '\0') append_string(s, "country", id.country);
}

// Copies a V out of the struct's bytes, which avoids reading through a cast pointer. V must match
// the member's real type, or neighbouring bytes are read too.
template <typename V>
V load(const char* m) {
    V v;
    std::memcpy(&v, m, sizeof v);
    return v;
}

// The table's rows in aircraft.json's order; an aircraft on the ground has "ground" for
// its barometric altitude.
void append_aircraft(std::string* s, const SkyAircraft& a, double sky_now) {
    // Cut to 24 bits and padded to six digits: 0xABC becomes "000abc".
    appendf(s, "{\"hex\":\"%06x\"", a.address & 0xFFFFFF);
    append_identity(s, a);
    const char* base = reinterpret_cast<const char*>(&a);
    for (uint8_t i = 0; i < SKY_JSON_ORDER.count; ++i) {
        const SkyField& f = SKY_FIELDS[SKY_JSON_ORDER.row[i]];
        // Tested before the has bit, so "seen" and "messages" are written even for an aircraft
        // without a position.
        if (f.kind == SkyFieldKind::latitude) {
            append_position_and_times(s, a, sky_now);
            continue;
        }
        // Also ahead of the has test: "ground" needs no barometric altitude to have been received.
        if (f.bit == MF_ALT_BARO && (a.has & MF_ON_GROUND) && a.on_ground) {
            appendf(s, ",\"%s\":\"ground\"", f.json_key);
            continue;
        }
        if (!(a.has & f.bit)) continue;
        const char* m = base + f.aircraft_at;
        switch (f.kind) {
            case SkyFieldKind::text:
                if (*m != '\0') append_string(s, f.json_key, m);
                break;
            case SkyFieldKind::squawk:
                // The stored number's decimal digits are the code: 21 becomes "0021", a string
                // because JSON numbers cannot start with zeros.
                appendf(s, ",\"%s\":\"%04u\"", f.json_key, unsigned{load<uint16_t>(m)});
                break;
            case SkyFieldKind::int32:
                appendf(s, ",\"%s\":%d", f.json_key, static_cast<int>(load<int32_t>(m)));
                break;
            case SkyFieldKind::uint8:
                appendf(s, ",\"%s\":%u", f.json_key, unsigned{load<uint8_t>(m)});
                break;
            case SkyFieldKind::uint16:
                appendf(s, ",\"%s\":%u", f.json_key, unsigned{load<uint16_t>(m)});
                break;
            case SkyFieldKind::nav_modes: {
                const uint8_t modes = load<uint8_t>(m);
                appendf(s, ",\"%s\":[", f.json_key);
                const char* sep = "";
                // Bit b selects name b, so modes 5 lists names 0 and 2. Bits past the table are
                // ignored, and 0 gives an empty array.
                for (size_t b = 0; b < std::size(SKY_NAV_MODE_NAMES); ++b)
                    if (modes & (1u << b)) {
                        appendf(s, "%s\"%s\"", sep, SKY_NAV_MODE_NAMES[b]);
                        sep = ",";
                    }
                s->push_back(']');
                break;
            }
            case SkyFieldKind::sil_type:
                append_string(s, f.json_key, modes_sil_type_name(load<uint8_t>(m)));
                break;
            case SkyFieldKind::flag:
                appendf(s, ",\"%s\":%s", f.json_key, load<bool>(m) ? "true" : "false");
                break;
            case SkyFieldKind::real:
                if (std::isfinite(load<double>(m)))
                    appendf(s, ",\"%s\":%.*f", f.json_key, int{f.decimals}, load<double>(m));
                break;
            case SkyFieldKind::emergency:
                append_string(s, f.json_key, modes_emergency_name(load<uint8_t>(m)));
                break;
            case SkyFieldKind::source:
                append_string(s, f.json_key, modes_source_name(load<uint8_t>(m)));
                break;
            // The latitude row never gets here, and longitude was written along with it.
            case SkyFieldKind::latitude:
            case SkyFieldKind::longitude:
                break;
        }
    }
    s->push_back('}');
}

}  // namespace

std::string aircraft_json(const std::vector<SkyAircraft>& aircraft, double unix_now, double sky_now,
                          uint64_t messages) {
    std::string s;
    // An estimate to spare reallocations, not a limit: 100 aircraft reserve 32064 bytes.
    s.reserve(64 + aircraft.size() * 320);
    // "now" is always present, so a non-finite time becomes 0.0.
    appendf(&s, "{\"now\":%.1f,\"messages\":%llu,\"aircraft\":[",
            std::isfinite(unix_now) ? unix_now : 0.0, static_cast<unsigned long long>(messages));
    for (size_t i = 0; i < aircraft.size(); ++i) {
        if (i > 0) s.push_back(',');
        s.append("\n");
        append_aircraft(&s, aircraft[i], sky_now);
    }
    s.append("\n]}\n");
    return s;
}

// The version is inserted unescaped, so it must hold no quotes, backslashes or control characters.
// A history of 0 is still written; only a negative one drops the key.
std::string receiver_json(const char* version, int refresh_ms, bool have_position, double lat,
                          double lon, int history) {
    std::string s;
    appendf(&s, "{\"version\":\"%s\",\"refresh\":%d", version, refresh_ms);
    if (history >= 0) appendf(&s, ",\"history\":%d", history);
    if (have_position && std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 &&
        std::fabs(lon) <= 180)
        appendf(&s, ",\"lat\":%.6f,\"lon\":%.6f", lat, lon);
    s.append("}\n");
    return s;
}
