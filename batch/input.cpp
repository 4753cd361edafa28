#include "batch/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t RAW_BUFFER = 1 << 18;

// The raw buffer and the zstd decoder (with the window buffers it grew) of the last
// input a thread closed, for its next one.
struct SpareRaw {
    uint8_t* raw = nullptr;
    ZSTD_DStream* zs = nullptr;
    ~SpareRaw() {
        std::free(raw);
        ZSTD_freeDStream(zs);
    }
};
thread_local SpareRaw spare;

}  // namespace

struct Input {
    int fd;
    bool own_fd;
    InputKind kind;
    bool raw_eof;
    bool stream_done;  // gzip: the last member ended; zstd: the last frame ended
    int64_t size;
    uint64_t raw_done;
    uint8_t* raw;  // compressed bytes not yet taken: raw[raw_pos, raw_len)
    size_t raw_pos, raw_len;
    z_stream z;
    bool z_ready;
    ZSTD_DStream* zs;
    size_t zs_hint;     // the input the decoder wants next (0: a frame's start)
    bool zs_flushing;   // the last call filled the output: more may be waiting
    char failure[160];  // an error met after some output: given at the next read
};

namespace {

// Fills raw from the file when it is empty. False on a read error (errno set).
bool refill(Input* in) {
    if (in->raw_pos < in->raw_len || in->raw_eof) return true;
    for (;;) {
        ssize_t n = ::read(in->fd, in->raw, RAW_BUFFER);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        in->raw_pos = 0;
        in->raw_len = static_cast<size_t>(n);
        in->raw_done += static_cast<uint64_t>(n);
        if (n == 0) in->raw_eof = true;
        return true;
    }
}

void set_error(char* err, size_t cap, const char* what, const char* detail) {
    std::snprintf(err, cap, "%s%s%s", what, detail ? ": " : "", detail ? detail : "");
}

long read_plain(Input* in, uint8_t* buf, size_t cap, char* err, size_t err_cap) {
    if (in->raw_pos < in->raw_len) {  // what the kind check read first
        size_t n = in->raw_len - in->raw_pos;
        if (n > cap) n = cap;
        std::memcpy(buf, in->raw + in->raw_pos, n);
        in->raw_pos += n;
        return static_cast<long>(n);
    }
    if (in->raw_eof) return 0;
    for (;;) {
        ssize_t n = ::read(in->fd, buf, cap);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            set_error(err, err_cap, "read error", std::strerror(errno));
            return -1;
        }
        if (n == 0) in->raw_eof = true;
        in->raw_done += static_cast<uint64_t>(n);
        return static_cast<long>(n);
    }
}

long read_gzip(Input* in, uint8_t* buf, size_t cap, char* err, size_t err_cap) {
    z_stream& z = in->z;
    z.next_out = buf;
    z.avail_out = static_cast<uInt>(cap);
    while (z.avail_out == cap) {
        if (!refill(in)) {
            set_error(err, err_cap, "read error", std::strerror(errno));
            return -1;
        }
        if (in->raw_pos == in->raw_len) {
            if (in->stream_done) return 0;
            set_error(err, err_cap, "truncated gzip data", nullptr);
            return -1;
        }
        if (in->stream_done) {
            // Another member follows (concatenated files, pigz, logrotate's appends).
            if (in->raw[in->raw_pos] != 0x1F) {
                set_error(err, err_cap, "corrupt gzip data", "trailing bytes after the stream");
                return -1;
            }
            inflateReset(&z);
            in->stream_done = false;
        }
        z.next_in = in->raw + in->raw_pos;
        z.avail_in = static_cast<uInt>(in->raw_len - in->raw_pos);
        int rc = inflate(&z, Z_NO_FLUSH);
        in->raw_pos = in->raw_len - z.avail_in;
        if (rc == Z_STREAM_END) {
            in->stream_done = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            // What was inflated before the fault (a checksum is only known at the end)
            // is given first; the error comes with the next read.
            set_error(in->failure, sizeof in->failure, "corrupt gzip data",
                      z.msg ? z.msg : "inflate failed");
            if (z.avail_out < cap) break;
            set_error(err, err_cap, in->failure, nullptr);
            return -1;
        }
    }
    return static_cast<long>(cap - z.avail_out);
}

