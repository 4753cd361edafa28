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

// Each key's text as a JSON record writes it, `,"name":`, made once from the lists: the
// first key of a record has its ',' turned into '{' at the end.
constexpr size_t KEY_TEXT_MAX = 64;
struct KeyText {
    char text[KEY_TEXT_MAX];
    uint8_t len;
};

template <size_t N>
constexpr std::array<KeyText, N> key_texts(const std::array<Key, N>& keys) {
    std::array<KeyText, N> t{};
    for (size_t k = 0; k < N; ++k) {
        KeyText& x = t[k];
        x.text[x.len++] = ',';
        x.text[x.len++] = '"';
        for (uint8_t i = 0; i < keys[k].len; ++i) x.text[x.len++] = keys[k].name[i];
        x.text[x.len++] = '"';
        x.text[x.len++] = ':';
    }
    return t;
}

template <size_t N>
constexpr bool keys_fit(const std::array<Key, N>& keys) {
    for (const Key& k : keys)
        if (k.len + 4u > KEY_TEXT_MAX) return false;
    return true;
}
static_assert(keys_fit(message_keys) && keys_fit(aircraft_keys), "a column name is too long");

constexpr std::array<KeyText, M_COUNT> message_key_texts = key_texts(message_keys);
constexpr std::array<KeyText, A_COUNT> aircraft_key_texts = key_texts(aircraft_keys);

// The two kinds of record, for the writer's templates.
struct MessageRecord {
    static constexpr const KeyText* keys = message_key_texts.data();
    static constexpr int count = M_COUNT;
};
struct AircraftRecord {
    static constexpr const KeyText* keys = aircraft_key_texts.data();
    static constexpr int count = A_COUNT;
};

constexpr char COMMAS[] = ",,,,,,,,,,,,,,,,";  // 16
constexpr int COMMAS_AT_ONCE = 16;

// A record being written, in one buffer. Fields are opened in key order; the keys skipped
// on the way are the unknown values: empty fields in CSV (a run of commas, copied at
// once), absent keys in JSON.
template <bool JSON, typename R>
struct Record {
    char* p;
    char* start;     // JSON: where the first key's ',' becomes '{'
    int commas = 0;  // CSV: the commas written, one before each field after the first
};

template <int K, bool JSON, typename R>
inline void field(Record<JSON, R>& r) {
    if constexpr (JSON) {
        constexpr KeyText key = R::keys[K];
        std::memcpy(r.p, key.text, key.len);
        r.p += key.len;
    } else {
        int gap = K - r.commas;
        for (; gap > COMMAS_AT_ONCE; gap -= COMMAS_AT_ONCE, r.p += COMMAS_AT_ONCE)
            std::memcpy(r.p, COMMAS, COMMAS_AT_ONCE);
        std::memcpy(r.p, COMMAS, COMMAS_AT_ONCE);
        r.p += gap;
        r.commas = K;
    }
}

template <bool JSON, typename R>
inline char* finish(Record<JSON, R>& r) {
    if constexpr (JSON) {
        if (r.p == r.start)
            *r.p++ = '{';
        else
            *r.start = '{';
        *r.p++ = '}';
    } else {
        field<R::count - 1>(r);
    }
    *r.p++ = '\n';
    return r.p;
}

// Text of the frames' own character sets, from a member of N bytes holding a NUL, quoted
// as each format needs: JSON escapes, CSV quotes only a value holding a separator or a
// quote. The frames' text needs neither, and is copied whole.
template <size_t N, bool JSON>
char* text_value(char* p, const char* s) {
    constexpr size_t LIMIT = N < 64 ? N : 64;
    size_t n = 0;
    bool plain = true;
    for (; n < LIMIT && s[n] != '\0'; ++n) {
        const unsigned char c = static_cast<unsigned char>(s[n]);
        plain &= JSON ? c != '"' && c != '\\' && c >= 0x20
                      : c != ',' && c != '"' && c != '\r' && c != '\n';
    }
    if (JSON) *p++ = '"';
    if (plain) {
        std::memcpy(p, s, N);
        p += n;
    } else if (JSON) {
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"' || c == '\\') {
                *p++ = '\\';
                *p++ = static_cast<char>(c);
            } else if (c < 0x20) {
                p = text_copy(p, "\\u00", 4);
                p = text_hex(p, c, 2);
            } else {
                *p++ = static_cast<char>(c);
            }
        }
    } else {
        *p++ = '"';
        for (size_t i = 0; i < n; ++i) {
            if (s[i] == '"') *p++ = '"';
            *p++ = s[i];
        }
        *p++ = '"';
    }
    if (JSON) *p++ = '"';
    return p;
}

// The names of a byte's values (modes_emergency_name, modes_source_name, ...), each padded
// to NAME_MAX so a record copies a constant size.
constexpr size_t NAME_MAX = 16;
struct Names {
    char text[256][NAME_MAX];
    uint8_t len[256];
};

