/*
 * Packs aircraft, history snapshots and outline hours into one string of tagged, length-prefixed
 * records, and unpacks it again. One field table drives both the writing and the reading of
 * aircraft, so names, offsets and sizes cannot drift apart. Saving gathers the three exports,
 * encodes them and hands the bytes to json_file_replace. Loading decodes and checks the whole file
 * before passing anything on, so a refused file leaves the sky, the history and the outline
 * untouched. The receiver has to be configured before state_load, or outline_import drops the
 * saved hours.
 */
#include "feeds/state_file.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "feeds/json_files.h"
#include "sky/sky_fields.h"

namespace {

constexpr char MAGIC[8] = {'M', 'O', 'D', 'E', 'S', 'S', 'T', 0x1A};
// The header is 8 bytes of magic and 4 of version, the trailer the CRC; a state with no records is
// thus 16 bytes long.
constexpr size_t HEADER = 12, TRAILER = 4;
// These numbers are in files already written, so a new kind of record needs a new number.
constexpr uint16_t TAG_AIRCRAFT = 1, TAG_HISTORY = 2, TAG_OUTLINE = 3;
constexpr size_t MAX_HISTORY = 100000;        // records: more is no state of ours
constexpr size_t MAX_FILE = size_t{1} << 30;  // bytes read at most
// Range, latitude and longitude as doubles, then a 4-byte altitude: 28 bytes, written member by
// member so that no struct padding reaches the file. A full hour has 72 * 28 = 2016 bytes of
// sectors.
constexpr size_t SECTOR_BYTES = 3 * 8 + 4;

// A member of SkyAircraft as the file names it; known (bit) tells when it is written
// (0: always).
struct StateField {
    const char* name;
    // Name length and size each go into the file as one byte, so neither may exceed 255.
    size_t at, size;
    uint64_t bit;
};

std::vector<StateField> make_fields() {
    // Members may move within SkyAircraft, since the file finds them by name. Renaming an entry or
    // changing its size makes the value in older files read as unknown.
    std::vector<StateField> v = {
        {"address", offsetof(SkyAircraft, address), sizeof(uint32_t), 0},
        {"messages", offsetof(SkyAircraft, messages), sizeof(uint64_t), 0},
        {"first_seen", offsetof(SkyAircraft, first_seen), sizeof(double), 0},
        {"last_seen", offsetof(SkyAircraft, last_seen), sizeof(double), 0},
        {"last_position", offsetof(SkyAircraft, last_position), sizeof(double), 0},
        {"first_line", offsetof(SkyAircraft, first_line), sizeof(uint64_t), 0},
        {"last_line", offsetof(SkyAircraft, last_line), sizeof(uint64_t), 0},
        {"clean_frames", offsetof(SkyAircraft, clean_frames), sizeof(uint32_t), 0},
        {"rssi", offsetof(SkyAircraft, signal_dbfs), sizeof(double), SKY_HAS_SIGNAL},
        {"alt_gillham", offsetof(SkyAircraft, alt_gillham), sizeof(bool), MF_ALT_BARO},
    };
    // The table's rows (sky/sky_fields.h): a field added there is saved with no change here.
    for (const SkyField& f : SKY_FIELDS) {
        const char* name = f.column != nullptr ? f.column : f.json_key;
        // A row with neither name has nothing to be found by and is not saved.
        if (name == nullptr) continue;
        // The aircraft holds its resolved position as doubles, so the row's own size is not used
        // for these two kinds.
        size_t size = f.kind == SkyFieldKind::latitude || f.kind == SkyFieldKind::longitude
                          ? sizeof(double)
                          : f.size;
        v.push_back({name, f.aircraft_at, size, f.bit});
    }
    return v;
}

const std::vector<StateField>& fields() {
    static const std::vector<StateField> v = make_fields();
    return v;
}

// The argument's type sets the width in the file, which is why callers cast: a plain int sector
// count would take 4 bytes where the reader expects 2.
template <typename T>
void put(std::string* s, T v) {
    s->append(reinterpret_cast<const char*>(&v), sizeof v);
}

void put_record(std::string* s, uint16_t tag, const std::string& payload) {
    put(s, tag);
    put(s, static_cast<uint32_t>(payload.size()));
    *s += payload;
}

// zlib takes a 32-bit length here; the MAX_FILE limit keeps a loaded file within it.
uint32_t crc_of(const char* p, size_t n) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
}