// The decoder is given no more input than its hint, one block (or a checksum) at a
// time, and none while it may still hold output: a failing checksum then comes in a call
// that gives no output, since a failing call does not say what it gave.
long read_zstd(Input* in, uint8_t* buf, size_t cap, char* err, size_t err_cap) {
    ZSTD_outBuffer out = {buf, cap, 0};
    while (out.pos == 0) {
        if (in->zs_flushing) {
            ZSTD_inBuffer none = {in->raw, 0, 0};
            size_t rc = ZSTD_decompressStream(in->zs, &out, &none);
            if (ZSTD_isError(rc)) {
                set_error(err, err_cap, "corrupt zstd data", ZSTD_getErrorName(rc));
                return -1;
            }
            in->zs_flushing = out.pos == out.size;
            if (out.pos > 0) {
                in->zs_hint = rc;
                in->stream_done = rc == 0;
                break;
            }
        }
        if (!refill(in)) {
            set_error(err, err_cap, "read error", std::strerror(errno));
            return -1;
        }
        if (in->raw_pos == in->raw_len) {
            if (in->stream_done) return 0;
            set_error(err, err_cap, "truncated zstd data", nullptr);
            return -1;
        }
        size_t give = in->raw_len - in->raw_pos;
        size_t want = in->zs_hint > 0 ? in->zs_hint : 1;
        ZSTD_inBuffer src = {in->raw, in->raw_pos + (give < want ? give : want), in->raw_pos};
        size_t rc = ZSTD_decompressStream(in->zs, &out, &src);
        in->raw_pos = src.pos;
        if (ZSTD_isError(rc)) {
            set_error(err, err_cap, "corrupt zstd data", ZSTD_getErrorName(rc));
            return -1;
        }
        in->zs_flushing = out.pos == out.size;
        in->zs_hint = rc;
        // 0: a frame has ended and its output is all out; another may follow.
        in->stream_done = rc == 0;
    }
    return static_cast<long>(out.pos);
}

}  // namespace

Input* input_open(const char* path, char* err, size_t err_cap) {
    bool is_stdin = std::strcmp(path, "-") == 0;
    int fd = is_stdin ? 0 : ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        set_error(err, err_cap, std::strerror(errno), nullptr);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!is_stdin) ::close(fd);
        set_error(err, err_cap, "Is a directory", nullptr);
        return nullptr;
    }
    Input* in = static_cast<Input*>(std::calloc(1, sizeof(Input)));
    uint8_t* raw = spare.raw ? spare.raw : static_cast<uint8_t*>(std::malloc(RAW_BUFFER));
    spare.raw = nullptr;
    if (!in || !raw) {
        std::free(in);
        std::free(raw);
        if (!is_stdin) ::close(fd);
        set_error(err, err_cap, "out of memory", nullptr);
        return nullptr;
    }
    in->fd = fd;
    in->own_fd = !is_stdin;
    in->raw = raw;
    in->size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
#ifdef POSIX_FADV_SEQUENTIAL
    if (in->size > 0) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // The kind from the first bytes: a pipe may deliver fewer than four at a time.
    while (in->raw_len < 4 && !in->raw_eof) {
        ssize_t n = ::read(fd, raw + in->raw_len, RAW_BUFFER - in->raw_len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            set_error(err, err_cap, "read error", std::strerror(errno));
            input_close(in);
            return nullptr;
        }
        if (n == 0) in->raw_eof = true;
        in->raw_len += static_cast<size_t>(n);
        in->raw_done += static_cast<uint64_t>(n);
    }
    const uint8_t* m = raw;
    if (in->raw_len >= 2 && m[0] == 0x1F && m[1] == 0x8B) {
        in->kind = InputKind::gzip;
        // 16 + MAX_WBITS: the gzip wrapper, its header and CRC checked by zlib.
        if (inflateInit2(&in->z, 16 + MAX_WBITS) != Z_OK) {
            set_error(err, err_cap, "out of memory", nullptr);
            input_close(in);
            return nullptr;
        }
        in->z_ready = true;
    } else if (in->raw_len >= 4 && m[0] == 0x28 && m[1] == 0xB5 && m[2] == 0x2F && m[3] == 0xFD) {
        in->kind = InputKind::zstd;
        in->zs = spare.zs ? spare.zs : ZSTD_createDStream();
        spare.zs = nullptr;
        if (!in->zs) {
            set_error(err, err_cap, "out of memory", nullptr);
            input_close(in);
            return nullptr;
        }
    }
    return in;
}

void input_close(Input* in) {
    if (!in) return;
    if (in->z_ready) inflateEnd(&in->z);
    if (in->zs && spare.zs == nullptr) {
        ZSTD_DCtx_reset(in->zs, ZSTD_reset_session_only);
        spare.zs = in->zs;
    } else if (in->zs) {
        ZSTD_freeDStream(in->zs);
    }
    if (in->own_fd) ::close(in->fd);
    if (spare.raw == nullptr)
        spare.raw = in->raw;
    else
        std::free(in->raw);
    std::free(in);
}

long input_read(Input* in, uint8_t* buf, size_t cap, char* err, size_t err_cap) {
    if (in->failure[0] != '\0') {
        set_error(err, err_cap, in->failure, nullptr);
        return -1;
    }
    switch (in->kind) {
        case InputKind::gzip:
            return read_gzip(in, buf, cap, err, err_cap);
        case InputKind::zstd:
            return read_zstd(in, buf, cap, err, err_cap);
        default:
            return read_plain(in, buf, cap, err, err_cap);
    }
}

InputKind input_kind(const Input* in) {
    return in->kind;
}
uint64_t input_raw_done(const Input* in) {
    return in->raw_done;
}
int64_t input_raw_size(const Input* in) {
    return in->size;
}