Names names_of(const char* (*name)(uint8_t)) {
    Names n{};
    for (int v = 0; v < 256; ++v) {
        const char* s = name(static_cast<uint8_t>(v));
        size_t len = std::strlen(s);
        if (len > NAME_MAX) len = NAME_MAX;
        std::memcpy(n.text[v], s, len);
        n.len[v] = static_cast<uint8_t>(len);
    }
    return n;
}

template <bool JSON>
inline char* name_value(char* p, const Names& names, uint8_t v) {
    if (JSON) *p++ = '"';
    std::memcpy(p, names.text[v], NAME_MAX);
    p += names.len[v];
    if (JSON) *p++ = '"';
    return p;
}

// Squawks are strings in JSON, as in aircraft.json, so 0377 keeps its leading zero;
// addresses too.
template <bool JSON>
inline char* quoted_if_json(char* p, char* (*write)(char*, uint32_t), uint32_t v) {
    if (JSON) *p++ = '"';
    p = write(p, v);
    if (JSON) *p++ = '"';
    return p;
}

inline char* bool_value(char* p, bool v) {
    if (v) return text_copy(p, "true", 4);
    return text_copy(p, "false", 5);
}

// The sky's seconds, with microseconds.
inline char* time_value(char* p, double t) {
    return text_fixed<6>(p, t);
}

// An aircraft's time: as its frame's text wrote it, else the sky's seconds.
inline char* stamp_value(char* p, const SkyStamp& stamp, double t) {
    if (stamp.known) return text_decimal(p, stamp.whole, stamp.fraction, stamp.digits);
    return time_value(p, t);
}

// The selected modes: a JSON array of their names, in CSV the names separated by spaces.
template <bool JSON>
char* nav_modes_value(char* p, uint8_t modes) {
    if (JSON) *p++ = '[';
    bool first = true;
    for (size_t b = 0; b < std::size(SKY_NAV_MODE_NAMES); ++b) {
        if (!(modes & (1u << b))) continue;
        if (!first) *p++ = JSON ? ',' : ' ';
        first = false;
        if (JSON) *p++ = '"';
        p = text_copy(p, SKY_NAV_MODE_NAMES[b], std::strlen(SKY_NAV_MODE_NAMES[b]));
        if (JSON) *p++ = '"';
    }
    if (JSON) *p++ = ']';
    return p;
}

// One row of the table, of a frame's fields (ModesFields) or an aircraft's
// (SkyAircraft), its writing chosen by the row's kind; BASE is the list's index of hex.
template <size_t I, int BASE, bool JSON, typename R, typename T>
inline void table_field(Record<JSON, R>& r, const T& v, uint64_t has, bool position, double lat,
                        double lon) {
    constexpr SkyField row = SKY_FIELDS[I];
    if constexpr (row.column != nullptr) {
        constexpr int K = BASE + FIELD_COLUMN[I];
        if constexpr (row.kind == SkyFieldKind::latitude || row.kind == SkyFieldKind::longitude) {
            if (!position) return;
            field<K>(r);
            r.p = text_fixed<6>(r.p, row.kind == SkyFieldKind::latitude ? lat : lon);
        } else {
            if (!(has & row.bit)) return;
            constexpr size_t at = std::is_same_v<T, ModesFields> ? row.frame_at : row.aircraft_at;
            const char* m = reinterpret_cast<const char*>(&v) + at;
            if constexpr (row.kind == SkyFieldKind::text) {
                if (*m == '\0') return;
                field<K>(r);
                r.p = text_value<row.size, JSON>(r.p, m);
            } else {
                field<K>(r);
                if constexpr (row.kind == SkyFieldKind::squawk) {
                    r.p = quoted_if_json<JSON>(
                        r.p, [](char* p, uint32_t s) { return text_squawk(p, uint16_t(s)); },
                        load<uint16_t>(m));
                } else if constexpr (row.kind == SkyFieldKind::int32) {
                    r.p = text_int(r.p, load<int32_t>(m));
                } else if constexpr (row.kind == SkyFieldKind::uint8) {
                    r.p = text_uint(r.p, load<uint8_t>(m));
                } else if constexpr (row.kind == SkyFieldKind::uint16) {
                    r.p = text_uint(r.p, load<uint16_t>(m));
                } else if constexpr (row.kind == SkyFieldKind::flag) {
                    r.p = bool_value(r.p, load<bool>(m));
                } else if constexpr (row.kind == SkyFieldKind::real) {
                    r.p = text_fixed<row.decimals>(r.p, load<double>(m));
                } else if constexpr (row.kind == SkyFieldKind::emergency) {
                    static const Names names = names_of(modes_emergency_name);
                    r.p = name_value<JSON>(r.p, names, load<uint8_t>(m));
                } else if constexpr (row.kind == SkyFieldKind::source) {
                    static const Names names = names_of(modes_source_name);
                    r.p = name_value<JSON>(r.p, names, load<uint8_t>(m));
                } else if constexpr (row.kind == SkyFieldKind::sil_type) {
                    static const Names names = names_of(modes_sil_type_name);
                    r.p = name_value<JSON>(r.p, names, load<uint8_t>(m));
                } else {
                    static_assert(row.kind == SkyFieldKind::nav_modes);
                    r.p = nav_modes_value<JSON>(r.p, load<uint8_t>(m));
                }
            }
        }
    }
}

