#include "batch/records.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>

#include "batch/number_text.h"
#include "modes/commb.h"
#include "modes/fields.h"
#include "sky/sky_fields.h"

namespace {

struct Key {
    const char* name;
    uint8_t len;
};

template <typename V>
inline V load(const char* m) {
    V v;
    std::memcpy(&v, m, sizeof v);
    return v;
}

template <size_t N>
constexpr Key key(const char (&name)[N]) {
    return Key{name, static_cast<uint8_t>(N - 1)};
}

// Column order of the CSV output and key order of the JSON objects: the frame's own
// keys, hex, the table's columns (sky/sky_fields.h), then those of the kind of record.
constexpr int FIELD_COLUMNS = [] {
    int n = 0;
    for (const SkyField& f : SKY_FIELDS) n += f.column != nullptr;
    return n;
}();
// The column of each row of the table, counted from hex (-1: none).
constexpr std::array<int, SKY_FIELD_COUNT> FIELD_COLUMN = [] {
    std::array<int, SKY_FIELD_COUNT> c{};
    int next = 1;
    for (size_t i = 0; i < SKY_FIELD_COUNT; ++i) c[i] = SKY_FIELDS[i].column ? next++ : -1;
    return c;
}();

template <size_t N>
constexpr std::array<Key, N> keys_of(std::initializer_list<Key> before,
                                     std::initializer_list<Key> after) {
    std::array<Key, N> k{};
    size_t n = 0;
    for (Key b : before) k[n++] = b;
    k[n++] = key("hex");
    for (const SkyField& f : SKY_FIELDS)
        if (f.column != nullptr) k[n++] = Key{f.column, f.column_len};
    for (Key b : after) k[n++] = b;
    return k;
}

// Who the aircraft is (registry/registry.h), last in both kinds of record, with
// aircraft.json's keys.
#define IDENTITY_KEYS key("country"), key("r"), key("t"), key("desc"), key("dbFlags")
enum IdentityKey { I_COUNTRY, I_REGISTRATION, I_TYPE, I_DESCRIPTION, I_FLAGS, I_COUNT };

enum MessageKey { M_TIME, M_CLOCK, M_LINE, M_DF, M_TC, M_BDS, M_HEX };
constexpr int M_IDENTITY = M_HEX + 1 + FIELD_COLUMNS;
constexpr int M_COUNT = M_IDENTITY + I_COUNT;
constexpr std::array<Key, M_COUNT> message_keys = keys_of<M_COUNT>(
    {key("time"), key("clock"), key("line"), key("df"), key("tc"), key("bds")}, {IDENTITY_KEYS});

enum AircraftKey {
    A_HEX,
    A_MESSAGES = A_HEX + 1 + FIELD_COLUMNS,
    A_FIRST_TIME,
    A_LAST_TIME,
    A_POSITION_TIME,
    A_FIRST_LINE,
    A_LAST_LINE,
    A_IDENTITY,
    A_COUNT = A_IDENTITY + I_COUNT
};
constexpr std::array<Key, A_COUNT> aircraft_keys = keys_of<A_COUNT>(
    {}, {key("messages"), key("first_time"), key("last_time"), key("position_time"),
         key("first_line"), key("last_line"), IDENTITY_KEYS});
#undef IDENTITY_KEYS

constexpr double CLOCK12_HZ = 12e6;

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
void text_value(Record& r, const char* s, size_t max = 64) {
    size_t n = std::strlen(s);
    if (n > max) n = max;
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

// The sky's seconds, with microseconds.
void time_value(Record& r, double t) {
    r.p = text_fixed<6>(r.p, t);
}

// An aircraft's time: as its frame's text wrote it, else the sky's seconds.
void stamp_value(Record& r, const SkyStamp& stamp, double t) {
    if (stamp.known)
        r.p = text_decimal(r.p, stamp.whole, stamp.fraction, stamp.digits);
    else
        time_value(r, t);
}

// A name from a fixed list (emergency, source, SIL type): quoted in JSON.
void name_value(Record& r, const char* name) {
    if (r.json) *r.p++ = '"';
    r.p = text_copy(r.p, name, std::strlen(name));
    if (r.json) *r.p++ = '"';
}

// The selected modes: a JSON array of their names, in CSV the names separated by spaces.
void nav_modes_value(Record& r, uint8_t modes) {
    if (r.json) *r.p++ = '[';
    bool first = true;
    for (size_t b = 0; b < std::size(SKY_NAV_MODE_NAMES); ++b) {
        if (!(modes & (1u << b))) continue;
        if (!first) *r.p++ = r.json ? ',' : ' ';
        first = false;
        name_value(r, SKY_NAV_MODE_NAMES[b]);
    }
    if (r.json) *r.p++ = ']';
}

// One row of the table, of a frame's fields (ModesFields) or an aircraft's
// (SkyAircraft); base is the list's index of hex.
template <size_t I, typename T>
inline void table_field(Record& r, int base, const T& v, uint64_t has, bool position, double lat,
                        double lon) {
    constexpr SkyField row = SKY_FIELDS[I];
    if constexpr (row.column != nullptr) {
        constexpr int k = FIELD_COLUMN[I];
        if constexpr (row.kind == SkyFieldKind::latitude || row.kind == SkyFieldKind::longitude) {
            if (!position) return;
            field(r, base + k);
            r.p = text_fixed<6>(r.p, row.kind == SkyFieldKind::latitude ? lat : lon);
        } else {
            if (!(has & row.bit)) return;
            constexpr size_t at = std::is_same_v<T, ModesFields> ? row.frame_at : row.aircraft_at;
            const char* m = reinterpret_cast<const char*>(&v) + at;
            if constexpr (row.kind == SkyFieldKind::text) {
                if (*m == '\0') return;
                field(r, base + k);
                text_value(r, m);
            } else {
                field(r, base + k);
                if constexpr (row.kind == SkyFieldKind::squawk) {
                    squawk_value(r, load<uint16_t>(m));
                } else if constexpr (row.kind == SkyFieldKind::int32) {
                    r.p = text_int(r.p, load<int32_t>(m));
                } else if constexpr (row.kind == SkyFieldKind::uint8) {
                    r.p = text_uint(r.p, load<uint8_t>(m));
                } else if constexpr (row.kind == SkyFieldKind::uint16) {
                    r.p = text_uint(r.p, load<uint16_t>(m));
                } else if constexpr (row.kind == SkyFieldKind::flag) {
                    bool_value(r, load<bool>(m));
                } else if constexpr (row.kind == SkyFieldKind::real) {
                    r.p = text_fixed<row.decimals>(r.p, load<double>(m));
                } else if constexpr (row.kind == SkyFieldKind::source) {
                    name_value(r, modes_source_name(load<uint8_t>(m)));
                } else if constexpr (row.kind == SkyFieldKind::sil_type) {
                    name_value(r, modes_sil_type_name(load<uint8_t>(m)));
                } else if constexpr (row.kind == SkyFieldKind::nav_modes) {
                    nav_modes_value(r, load<uint8_t>(m));
                } else {
                    static_assert(row.kind == SkyFieldKind::emergency);
                    name_value(r, modes_emergency_name(load<uint8_t>(m)));
                }
            }
        }
    }
}

template <typename T>
void shared_fields(Record& r, int base, const T& v, uint64_t has, uint32_t address, bool position,
                   double lat, double lon) {
    field(r, base);
    hex_value(r, address);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (table_field<I>(r, base, v, has, position, lat, lon), ...);
    }
    (std::make_index_sequence<SKY_FIELD_COUNT>{});
}

void identity_fields(Record& r, int base, const SkyAircraft& a) {
    if (!sky_identity_known(a)) return;
    const RegistryIdentity& id = a.identity;
    const char* texts[] = {id.country, id.registration, id.type, id.description};
    for (int i = I_COUNTRY; i <= I_DESCRIPTION; ++i) {
        if (texts[i][0] == '\0') continue;
        field(r, base + i);
        text_value(r, texts[i], REGISTRY_DESC_MAX);
    }
    if (id.db_flags != 0) {
        field(r, base + I_FLAGS);
        r.p = text_uint(r.p, id.db_flags);
    }
}

}  // namespace

