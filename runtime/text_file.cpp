#include "runtime/text_file.h"

#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

struct TextFile {
    FILE* fp;
    bool in_use;
    bool ended;           // Ctrl-Z seen: the file ends there
    bool write_reported;  // a failed write has been reported
    char name[64];
    // Read ahead a block at a time, with the text rules applied: carriage returns
    // dropped, nothing from Ctrl-Z on.
    uint8_t* block;
    size_t block_pos;
    size_t block_len;
};

namespace {

constexpr uint8_t CTRL_Z = 26;
constexpr size_t READ_BLOCK = 64 * 1024;
// At most the input file and the log file are open at once; a few spare slots.
TextFile files[4];

// The next block of the file as text_read gives it; false at the end.
bool refill(TextFile* f) {
    f->block_pos = f->block_len = 0;
    if (!f->block) f->block = new uint8_t[READ_BLOCK];
    while (!f->ended) {
        size_t n = std::fread(f->block, 1, READ_BLOCK, f->fp);
        if (n == 0) return false;
        if (const void* z = std::memchr(f->block, CTRL_Z, n)) {
            n = static_cast<size_t>(static_cast<const uint8_t*>(z) - f->block);
            f->ended = true;
        }
        uint8_t* cr = static_cast<uint8_t*>(std::memchr(f->block, '\r', n));
        if (cr) {
            uint8_t* out = cr;
            for (const uint8_t* in = cr; in < f->block + n; ++in) {
                if (*in != '\r') *out++ = *in;
            }
            n = static_cast<size_t>(out - f->block);
        }
        f->block_len = n;
        if (n > 0) return true;
    }
    return false;
}

}  // namespace

TextFile* text_open(const char* name, const char* mode) {
    const char* host_mode = "rb";
    if (std::strcmp(mode, "a+t") == 0)
        host_mode = "a+b";
    else if (std::strcmp(mode, "w") == 0)
        host_mode = "wb";
    for (TextFile& f : files) {
        if (f.in_use) continue;
        FILE* fp = std::fopen(name, host_mode);
        if (!fp) return nullptr;
        // Only the main flow uses the program's files: no stream lock per call.
        __fsetlocking(fp, FSETLOCKING_BYCALLER);
        f.fp = fp;
        f.in_use = true;
        f.ended = false;
        f.write_reported = false;
        f.block_pos = f.block_len = 0;
        std::snprintf(f.name, sizeof f.name, "%s", name);
        return &f;
    }
    return nullptr;
}

void text_close(TextFile* f) {
    if (!f || !f->in_use) return;
    if (std::fclose(f->fp) != 0 && !f->write_reported) {
        std::fprintf(stderr, "modes-console: cannot write %s: %s\n", f->name, std::strerror(errno));
    }
    f->fp = nullptr;
    f->in_use = false;
    delete[] f->block;
    f->block = nullptr;
    f->block_pos = f->block_len = 0;
}

int text_read(TextFile* f, uint8_t* byte) {
    if (!f) return 0;
    if (f->block_pos == f->block_len && !refill(f)) return 0;
    *byte = f->block[f->block_pos++];
    return 1;
}

size_t text_peek(TextFile* f, const uint8_t** bytes) {
    if (!f) return 0;
    if (f->block_pos == f->block_len && !refill(f)) return 0;
    *bytes = f->block + f->block_pos;
    return f->block_len - f->block_pos;
}

void text_take(TextFile* f, size_t n) {
    f->block_pos += n < f->block_len - f->block_pos ? n : f->block_len - f->block_pos;
}

size_t text_write(TextFile* f, const void* data, size_t n) {
    if (!f || !f->in_use) return 0;
    size_t done = std::fwrite(data, 1, n, f->fp);
    if (done != n && !f->write_reported) {
        f->write_reported = true;
        std::fprintf(stderr, "modes-console: cannot write %s: %s\n", f->name, std::strerror(errno));
        std::clearerr(f->fp);
    }
    return done;
}

void text_flush_all() {
    for (TextFile& f : files) {
        if (!f.in_use) continue;
        if (std::fflush(f.fp) != 0 && !f.write_reported) {
            f.write_reported = true;
            std::fprintf(stderr, "modes-console: cannot write %s: %s\n", f.name,
                         std::strerror(errno));
            std::clearerr(f.fp);
        }
    }
}