template <int BASE, bool JSON, typename R, typename T>
inline void shared_fields(Record<JSON, R>& r, const T& v, uint64_t has, uint32_t address,
                          bool position, double lat, double lon) {
    field<BASE>(r);
    r.p = quoted_if_json<JSON>(
        r.p, [](char* p, uint32_t a) { return text_hex(p, a, 6); }, address);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (table_field<I, BASE>(r, v, has, position, lat, lon), ...);
    }
    (std::make_index_sequence<SKY_FIELD_COUNT>{});
}

// A text member of N bytes under key K, when not empty.
template <int K, bool JSON, typename R, size_t N>
inline void text_field(Record<JSON, R>& r, const char (&v)[N]) {
    if (v[0] == '\0') return;
    field<K>(r);
    r.p = text_value<N, JSON>(r.p, v);
}

// Who the aircraft is, from BASE on: none for an address of another plan.
template <int BASE, bool JSON, typename R>
inline void identity_fields(Record<JSON, R>& r, const SkyAircraft& a) {
    if (!sky_identity_known(a)) return;
    const RegistryIdentity& id = a.identity;
    text_field<BASE + I_COUNTRY>(r, id.country);
    text_field<BASE + I_REGISTRATION>(r, id.registration);
    text_field<BASE + I_TYPE>(r, id.type);
    text_field<BASE + I_DESCRIPTION>(r, id.description);
    if (id.db_flags != 0) {
        field<BASE + I_FLAGS>(r);
        r.p = text_uint(r.p, id.db_flags);
    }
}

template <bool JSON>
char* message_record(char* out, const FrameText& clock, uint64_t line, const SkyFrameResult& res) {
    Record<JSON, MessageRecord> r{out, out};
    const ModesFields& f = res.fields;
    if (clock.has_time) {
        field<M_TIME>(r);
        r.p = text_decimal(r.p, clock.time_whole, clock.time_fraction, clock.time_fraction_digits);
    } else if (clock.has_clock12) {
        field<M_TIME>(r);
        r.p = time_value(r.p, static_cast<double>(clock.clock12) / CLOCK12_HZ);
    }
    if (clock.has_clock12) {
        field<M_CLOCK>(r);
        r.p = text_uint(r.p, clock.clock12);
    }
    field<M_LINE>(r);
    r.p = text_uint(r.p, line);
    field<M_DF>(r);
    r.p = text_uint(r.p, f.df);
    if (f.tc != 0) {
        field<M_TC>(r);
        r.p = text_uint(r.p, f.tc);
    }
    if (f.bds != 0) {
        // The register's two digits, "40" for BDS 4,0 (a string in JSON: "17" names a
        // register, not a number).
        field<M_BDS>(r);
        const char* name = modes_commb_name(f.bds);
        if (JSON) *r.p++ = '"';
        *r.p++ = name[0];
        *r.p++ = name[2];
        if (JSON) *r.p++ = '"';
    }
    shared_fields<M_HEX>(r, f, f.has, res.aircraft.address, res.position, res.aircraft.lat,
                         res.aircraft.lon);
    if (res.accepted) identity_fields<M_IDENTITY>(r, res.aircraft);
    return finish(r);
}

template <bool JSON>
char* aircraft_record(char* out, const SkyAircraft& a) {
    Record<JSON, AircraftRecord> r{out, out};
    const uint64_t has = a.has;
    shared_fields<A_HEX>(r, a, has, a.address, (has & SKY_HAS_POSITION) != 0, a.lat, a.lon);
    field<A_MESSAGES>(r);
    r.p = text_uint(r.p, a.messages);
    if (a.first_seen >= 0) {
        field<A_FIRST_TIME>(r);
        r.p = stamp_value(r.p, a.first_stamp, a.first_seen);
    }
    if (a.last_seen >= 0) {
        field<A_LAST_TIME>(r);
        r.p = stamp_value(r.p, a.last_stamp, a.last_seen);
    }
    if (a.last_position >= 0 && (has & SKY_HAS_POSITION)) {
        field<A_POSITION_TIME>(r);
        r.p = stamp_value(r.p, a.position_stamp, a.last_position);
    }
    field<A_FIRST_LINE>(r);
    r.p = text_uint(r.p, a.first_line);
    field<A_LAST_LINE>(r);
    r.p = text_uint(r.p, a.last_line);
    identity_fields<A_IDENTITY>(r, a);
    return finish(r);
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
    if (format == BatchFormat::jsonl) return message_record<true>(out, clock, line, res);
    return message_record<false>(out, clock, line, res);
}

char* record_aircraft(char* out, BatchFormat format, const SkyAircraft& a) {
    if (format == BatchFormat::jsonl) return aircraft_record<true>(out, a);
    return aircraft_record<false>(out, a);
}
