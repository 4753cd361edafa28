#include "runtime/text_file.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

struct TextFile {
    FILE* fp;  // reading: stdio's buffer
    int fd;    // writing: the buffer below over write(2)
    bool in_use;
    bool ended;           // Ctrl-Z seen: the file ends there
    bool write_reported;  // a failed write has been reported
    uint64_t lost;        // bytes the system refused
    int lost_errno;       // why, the last time
    size_t pending;
    std::chrono::steady_clock::time_point pending_since;  // when the first of them came
    uint8_t buffer[8192];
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

void report_lost(TextFile& f, size_t n, int error) {
    f.lost += n;
    f.lost_errno = error;
    if (f.write_reported) return;
    f.write_reported = true;
    std::fflush(stdout);
    std::fprintf(stderr, "modes-console: cannot write %s: %s\n", f.name, std::strerror(error));
}

// What write(2) does not take is gone: keeping it would only grow while the disk is
// full, and the count says how much is missing.
void write_out(TextFile& f) {
    size_t done = 0;
    while (done < f.pending) {
        ssize_t w = write(f.fd, f.buffer + done, f.pending - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            report_lost(f, f.pending - done, w < 0 ? errno : ENOSPC);
            break;
        }
    }
    f.pending = 0;
}

// A write lock on the whole file. Held by another process: false, and *holder its pid.
// A file system without record locks (ENOLCK, EINVAL) is used unlocked.
bool lock_whole_file(int fd, long* holder) {
    // A holder that lets go between the two calls leaves nothing to name: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct flock lk;
        std::memset(&lk, 0, sizeof lk);
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lk) == 0) return true;
        if (errno != EACCES && errno != EAGAIN) return true;
        if (fcntl(fd, F_GETLK, &lk) != 0) break;
        if (lk.l_type == F_UNLCK) continue;
        *holder = lk.l_pid > 0 ? lk.l_pid : -1;
        return false;
    }
    *holder = -1;
    return false;
}

TextFile* free_slot() {
    for (TextFile& f : files)
        if (!f.in_use) return &f;
    return nullptr;
}

void take_slot(TextFile& f, FILE* fp, int fd, const char* name) {
    f.fp = fp;
    f.fd = fd;
    f.in_use = true;
    f.ended = false;
    f.write_reported = false;
    f.lost = 0;
    f.lost_errno = 0;
    f.pending = 0;
    f.block_pos = f.block_len = 0;
    std::snprintf(f.name, sizeof f.name, "%s", name);
}

TextFile* open_for_writing(TextFile& slot, const char* name, bool empty_it, long* lock_holder) {
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (empty_it ? 0 : O_APPEND);
    int fd = open(name, flags, 0666);
    if (fd < 0) return nullptr;
    long holder = -1;
    if (!lock_whole_file(fd, &holder)) {
        close(fd);
        if (lock_holder) *lock_holder = holder;
        errno = EAGAIN;
        return nullptr;
    }
    // Emptied only under the lock: a second program can never empty a log in use.
    // A device (/dev/null, /dev/full) has nothing to empty.
    struct stat st;
    if (empty_it && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    take_slot(slot, nullptr, fd, name);
    return &slot;
}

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

TextFile* text_open(const char* name, const char* mode, long* lock_holder) {
    if (lock_holder) *lock_holder = 0;
    TextFile* slot = free_slot();
    if (!slot) {
        errno = EMFILE;
        return nullptr;
    }
    if (std::strcmp(mode, "a+t") == 0) return open_for_writing(*slot, name, false, lock_holder);
    if (std::strcmp(mode, "w") == 0) return open_for_writing(*slot, name, true, lock_holder);
    FILE* fp = std::fopen(name, "rb");
    if (!fp) return nullptr;
    // Only the main flow uses the program's files: no stream lock per call.
    __fsetlocking(fp, FSETLOCKING_BYCALLER);
    take_slot(*slot, fp, -1, name);
    return slot;
}

void text_close(TextFile* f) {
    if (!f || !f->in_use) return;
    if (f->fp) std::fclose(f->fp);
    if (f->fd >= 0) {
        write_out(*f);
        // close reports what a delayed write (NFS) could not store.
        if (close(f->fd) != 0 && errno != EINTR) report_lost(*f, 0, errno);
        if (f->lost > 0) {
            std::fflush(stdout);
            std::fprintf(stderr, "modes-console: %llu bytes could not be written to %s (%s)\n",
                         static_cast<unsigned long long>(f->lost), f->name,
                         std::strerror(f->lost_errno));
        }
    }
    f->fp = nullptr;
    f->fd = -1;
    f->in_use = false;
    delete[] f->block;
    f->block = nullptr;
    f->block_pos = f->block_len = 0;
}

int text_read(TextFile* f, uint8_t* byte) {
    if (!f || !f->fp) return 0;
    if (f->block_pos == f->block_len && !refill(f)) return 0;
    *byte = f->block[f->block_pos++];
    return 1;
}

size_t text_peek(TextFile* f, const uint8_t** bytes) {
    if (!f || !f->fp) return 0;
    if (f->block_pos == f->block_len && !refill(f)) return 0;
    *bytes = f->block + f->block_pos;
    return f->block_len - f->block_pos;
}

void text_take(TextFile* f, size_t n) {
    f->block_pos += n < f->block_len - f->block_pos ? n : f->block_len - f->block_pos;
}

uint64_t text_bytes_left(TextFile* f) {
    if (!f || !f->fp) return 0;
    uint64_t ahead = f->block_len - f->block_pos;
    if (f->ended) return ahead;
    struct stat st;
    off_t at = ftello(f->fp);
    if (fstat(fileno(f->fp), &st) != 0 || at < 0 || st.st_size <= at) return ahead;
    return ahead + static_cast<uint64_t>(st.st_size - at);
}

size_t text_write(TextFile* f, const void* data, size_t n) {
    if (!f || !f->in_use || f->fd < 0) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t left = n;
    while (left > 0) {
        if (f->pending == sizeof f->buffer) write_out(*f);
        if (f->pending == 0) f->pending_since = std::chrono::steady_clock::now();
        size_t room = sizeof f->buffer - f->pending;
        size_t take = left < room ? left : room;
        std::memcpy(f->buffer + f->pending, bytes, take);
        f->pending += take;
        bytes += take;
        left -= take;
    }
    return n;
}

uint64_t text_bytes_lost(const TextFile* f) {
    return f ? f->lost : 0;
}

void text_flush_all() {
    for (TextFile& f : files)
        if (f.in_use && f.fd >= 0 && f.pending > 0) write_out(f);
}

int text_flush_aged(int age_ms) {
    const auto now = std::chrono::steady_clock::now();
    const auto age = std::chrono::milliseconds(age_ms);
    int next_ms = -1;
    for (TextFile& f : files) {
        if (!f.in_use || f.fd < 0 || f.pending == 0) continue;
        auto due = f.pending_since + age;
        if (due <= now) {
            write_out(f);
            continue;
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        int ms = left > age_ms ? age_ms : static_cast<int>(left);
        if (next_ms < 0 || ms < next_ms) next_ms = ms;
    }
    return next_ms;
}
