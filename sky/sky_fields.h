// The fields an aircraft's frames give, in one table: for each, its MF_* bit, where it
// lives in a frame's ModesFields and in the sky's SkyAircraft (the same type in both),
// its kind and unit, and its names in the outputs: the modes-decode column (the CSV
// header and the JSON key of both record kinds), the aircraft.json key and place, and
// the SBS field with the transmission types that carry it. The sky's merge, the batch
// records, aircraft.json and the SBS lines walk it in its order; only what no row can
// say is written by hand: the position pair (its rows stand where it goes), "ground" in
// aircraft.json's alt_baro, the geometric altitude from a velocity message's difference.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "modes/fields.h"
#include "sky/sky.h"

enum class SkyFieldKind : uint8_t {
    text,       // char array, NUL-terminated; written only when not empty
    squawk,     // uint16_t, as written: four digits (a string in JSON)
    int32,      // int32_t
    uint8,      // uint8_t
    flag,       // bool
    real,       // double, written with `decimals` digits
    emergency,  // uint8_t, written as modes_emergency_name
    source,     // uint8_t, written as modes_source_name
    nav_modes,  // uint8_t of MODES_NAV_* bits: in JSON an array of their names, in CSV the
                // names separated by spaces
    sil_type,   // uint8_t, written as modes_sil_type_name
    uint16,     // uint16_t
    latitude,   // the position pair: SkyAircraft::lat (a frame has none of its own)
    longitude,  // SkyAircraft::lon
};

struct SkyField {
    uint64_t bit;  // the MF_* bit that says it is known (SKY_HAS_POSITION for the pair)
    uint16_t frame_at, aircraft_at;  // offsetof in ModesFields and SkyAircraft
    uint8_t size;                    // bytes the merge copies (0: the merge leaves it)
    SkyFieldKind kind;
    uint8_t decimals;    // real: digits after the point in the records and aircraft.json
    const char* unit;    // "" when none
    const char* column;  // modes-decode column, nullptr when none
    uint8_t column_len;
    const char* json_key;  // aircraft.json key, nullptr when none
    uint8_t json_place;    // aircraft.json writes its keys by this (from 1)
    uint8_t sbs;           // SBS field (11 to 22), 0 when none
    uint16_t sbs_types;    // bit per transmission type that carries it
    double sbs_limit;      // real: a larger magnitude (or NaN) is left out of SBS lines
};

namespace sky_fields_detail {

constexpr SkyField sbs_limited(SkyField f, double limit) {
    f.sbs_limit = limit;
    return f;
}

constexpr uint8_t len(const char* s) {
    uint8_t n = 0;
    while (s != nullptr && s[n] != '\0') ++n;
    return n;
}

constexpr uint16_t types(std::initializer_list<int> list) {
    uint16_t bits = 0;
    for (int t : list) bits = static_cast<uint16_t>(bits | 1u << t);
    return bits;
}

}  // namespace sky_fields_detail

#define SKY_FIELD(bit, member, kind, decimals, unit, column, json_key, json_place, sbs, ...) \
    SkyField {                                                                               \
        bit, offsetof(ModesFields, member), offsetof(SkyAircraft, member),                   \
            sizeof(ModesFields::member), SkyFieldKind::kind, decimals, unit, column,         \
            sky_fields_detail::len(column), json_key, json_place, sbs,                       \
            sky_fields_detail::types({__VA_ARGS__}), 0                                       \
    }
// A half of the position pair: the sky resolves it, the merge leaves it alone.
#define SKY_POSITION_FIELD(member, kind, column, json_key, json_place, sbs, ...)             \
    SkyField {                                                                               \
        SKY_HAS_POSITION, 0, offsetof(SkyAircraft, member), 0, SkyFieldKind::kind, 6, "deg", \
            column, sky_fields_detail::len(column), json_key, json_place, sbs,               \
            sky_fields_detail::types({__VA_ARGS__}), 0                                       \
    }