size_t record_header(char* out, BatchOutput output) {
    const Key* keys = output == BatchOutput::messages ? message_keys.data() : aircraft_keys.data();
    int count = output == BatchOutput::messages ? int(M_COUNT) : int(A_COUNT);
    char* p = out;
    for (int k = 0; k < count; ++k) {
        if (k > 0) *p++ = ',';
        p = text_copy(p, keys[k].name, keys[k].len);
    }
    *p++ = '\n';
    return static_cast<size_t>(p - out);
}

char* record_message(char* out, BatchFormat format, const FrameText& clock, uint64_t line,
                     const SkyFrameResult& res) {
    Record r{out, message_keys.data(), format == BatchFormat::jsonl};
    const ModesFields& f = res.fields;
    const uint64_t has = f.has;
    if (clock.has_time) {
        field(r, M_TIME);
        r.p = text_decimal(r.p, clock.time_whole, clock.time_fraction, clock.time_fraction_digits);
    } else if (clock.has_clock12) {
        field(r, M_TIME);
        time_value(r, static_cast<double>(clock.clock12) / CLOCK12_HZ);
    }
    if (clock.has_clock12) {
        field(r, M_CLOCK);
        r.p = text_uint(r.p, clock.clock12);
    }
    field(r, M_LINE);
    r.p = text_uint(r.p, line);
    field(r, M_DF);
    r.p = text_uint(r.p, f.df);
    if (f.tc != 0) {
        field(r, M_TC);
        r.p = text_uint(r.p, f.tc);
    }
    if (f.bds != 0) {
        // The register's two digits, "40" for BDS 4,0 (a string in JSON: "17" names a
        // register, not a number).
        field(r, M_BDS);
        const char* name = modes_commb_name(f.bds);
        if (r.json) *r.p++ = '"';
        *r.p++ = name[0];
        *r.p++ = name[2];
        if (r.json) *r.p++ = '"';
    }
    shared_fields(r, M_HEX, f, has, res.aircraft.address, res.position, res.aircraft.lat,
                  res.aircraft.lon);
    if (res.accepted) identity_fields(r, M_IDENTITY, res.aircraft);
    return finish(r, M_COUNT);
}

char* record_aircraft(char* out, BatchFormat format, const SkyAircraft& a) {
    Record r{out, aircraft_keys.data(), format == BatchFormat::jsonl};
    const uint64_t has = a.has;
    shared_fields(r, A_HEX, a, has, a.address, (has & SKY_HAS_POSITION) != 0, a.lat, a.lon);
    field(r, A_MESSAGES);
    r.p = text_uint(r.p, a.messages);
    if (a.first_seen >= 0) {
        field(r, A_FIRST_TIME);
        stamp_value(r, a.first_stamp, a.first_seen);
    }
    if (a.last_seen >= 0) {
        field(r, A_LAST_TIME);
        stamp_value(r, a.last_stamp, a.last_seen);
    }
    if (a.last_position >= 0 && (has & SKY_HAS_POSITION)) {
        field(r, A_POSITION_TIME);
        stamp_value(r, a.position_stamp, a.last_position);
    }
    field(r, A_FIRST_LINE);
    r.p = text_uint(r.p, a.first_line);
    field(r, A_LAST_LINE);
    r.p = text_uint(r.p, a.last_line);
    identity_fields(r, A_IDENTITY, a);
    return finish(r, A_COUNT);
}
