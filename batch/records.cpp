#include "batch/records.h"

#include <cstring>

#include "batch/number_text.h"
#include "modes/fields.h"

namespace {

struct Key {
    const char* name;
    uint8_t len;
};

template <size_t N>
constexpr Key key(const char (&name)[N]) {
    return Key{name, static_cast<uint8_t>(N - 1)};
}

// Column order of the CSV output and key order of the JSON objects.
enum MessageKey {
    M_TIME,
    M_LINE,
    M_DF,
    M_TC,
    M_HEX,
    M_FLIGHT,
    M_CATEGORY,
    M_SQUAWK,
    M_ALT_BARO,
    M_ALT_GEOM,
    M_GS,
    M_TRACK,
    M_IAS,
    M_TAS,
    M_MAG_HEADING,
    M_BARO_RATE,
    M_GEOM_RATE,
    M_LAT,
    M_LON,
    M_GROUND,
    M_EMERGENCY,
    M_VERSION,
    M_COUNT
};
constexpr Key message_keys[M_COUNT] = {
    key("time"),      key("line"),      key("df"),     key("tc"),       key("hex"),
    key("flight"),    key("category"),  key("squawk"), key("alt_baro"), key("alt_geom"),
    key("gs"),        key("track"),     key("ias"),    key("tas"),      key("mag_heading"),
    key("baro_rate"), key("geom_rate"), key("lat"),    key("lon"),      key("ground"),
    key("emergency"), key("version"),
};

enum AircraftKey {
    A_HEX,
    A_FLIGHT,
    A_CATEGORY,
    A_SQUAWK,
    A_ALT_BARO,
    A_ALT_GEOM,
    A_GS,
    A_TRACK,
    A_IAS,
    A_TAS,
    A_MAG_HEADING,
    A_BARO_RATE,
    A_GEOM_RATE,
    A_LAT,
    A_LON,
    A_GROUND,
    A_EMERGENCY,
    A_VERSION,
    A_MESSAGES,
    A_FIRST_TIME,
    A_LAST_TIME,
    A_POSITION_TIME,
    A_FIRST_LINE,
    A_LAST_LINE,
    A_COUNT
};
constexpr Key aircraft_keys[A_COUNT] = {
    key("hex"),       key("flight"),        key("category"),    key("squawk"),
    key("alt_baro"),  key("alt_geom"),      key("gs"),          key("track"),
    key("ias"),       key("tas"),           key("mag_heading"), key("baro_rate"),
    key("geom_rate"), key("lat"),           key("lon"),         key("ground"),
    key("emergency"), key("version"),       key("messages"),    key("first_time"),
    key("last_time"), key("position_time"), key("first_line"),  key("last_line"),
};

// A record being written. Fields are opened in key order; the keys skipped on the way
// are the unknown values: empty fields in CSV, absent keys in JSON.
struct Record {
    char* p;
    const Key* keys;
    bool json;
    int next = 0;  // the next key not yet written or skipped
};

inline void field(Record& r, int k) {
    if (r.json) {
        *r.p++ = r.next < 0 ? ',' : '{';
        r.next = -1;  // in JSON only "has a key been written" matters
        *r.p++ = '"';
        r.p = text_copy(r.p, r.keys[k].name, r.keys[k].len);
        *r.p++ = '"';
        *r.p++ = ':';
        return;
    }
    while (r.next < k) {
        if (r.next > 0) *r.p++ = ',';
        ++r.next;
    }
    if (k > 0) *r.p++ = ',';
    r.next = k + 1;
}

inline char* finish(Record& r, int count) {
    if (r.json) {
        if (r.next >= 0) *r.p++ = '{';
        *r.p++ = '}';
    } else {
        while (r.next < count) {
            if (r.next > 0) *r.p++ = ',';
            ++r.next;
        }
    }
    *r.p++ = '\n';
    return r.p;
}

// Text of the frames' own character sets, quoted as each format needs: JSON escapes,
// CSV quotes only a value holding a separator or a quote.
void text_value(Record& r, const char* s) {
    size_t n = std::strlen(s);
    if (n > 64) n = 64;
    if (r.json) {
        *r.p++ = '"';
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"' || c == '\\') {
                *r.p++ = '\\';
                *r.p++ = static_cast<char>(c);
            } else if (c < 0x20) {
                r.p = text_copy(r.p, "\\u00", 4);
                r.p = text_hex(r.p, c, 2);
            } else {
                *r.p++ = static_cast<char>(c);
            }
        }
        *r.p++ = '"';
        return;
    }
    if (std::strpbrk(s, ",\"\r\n") == nullptr) {
        r.p = text_copy(r.p, s, n);
        return;
    }
    *r.p++ = '"';
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '"') *r.p++ = '"';
        *r.p++ = s[i];
    }
    *r.p++ = '"';
}

