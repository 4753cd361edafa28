#include "registry/aircraft_db.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A row is malformed when its address is not exactly 6 hex digits, it has fewer than
// the three columns address, registration and type, a field is longer than its _MAX, a
// flags character is neither '0' nor '1' (or there are more than 8), a kept field holds
// a control character, or the line is longer than 64 KiB. Blank lines are no rows.

namespace {

struct Entry {
    uint32_t address;
    uint32_t registration, type, description;  // offsets into the pool
    uint8_t flags;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Field {
    const char* p;
    size_t n;
};

bool printable(Field f) {
    for (size_t i = 0; i < f.n; ++i)
        if (static_cast<unsigned char>(f.p[i]) < 0x20 || f.p[i] == 0x7F) return false;
    return true;
}

}  // namespace

struct RegistryDb {
    std::vector<Entry> entries;  // by address
    std::string pool;            // NUL-terminated strings; offset 0 is ""
};

namespace {

// Adds a string to the pool; "" is offset 0.
uint32_t pool_add(RegistryDb* db, Field f) {
    if (f.n == 0) return 0;
    uint32_t at = static_cast<uint32_t>(db->pool.size());
    db->pool.append(f.p, f.n);
    db->pool.push_back('\0');
    return at;
}

// One line (no newline, a trailing CR dropped). Returns false when malformed.
bool take_row(RegistryDb* db, const char* line, size_t len) {
    if (len > 0 && line[len - 1] == '\r') --len;
    Field f[5] = {};
    size_t count = 0;
    const char* p = line;
    const char* end = line + len;
    while (count < 5) {
        const char* semi =
            static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
        const char* stop = semi != nullptr ? semi : end;
        f[count++] = Field{p, static_cast<size_t>(stop - p)};
        if (semi == nullptr) break;
        p = semi + 1;
    }
    if (count < 3 || f[0].n != 6) return false;
    uint32_t address = 0;
    for (size_t i = 0; i < 6; ++i) {
        int d = hex_digit(f[0].p[i]);
        if (d < 0) return false;
        address = address << 4 | static_cast<uint32_t>(d);
    }
    if (f[1].n > REGISTRY_REG_MAX || f[2].n > REGISTRY_TYPE_MAX || f[4].n > REGISTRY_DESC_MAX ||
        f[3].n > 8)
        return false;
    uint8_t flags = 0;
    for (size_t i = 0; i < f[3].n; ++i) {
        if (f[3].p[i] != '0' && f[3].p[i] != '1') return false;
        if (f[3].p[i] == '1') flags = static_cast<uint8_t>(flags | 1u << i);
    }
    if (!printable(f[1]) || !printable(f[2]) || !printable(f[4])) return false;
    // The pool's offsets are 32 bits: a file too large for them keeps what fits.
    if (db->pool.size() + f[1].n + f[2].n + f[4].n + 3 > UINT32_MAX) return false;
    db->entries.push_back(
        Entry{address, pool_add(db, f[1]), pool_add(db, f[2]), pool_add(db, f[4]), flags});
    return true;
}

}  // namespace

RegistryDb* registry_db_load(const char* path, RegistryDbLoad* load, char* err, size_t cap) {
    errno = 0;
    gzFile in = gzopen(path, "rb");
    if (in == nullptr) {
        std::snprintf(err, cap, "cannot open '%s': %s", path,
                      errno != 0 ? std::strerror(errno) : "out of memory");
        return nullptr;
    }
    gzbuffer(in, 1 << 17);
    auto* db = new RegistryDb;
    db->pool.push_back('\0');
    *load = RegistryDbLoad{};
    // A line longer than the buffer is no row of the layout: it is skipped to its end.
    std::vector<char> buf(1 << 16);
    size_t held = 0;  // bytes of an unfinished line at the start of buf
    bool failed = false, overlong = false;
    for (;;) {
        if (held == buf.size()) {
            if (!overlong) ++load->skipped;
            overlong = true;
            held = 0;
        }
        int n = gzread(in, buf.data() + held, static_cast<unsigned>(buf.size() - held));
        if (n < 0) {
            failed = true;
            break;
        }
        size_t have = held + static_cast<size_t>(n);
        size_t start = 0;
        for (;;) {
            const char* nl =
                static_cast<const char*>(std::memchr(buf.data() + start, '\n', have - start));
            if (nl == nullptr) break;
            size_t len = static_cast<size_t>(nl - (buf.data() + start));
            if (overlong)
                overlong = false;  // the end of the long line
            else if (len > 0 && !(len == 1 && buf[start] == '\r') &&
                     !take_row(db, buf.data() + start, len))
                ++load->skipped;
            start += len + 1;
        }
        held = have - start;
        std::memmove(buf.data(), buf.data() + start, held);
        if (n == 0) {
            // The end, or a stream cut short (gzread then gives 0 and says so).
            int code = Z_OK;
            gzerror(in, &code);
            failed = code != Z_OK && code != Z_STREAM_END;
            break;
        }
    }
    if (!failed && held > 0 && !overlong && !take_row(db, buf.data(), held)) ++load->skipped;
    if (failed) {
        // gzerror's text belongs to the stream: written out before it is closed.
        int code = Z_OK;
        const char* why = gzerror(in, &code);
        if (code == Z_ERRNO) why = std::strerror(errno);
        // zlib's text opens with the path itself.
        size_t n = std::strlen(path);
        if (why != nullptr && std::strncmp(why, path, n) == 0 &&
            std::strncmp(why + n, ": ", 2) == 0)
            why += n + 2;
        std::snprintf(err, cap, "cannot read '%s': %s", path, why != nullptr ? why : "read error");
        gzclose(in);
        delete db;
        return nullptr;
    }
    gzclose(in);
    // The first row of an address is kept.
    std::stable_sort(db->entries.begin(), db->entries.end(),
                     [](const Entry& a, const Entry& b) { return a.address < b.address; });
    auto last = std::unique(db->entries.begin(), db->entries.end(),
                            [](const Entry& a, const Entry& b) { return a.address == b.address; });
    load->skipped += static_cast<size_t>(db->entries.end() - last);
    db->entries.erase(last, db->entries.end());
    db->entries.shrink_to_fit();
    db->pool.shrink_to_fit();
    load->aircraft = db->entries.size();
    return db;
}

void registry_db_free(RegistryDb* db) {
    delete db;
}

bool registry_db_find(const RegistryDb* db, uint32_t address, RegistryDbRow* row) {
    if (db == nullptr) return false;
    auto it = std::lower_bound(db->entries.begin(), db->entries.end(), address,
                               [](const Entry& e, uint32_t a) { return e.address < a; });
    if (it == db->entries.end() || it->address != address) return false;
    const char* pool = db->pool.data();
    *row =
        RegistryDbRow{pool + it->registration, pool + it->type, pool + it->description, it->flags};
    return true;
}