// Reads from a bounded span, never past its end.
struct Reader {
    const char* p;
    size_t left;
    template <typename T>
    bool get(T* v) {
        // A failed read moves nothing. The copy goes through memcpy because values lie in the file
        // at any alignment.
        if (left < sizeof(T)) return false;
        std::memcpy(v, p, sizeof(T));
        p += sizeof(T);
        left -= sizeof(T);
        return true;
    }
    // Hands out a pointer into the file's bytes, not a copy, so those bytes must outlive its use.
    bool take(size_t n, const char** at) {
        if (left < n) return false;
        *at = p;
        p += n;
        left -= n;
        return true;
    }
};

// The reader comes by value and spans this one record. Whatever the record does not name keeps the
// start values set here: zero, no known bit, and -1 for the times.
bool decode_aircraft(Reader r, SkyAircraft* a) {
    std::memset(a, 0, sizeof *a);
    a->first_seen = a->last_seen = a->last_position = -1;
    while (r.left > 0) {
        uint8_t name_len = 0, value_len = 0;
        const char *name = nullptr, *value = nullptr;
        if (!r.get(&name_len) || !r.take(name_len, &name) || !r.get(&value_len) ||
            !r.take(value_len, &value))
            return false;
        for (const StateField& f : fields()) {
            // The size must match as well as the name. This keeps the copy below inside its
            // member, and a field whose width has changed is skipped instead of misread.
            if (std::strlen(f.name) != name_len || std::memcmp(f.name, name, name_len) != 0 ||
                f.size != value_len)
                continue;
            std::memcpy(reinterpret_cast<char*>(a) + f.at, value, value_len);
            a->has |= f.bit;
            break;
        }
    }
    // Text fields end inside their arrays whatever the file said.
    a->callsign[sizeof a->callsign - 1] = '\0';
    a->category[sizeof a->category - 1] = '\0';
    return true;
}

bool decode_outline(Reader r, OutlineBucket* b, std::string* why) {
    uint16_t sectors = 0;
    // The comma expression stores the reason and yields false, here and in the returns like it
    // below.
    if (!r.get(&b->hour) || !r.get(&sectors)) return (*why = "outline record cut short", false);
    // The length has to fit the sector count exactly, so the reads in the loop below cannot run
    // short and their results need no check.
    if (sectors > OUTLINE_SECTORS || r.left != sectors * SECTOR_BYTES)
        return (*why = "outline record of " + std::to_string(sectors) + " sectors", false);
    // A record with fewer sectors leaves the rest empty.
    for (int s = 0; s < OUTLINE_SECTORS; ++s) b->sector[s] = OutlinePoint{};
    for (uint16_t s = 0; s < sectors; ++s) {
        OutlinePoint& p = b->sector[s];
        r.get(&p.range_nm);
        r.get(&p.lat);
        r.get(&p.lon);
        r.get(&p.alt_ft);
    }
    return true;
}

// Version 1's records (the only version so far; a later one adds its reader beside it).
bool decode_records_v1(Reader r, StateContents* out, std::string* why) {
    while (r.left > 0) {
        uint16_t tag = 0;
        uint32_t len = 0;
        const char* payload = nullptr;
        // take moves past the whole payload before the tag is looked at, which is what lets an
        // unknown tag be skipped.
        if (!r.get(&tag) || !r.get(&len) || !r.take(len, &payload))
            return (*why = "record cut short", false);
        Reader body{payload, len};
        if (tag == TAG_AIRCRAFT) {
            if (out->aircraft.size() == SKY_MAX_AIRCRAFT)
                return (*why = "more aircraft than a sky holds", false);
            SkyAircraft a;
            if (!decode_aircraft(body, &a)) return (*why = "aircraft record cut short", false);
            out->aircraft.push_back(a);
        } else if (tag == TAG_HISTORY) {
            if (out->history.size() == MAX_HISTORY)
                return (*why = "more history snapshots than any kept", false);
            HistorySnapshot s;
            if (!body.get(&s.now_s)) return (*why = "history record cut short", false);
            // The gzip bytes are kept as they are and not unpacked here.
            s.gzip.assign(body.p, body.left);
            out->history.push_back(std::move(s));
        } else if (tag == TAG_OUTLINE) {
            if (out->outline.size() == OUTLINE_HOURS)
                return (*why = "more outline hours than a day has", false);
            OutlineBucket b;
            if (!decode_outline(body, &b, why)) return false;
            out->outline.push_back(b);
        }
    }
    return true;
}

}  // namespace

