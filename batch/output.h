// Buffered output to a file descriptor: records are written straight into a large
// buffer, which goes out in few big writes. A failed write is remembered (errno), and
// what follows is dropped, so the caller checks once at the end. The buffer may go to a
// given offset of the file instead (at), and a hook may choose where each flush goes.
#pragma once
#include <cstddef>

constexpr size_t OUTPUT_BUFFER = 1 << 20;
constexpr size_t OUTPUT_RECORD_MAX = 4096;  // room asked for before each record

struct Output {
    int fd = -1;
    char* buf = nullptr;
    size_t len = 0;
    int error = 0;      // errno of the first failed write, 0 while all went out
    long long at = -1;  // when >= 0: the next flush goes there (pwrite), and at moves on
    void (*before_flush)(Output*) = nullptr;  // called first in each flush with bytes
    void* owner = nullptr;                    // for before_flush
};

void output_open(Output* out, int fd);  // allocates the buffer
void output_close(Output* out);         // flushes and frees (the descriptor stays open)
bool output_flush(Output* out);         // false once a write has failed

// Where the next record goes; at least OUTPUT_RECORD_MAX bytes of room.
inline char* output_room(Output* out) {
    if (out->len > OUTPUT_BUFFER - OUTPUT_RECORD_MAX) output_flush(out);
    return out->buf + out->len;
}
inline void output_commit(Output* out, char* end) {
    out->len = static_cast<size_t>(end - out->buf);
}

// Writes all of n bytes to fd (at offset at when at >= 0), through EINTR and short
// writes; false with errno set.
bool write_all(int fd, const void* data, size_t n, long long at = -1);
