/*
 * Bytes gathered in memory leave through write_all, once the hook has had its chance to redirect
 * them. The first error sticks: later flushes only empty the buffer. output_open comes before any
 * flush, output_close last.
 */
#include "batch/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

bool write_all(int fd, const void* data, size_t n, long long at) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = at >= 0 ? ::pwrite(fd, p, n, static_cast<off_t>(at)) : ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        if (at >= 0) at += w;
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
    if (out->before_flush && out->error == 0 && out->len > 0) out->before_flush(out);
    // Tested again because the hook can set error itself, as well as fd and at.
    if (out->error == 0 && out->len > 0) {
        if (!write_all(out->fd, out->buf, out->len, out->at))
            out->error = errno;
        else if (out->at >= 0)
            out->at += static_cast<long long>(out->len);
    }
    // Emptied after a failure too, so output_room still finds space.
    out->len = 0;
    return out->error == 0;
}

void output_close(Output* out) {
    if (out->buf) output_flush(out);
    std::free(out->buf);
    out->buf = nullptr;
}