// In the modes-decode column order. SBS types: 1 identification, 2 surface position, 3
// airborne position, 4 velocity, 5 surveillance altitude, 6 surveillance identity, 7
// air-to-air, 8 all-call.
inline constexpr SkyField SKY_FIELDS[] = {
    SKY_FIELD(MF_CALLSIGN, callsign, text, 0, "", "flight", "flight", 1, 11, 1),
    SKY_FIELD(MF_CATEGORY, category, text, 0, "", "category", "category", 10, 0),
    SKY_FIELD(MF_SQUAWK, squawk, squawk, 0, "", "squawk", "squawk", 2, 18, 6),
    SKY_FIELD(MF_ALT_BARO, alt_baro_ft, int32, 0, "ft", "alt_baro", "alt_baro", 3, 12, 3, 5, 7),
    SKY_FIELD(MF_ALT_BARO, alt_gillham, flag, 0, "", nullptr, nullptr, 0, 0),
    SKY_FIELD(MF_ALT_GEOM, alt_geom_ft, int32, 0, "ft", "alt_geom", "alt_geom", 4, 0),
    sky_fields_detail::sbs_limited(SKY_FIELD(MF_GS, gs_kt, real, 1, "kt", "gs", "gs", 5, 13, 2, 4),
                                   1e5),
    sky_fields_detail::sbs_limited(
        SKY_FIELD(MF_TRACK, track_deg, real, 1, "deg", "track", "track", 6, 14, 2, 4), 360),
    SKY_FIELD(MF_IAS, ias_kt, real, 0, "kt", "ias", "ias", 20, 0),
    SKY_FIELD(MF_TAS, tas_kt, real, 0, "kt", "tas", "tas", 21, 0),
    SKY_FIELD(MF_HEADING, heading_deg, real, 1, "deg", "mag_heading", "mag_heading", 25, 0),
    // SBS field 17 takes the first of the two rates the frame has.
    SKY_FIELD(MF_BARO_RATE, baro_rate_fpm, int32, 0, "ft/min", "baro_rate", "baro_rate", 7, 17, 4),
    SKY_FIELD(MF_GEOM_RATE, geom_rate_fpm, int32, 0, "ft/min", "geom_rate", "geom_rate", 8, 17, 4),
    SKY_POSITION_FIELD(lat, latitude, "lat", "lat", 9, 15, 2, 3),
    SKY_POSITION_FIELD(lon, longitude, "lon", "lon", 0, 16, 2, 3),
    // SBS field 22 of types 2, 3 and 4 is the message's own (surface or not).
    SKY_FIELD(MF_ON_GROUND, on_ground, flag, 0, "", "ground", nullptr, 0, 22, 0, 1, 5, 6, 7, 8),
    SKY_FIELD(MF_EMERGENCY, emergency, emergency, 0, "", "emergency", "emergency", 12, 0),
    SKY_FIELD(MF_VERSION, adsb_version, uint8, 0, "", "version", "version", 11, 0),
    SKY_FIELD(MF_FLAGS, alert, flag, 0, "", nullptr, "alert", 13, 19, 5, 6),
    SKY_FIELD(MF_FLAGS, spi, flag, 0, "", nullptr, "spi", 14, 21, 5, 6),
    // The merge keeps the best source heard lately (sky_track_weigh_source).
    SKY_FIELD(MF_SOURCE, source, source, 0, "", "type", "type", 15, 0),
    SKY_FIELD(MF_NAV_ALT_MCP, nav_altitude_mcp_ft, int32, 0, "ft", "nav_altitude_mcp",
              "nav_altitude_mcp", 16, 0),
    SKY_FIELD(MF_NAV_ALT_FMS, nav_altitude_fms_ft, int32, 0, "ft", "nav_altitude_fms",
              "nav_altitude_fms", 17, 0),
    SKY_FIELD(MF_NAV_QNH, nav_qnh_hpa, real, 1, "hPa", "nav_qnh", "nav_qnh", 18, 0),
    SKY_FIELD(MF_NAV_HEADING, nav_heading_deg, real, 1, "deg", "nav_heading", "nav_heading", 19, 0),
    SKY_FIELD(MF_NAV_MODES, nav_modes, nav_modes, 0, "", "nav_modes", "nav_modes", 40, 0),
    // Accuracy and integrity: the NIC and radius of the last position (with the
    // supplements of the last operational status), the rest as last sent.
    SKY_FIELD(MF_NIC, nic, uint8, 0, "", "nic", "nic", 41, 0),
    SKY_FIELD(MF_RC, rc_m, int32, 0, "m", "rc", "rc", 42, 0),
    SKY_FIELD(MF_NIC_BARO, nic_baro, uint8, 0, "", "nic_baro", "nic_baro", 43, 0),
    SKY_FIELD(MF_NAC_P, nac_p, uint8, 0, "", "nac_p", "nac_p", 44, 0),
    SKY_FIELD(MF_NAC_V, nac_v, uint8, 0, "", "nac_v", "nac_v", 45, 0),
    SKY_FIELD(MF_SIL, sil, uint8, 0, "", "sil", "sil", 46, 0),
    SKY_FIELD(MF_SIL_TYPE, sil_type, sil_type, 0, "", "sil_type", "sil_type", 47, 0),
    SKY_FIELD(MF_GVA, gva, uint8, 0, "", "gva", "gva", 48, 0),
    SKY_FIELD(MF_SDA, sda, uint8, 0, "", "sda", "sda", 49, 0),
    SKY_FIELD(MF_NIC_A, nic_a, uint8, 0, "", nullptr, nullptr, 0, 0),
    SKY_FIELD(MF_NIC_C, nic_c, uint8, 0, "", nullptr, nullptr, 0, 0),
    SKY_FIELD(MF_ADSB_CAPS, adsb_caps, uint16, 0, "", nullptr, nullptr, 0, 0),
    // Comm-B (BDS 4,4, 5,0, 6,0); the temperatures also from Mach and TAS (sky_commb.h).
    SKY_FIELD(MF_MACH, mach, real, 3, "", "mach", "mach", 22, 0),
    SKY_FIELD(MF_ROLL, roll_deg, real, 2, "deg", "roll", "roll", 23, 0),
    SKY_FIELD(MF_TRACK_RATE, track_rate_dps, real, 2, "deg/s", "track_rate", "track_rate", 24, 0),
    SKY_FIELD(MF_WIND, wind_dir_deg, real, 0, "deg", "wd", "wd", 26, 0),
    SKY_FIELD(MF_WIND, wind_kt, real, 0, "kt", "ws", "ws", 27, 0),
    SKY_FIELD(MF_OAT, oat_c, real, 1, "degC", "oat", "oat", 28, 0),
    SKY_FIELD(MF_TAT, tat_c, real, 1, "degC", "tat", "tat", 29, 0),
};
inline constexpr size_t SKY_FIELD_COUNT = sizeof SKY_FIELDS / sizeof SKY_FIELDS[0];