std::string state_encode(const StateContents& c) {
    std::string s(MAGIC, sizeof MAGIC);
    put(&s, STATE_VERSION);
    for (const SkyAircraft& a : c.aircraft) {
        std::string p;
        for (const StateField& f : fields()) {
            // An unknown value is left out, and its absence keeps the bit clear when read back.
            if (f.bit != 0 && !(a.has & f.bit)) continue;
            // The signal level, for one, takes 1 + 4 + 1 + 8 = 14 bytes: length, "rssi", size,
            // double.
            p.push_back(static_cast<char>(std::strlen(f.name)));
            p += f.name;
            p.push_back(static_cast<char>(f.size));
            p.append(reinterpret_cast<const char*>(&a) + f.at, f.size);
        }
        put_record(&s, TAG_AIRCRAFT, p);
    }
    for (const HistorySnapshot& h : c.history) {
        std::string p;
        put(&p, h.now_s);
        p += h.gzip;
        put_record(&s, TAG_HISTORY, p);
    }
    for (const OutlineBucket& b : c.outline) {
        std::string p;
        put(&p, b.hour);
        put(&p, static_cast<uint16_t>(OUTLINE_SECTORS));
        for (const OutlinePoint& pt : b.sector) {
            put(&p, pt.range_nm);
            put(&p, pt.lat);
            put(&p, pt.lon);
            put(&p, pt.alt_ft);
        }
        put_record(&s, TAG_OUTLINE, p);
    }
    // The CRC is computed before put appends it, so it covers all bytes but its own.
    put(&s, crc_of(s.data(), s.size()));
    return s;
}

bool state_decode(const std::string& bytes, StateContents* out, std::string* why) {
    *out = StateContents{};
    if (bytes.size() < sizeof MAGIC || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
        return (*why = "not a state file", false);
    // At least 16 bytes are needed before the trailer can be subtracted from the size below.
    if (bytes.size() < HEADER + TRAILER) return (*why = "cut short", false);
    uint32_t version = 0, crc = 0;
    std::memcpy(&version, bytes.data() + sizeof MAGIC, sizeof version);
    // Tested before the checksum, so that a file of a later version is reported as such even if
    // its checksum differs.
    if (version == 0 || version > STATE_VERSION)
        return (*why = "version " + std::to_string(version) + " (this program reads 1 to " +
                       std::to_string(STATE_VERSION) + ")",
                false);
    std::memcpy(&crc, bytes.data() + bytes.size() - TRAILER, sizeof crc);
    if (crc != crc_of(bytes.data(), bytes.size() - TRAILER))
        return (*why = "bad checksum (damaged or cut short)", false);
    Reader r{bytes.data() + HEADER, bytes.size() - HEADER - TRAILER};
    if (!decode_records_v1(r, out, why)) {
        *out = StateContents{};
        return false;
    }
    return true;
}

bool state_load(const std::string& dir, const std::string& program, Sky* sky) {
    std::string path = dir + "/" + program + ".state";
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes;
    char buf[65536];
    // The last, partly filled read fails but still has a count, so its bytes are taken before the
    // loop ends.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, static_cast<size_t>(in.gcount()));
        // Reading stops with the first chunk past the limit, so memory use stays bounded whatever
        // the file's size.
        if (bytes.size() > MAX_FILE) break;
    }
    StateContents c;
    std::string why;
    if (bytes.size() > MAX_FILE) why = "larger than any state";
    if (!why.empty() || !state_decode(bytes, &c, &why)) {
        std::fprintf(stderr, "%s: --state: %s: %s; starting empty\n", program.c_str(), path.c_str(),
                     why.c_str());
        return false;
    }
    // Without a sky the saved aircraft are dropped, while the history and the outline are still
    // restored.
    if (sky != nullptr) sky_restore(sky, c.aircraft);
    history_import(c.history);
    outline_import(c.outline);
    return true;
}

bool state_save(const std::string& dir, const std::string& program, Sky* sky, std::string* error) {
    // The parts are exported one after another, so they need not be of exactly the same instant.
    StateContents c;
    if (sky != nullptr) sky_export(sky, &c.aircraft);
    c.history = history_export();
    c.outline = outline_export();
    return json_file_replace(dir, (program + ".state").c_str(), state_encode(c), error);
}
