#include "batch/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void output_open(Output* out, int fd) {
    out->fd = fd;
    out->buf = static_cast<char*>(std::malloc(OUTPUT_BUFFER));
    out->len = 0;
    if (!out->buf) std::abort();  // 1 MiB: nothing sensible goes on without it
    out->error = 0;
}

bool output_flush(Output* out) {
    if (out->error == 0 && out->len > 0 && !write_all(out->fd, out->buf, out->len))
        out->error = errno;
    out->len = 0;
    return out->error == 0;
}

void output_close(Output* out) {
    if (out->buf) output_flush(out);
    std::free(out->buf);
    out->buf = nullptr;
}
