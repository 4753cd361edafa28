// `file:PATH`: a file on the line, both ways.
// - In: each time the port opens, the file is played in from its first byte at the line
//   rate the UART is programmed for, up to the size it has at that moment, but never
//   past the first byte the port itself appended during the run: a port does not hear
//   its own output. Closing the port ends the playback; opening it again starts over.
// - Out: every byte the port sends is appended to the file. A file that can only be
//   read still plays; what is sent to it is dropped and counted.
// On COM1 the file must exist (it is the receiver's traffic); on COM2 a missing one is
// created. Either says at opening what it found.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "endpoint/endpoint_backend.h"
#include "serial/uart_regs.h"

namespace {

struct FileState {
    EndpointHeader head;
    int fd = -1;
    bool writable = false;
    bool write_trouble_reported = false;
    bool active = false;
    int64_t char_ns = 0;
    int64_t play_pos = 0;
    int64_t play_end = 0;
    int64_t next_due = 0;    // when the byte at play_pos is due
    int64_t own_start = -1;  // offset of the first byte this port appended, -1 before
    char path[256];
};

FileState* state_of(Endpoint* ep) {
    return static_cast<FileState*>(ep->state);
}

size_t file_read(Endpoint* ep, uint8_t* buf, size_t cap, int64_t now_ns) {
    FileState* st = state_of(ep);
    if (!st->active || st->play_pos >= st->play_end || now_ns < st->next_due || cap == 0) {
        return 0;
    }
    int64_t due = 1 + (now_ns - st->next_due) / st->char_ns;
    size_t n = size_t(std::min<int64_t>({int64_t(cap), st->play_end - st->play_pos, due}));
    ssize_t got = pread(st->fd, buf, n, st->play_pos);
    if (got < 0 && errno == EINTR) return 0;
    if (got <= 0) {
        // Shortened under us (end of file before play_end), or unreadable: that ends it.
        if (got < 0) {
            endpoint_report("COM%d file %s: read failed (%s), playback stopped", ep->com, st->path,
                            strerror(errno));
        }
        st->play_end = st->play_pos;
        return 0;
    }
    st->play_pos += got;
    st->next_due += got * st->char_ns;
    return size_t(got);
}

size_t file_write(Endpoint* ep, const uint8_t* buf, size_t n) {
    FileState* st = state_of(ep);
    size_t done = 0;
    int error = EBADF;
    while (st->writable && done < n) {
        ssize_t w = write(st->fd, buf + done, n - done);
        if (w > 0) {
            done += w;
            if (st->own_start < 0) {
                // O_APPEND leaves the offset at the end of what was just written.
                off_t end = lseek(st->fd, 0, SEEK_CUR);
                st->own_start = end < 0 ? 0 : std::max<int64_t>(0, end - w);
            }
            st->write_trouble_reported = false;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            error = w < 0 ? errno : ENOSPC;
            break;
        }
    }
    if (done < n) {
        st->head.dropped += n - done;
        if (!st->write_trouble_reported) {
            if (st->writable) {
                endpoint_report("COM%d file %s: write failed (%s), output dropped", ep->com,
                                st->path, strerror(error));
            } else {
                endpoint_report("COM%d file %s is read-only, output dropped", ep->com, st->path);
            }
            st->write_trouble_reported = true;
        }
    }
    return n;
}

void file_set_line(Endpoint* ep, const LineSettings& s) {
    state_of(ep)->char_ns = line_char_ns(s);
}
uint8_t file_modem_lines(Endpoint*) {
    return MSR_CTS | MSR_DSR | MSR_DCD;
}
int64_t file_next_time(Endpoint* ep, int64_t) {
    FileState* st = state_of(ep);
    return st->active && st->play_pos < st->play_end ? st->next_due : -1;
}

void file_port_active(Endpoint* ep, bool active) {
    FileState* st = state_of(ep);
    if (active && !st->active) {
        struct stat sb;
        int64_t size = fstat(st->fd, &sb) == 0 ? int64_t(sb.st_size) : 0;
        st->play_pos = 0;
        st->play_end = st->own_start < 0 ? size : std::min(size, st->own_start);
        st->next_due = endpoint_now_ns();
    }
    st->active = active;
}

void file_destroy(Endpoint* ep) {
    FileState* st = state_of(ep);
    close(st->fd);
    delete st;
    delete ep;
}

// Played bytes are timed, never on a descriptor; a file has no modem control or break.
const EndpointOps FILE_OPS = {
    .read = file_read,
    .write = file_write,
    .set_line = file_set_line,
    .modem_lines = file_modem_lines,
    .next_time = file_next_time,
    .port_active = file_port_active,
    .destroy = file_destroy,
};

}  // namespace

Endpoint* endpoint_file_open(const char* path, int com, char* err, size_t err_cap) {
    if (path[0] == '\0') return endpoint_fail(err, err_cap, "file:: missing path");
    if (strlen(path) >= sizeof(FileState::path)) {
        return endpoint_fail(err, err_cap, "file:%.40s...: path too long", path);
    }
    // COM1's file is what the receiver plays: a missing one is a mistyped name, not an
    // empty line. COM2's collects the output and may be new.
    bool output = com != 1;
    bool writable = true;
    bool created = false;
    int fd = open(path, O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && output) {
        fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = open(path, O_RDWR | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        writable = false;
        fd = open(path, O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return endpoint_fail(err, err_cap, "file:%s: %s", path, strerror(errno));
    struct stat sb;
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        close(fd);
        return endpoint_fail(err, err_cap, "file:%s: not a regular file", path);
    }
    long long size = static_cast<long long>(sb.st_size);
    if (created)
        endpoint_report("COM%d file %s, created", com, path);
    else if (output)
        endpoint_report("COM%d file %s, %lld bytes, %s", com, path, size,
                        writable ? "appending" : "read-only");
    else
        endpoint_report("COM%d file %s, %lld bytes", com, path, size);
    FileState* st = new FileState;
    st->fd = fd;
    st->writable = writable;
    st->char_ns = line_char_ns(LINE_POWER_ON);
    snprintf(st->path, sizeof st->path, "%s", path);
    return endpoint_make(&FILE_OPS, st, com);
}