void hex_value(Record& r, uint32_t address) {
    if (r.json) *r.p++ = '"';
    r.p = text_hex(r.p, address, 6);
    if (r.json) *r.p++ = '"';
}

// Squawks are strings in JSON, as in aircraft.json, so 0377 keeps its leading zero.
void squawk_value(Record& r, uint16_t squawk) {
    if (r.json) *r.p++ = '"';
    r.p = text_squawk(r.p, squawk);
    if (r.json) *r.p++ = '"';
}

void bool_value(Record& r, bool v) {
    r.p = v ? text_copy(r.p, "true", 4) : text_copy(r.p, "false", 5);
}

// Seconds with microseconds: the recorders' clocks are no finer.
void time_value(Record& r, double t) {
    r.p = text_fixed<6>(r.p, t);
}

void emergency_value(Record& r, uint8_t e) {
    if (r.json) *r.p++ = '"';
    const char* name = modes_emergency_name(e);
    r.p = text_copy(r.p, name, std::strlen(name));
    if (r.json) *r.p++ = '"';
}

// Hex to version stand in the same order in both key lists, so one writer serves a
// frame's fields and an aircraft's (ModesFields and SkyAircraft name them alike); base is
// the list's index of hex.
enum SharedKey {
    S_HEX,
    S_FLIGHT,
    S_CATEGORY,
    S_SQUAWK,
    S_ALT_BARO,
    S_ALT_GEOM,
    S_GS,
    S_TRACK,
    S_IAS,
    S_TAS,
    S_MAG_HEADING,
    S_BARO_RATE,
    S_GEOM_RATE,
    S_LAT,
    S_LON,
    S_GROUND,
    S_EMERGENCY,
    S_VERSION
};
static_assert(M_FLIGHT - M_HEX == S_FLIGHT && A_FLIGHT - A_HEX == S_FLIGHT);
static_assert(M_LAT - M_HEX == S_LAT && A_LAT - A_HEX == S_LAT);
static_assert(M_VERSION - M_HEX == S_VERSION && A_VERSION - A_HEX == S_VERSION);