#undef SKY_FIELD
#undef SKY_POSITION_FIELD

// The table's rows in aircraft.json's order (those with a json_place).
struct SkyFieldOrder {
    uint8_t row[SKY_FIELD_COUNT];
    uint8_t count;
};
inline constexpr SkyFieldOrder SKY_JSON_ORDER = [] {
    SkyFieldOrder o{};
    for (uint8_t place = 1; place < 255; ++place)
        for (size_t i = 0; i < SKY_FIELD_COUNT; ++i)
            if (SKY_FIELDS[i].json_key != nullptr && SKY_FIELDS[i].json_place == place)
                o.row[o.count++] = static_cast<uint8_t>(i);
    return o;
}();

// Each row's kind fits its member.
inline constexpr bool SKY_FIELDS_FIT = [] {
    for (const SkyField& f : SKY_FIELDS) {
        size_t want = 0;
        switch (f.kind) {
            case SkyFieldKind::text:
                want = f.size;
                break;
            case SkyFieldKind::squawk:
                want = sizeof(uint16_t);
                break;
            case SkyFieldKind::int32:
                want = sizeof(int32_t);
                break;
            case SkyFieldKind::real:
                want = sizeof(double);
                break;
            case SkyFieldKind::uint8:
            case SkyFieldKind::emergency:
            case SkyFieldKind::source:
            case SkyFieldKind::nav_modes:
            case SkyFieldKind::sil_type:
                want = sizeof(uint8_t);
                break;
            case SkyFieldKind::uint16:
                want = sizeof(uint16_t);
                break;
            case SkyFieldKind::flag:
                want = sizeof(bool);
                break;
            case SkyFieldKind::latitude:
            case SkyFieldKind::longitude:
                want = 0;
                break;
        }
        if (f.size != want) return false;
    }
    return true;
}();
static_assert(SKY_FIELDS_FIT, "a row's kind does not fit its member");

// The names of the MODES_NAV_* bits, lowest first, as aircraft.json's nav_modes spells
// them.
inline constexpr const char* SKY_NAV_MODE_NAMES[] = {"autopilot", "vnav", "althold",
                                                     "approach",  "lnav", "tcas"};
