#include "runtime/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

struct TextFile {
    FILE* fp;
    bool in_use;
    bool ended;           // Ctrl-Z seen: the file ends there
    bool write_reported;  // a failed write has been reported
    char name[64];
};

namespace {

constexpr uint8_t CTRL_Z = 26;
// At most the input file and the log file are open at once; a few spare slots.
TextFile files[4];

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
        f.fp = fp;
        f.in_use = true;
        f.ended = false;
        f.write_reported = false;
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
}

int text_read(TextFile* f, uint8_t* byte) {
    if (!f || f->ended) return 0;
    for (;;) {
        int c = std::getc(f->fp);
        if (c == EOF) return 0;
        if (c == '\r') continue;
        if (c == CTRL_Z) {
            f->ended = true;
            return 0;
        }
        *byte = static_cast<uint8_t>(c);
        return 1;
    }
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