template <typename T>
void shared_fields(Record& r, int base, const T& v, uint32_t has, uint32_t address, bool position,
                   double lat, double lon) {
    field(r, base + S_HEX);
    hex_value(r, address);
    if ((has & MF_CALLSIGN) && v.callsign[0] != '\0') {
        field(r, base + S_FLIGHT);
        text_value(r, v.callsign);
    }
    if ((has & MF_CATEGORY) && v.category[0] != '\0') {
        field(r, base + S_CATEGORY);
        text_value(r, v.category);
    }
    if (has & MF_SQUAWK) {
        field(r, base + S_SQUAWK);
        squawk_value(r, v.squawk);
    }
    if (has & MF_ALT_BARO) {
        field(r, base + S_ALT_BARO);
        r.p = text_int(r.p, v.alt_baro_ft);
    }
    if (has & MF_ALT_GEOM) {
        field(r, base + S_ALT_GEOM);
        r.p = text_int(r.p, v.alt_geom_ft);
    }
    if (has & MF_GS) {
        field(r, base + S_GS);
        r.p = text_fixed<1>(r.p, v.gs_kt);
    }
    if (has & MF_TRACK) {
        field(r, base + S_TRACK);
        r.p = text_fixed<1>(r.p, v.track_deg);
    }
    if (has & MF_IAS) {
        field(r, base + S_IAS);
        r.p = text_fixed<0>(r.p, v.ias_kt);
    }
    if (has & MF_TAS) {
        field(r, base + S_TAS);
        r.p = text_fixed<0>(r.p, v.tas_kt);
    }
    if (has & MF_HEADING) {
        field(r, base + S_MAG_HEADING);
        r.p = text_fixed<1>(r.p, v.heading_deg);
    }
    if (has & MF_BARO_RATE) {
        field(r, base + S_BARO_RATE);
        r.p = text_int(r.p, v.baro_rate_fpm);
    }
    if (has & MF_GEOM_RATE) {
        field(r, base + S_GEOM_RATE);
        r.p = text_int(r.p, v.geom_rate_fpm);
    }
    if (position) {
        field(r, base + S_LAT);
        r.p = text_fixed<6>(r.p, lat);
        field(r, base + S_LON);
        r.p = text_fixed<6>(r.p, lon);
    }
    if (has & MF_ON_GROUND) {
        field(r, base + S_GROUND);
        bool_value(r, v.on_ground);
    }
    if (has & MF_EMERGENCY) {
        field(r, base + S_EMERGENCY);
        emergency_value(r, v.emergency);
    }
    if (has & MF_VERSION) {
        field(r, base + S_VERSION);
        r.p = text_uint(r.p, v.adsb_version);
    }
}

}  // namespace

size_t record_header(char* out, BatchOutput output) {
    const Key* keys = output == BatchOutput::messages ? message_keys : aircraft_keys;
    int count = output == BatchOutput::messages ? int(M_COUNT) : int(A_COUNT);
    char* p = out;
    for (int k = 0; k < count; ++k) {
        if (k > 0) *p++ = ',';
        p = text_copy(p, keys[k].name, keys[k].len);
    }
    *p++ = '\n';
    return static_cast<size_t>(p - out);
}

char* record_message(char* out, BatchFormat format, double time_s, uint64_t line,
                     const SkyFrameResult& res) {
    Record r{out, message_keys, format == BatchFormat::jsonl};
    const ModesFields& f = res.fields;
    const uint32_t has = f.has;
    if (time_s >= 0) {
        field(r, M_TIME);
        time_value(r, time_s);
    }
    field(r, M_LINE);
    r.p = text_uint(r.p, line);
    field(r, M_DF);
    r.p = text_uint(r.p, f.df);
    if (f.tc != 0) {
        field(r, M_TC);
        r.p = text_uint(r.p, f.tc);
    }
    shared_fields(r, M_HEX, f, has, res.aircraft.address, res.position, res.aircraft.lat,
                  res.aircraft.lon);
    return finish(r, M_COUNT);
}

char* record_aircraft(char* out, BatchFormat format, const SkyAircraft& a) {
    Record r{out, aircraft_keys, format == BatchFormat::jsonl};
    const uint32_t has = a.has;
    shared_fields(r, A_HEX, a, has, a.address, (has & SKY_HAS_POSITION) != 0, a.lat, a.lon);
    field(r, A_MESSAGES);
    r.p = text_uint(r.p, a.messages);
    if (a.first_seen >= 0) {
        field(r, A_FIRST_TIME);
        time_value(r, a.first_seen);
    }
    if (a.last_seen >= 0) {
        field(r, A_LAST_TIME);
        time_value(r, a.last_seen);
    }
    if (a.last_position >= 0 && (has & SKY_HAS_POSITION)) {
        field(r, A_POSITION_TIME);
        time_value(r, a.last_position);
    }
    field(r, A_FIRST_LINE);
    r.p = text_uint(r.p, a.first_line);
    field(r, A_LAST_LINE);
    r.p = text_uint(r.p, a.last_line);
    return finish(r, A_COUNT);
}
