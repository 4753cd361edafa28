// endpoint_open: takes an endpoint name ("pty", "tcp:HOST:PORT", ...) and opens it; the helpers
// the backends share.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "endpoint/endpoint_backend.h"

namespace {

// Turns an endpoint name into a backend's Endpoint and holds the descriptor, flow-control and
// reporting work the backends share. Whole keywords are tried first, then prefixes, and a slash is
// looked for last. On a socket, endpoint_socket_receive_held stores early bytes until the port is
// opened, and start_hold_take then plays them in. PeerHold separately carries an XOFF from one
// peer to the next. Neither hold has a lock here, while the dropped count is atomic.
const char* const ENDPOINT_FORMS =
    "a device path, pty, tcp:HOST:PORT, listen:[HOST:]PORT, file:PATH, none or demo";

// The result points into ep_name and lives no longer than it. A bare "tcp:" gives an empty rest,
// not nullptr, so the backend is still called.
const char* after_prefix(const char* ep_name, const char* prefix) {
    size_t n = strlen(prefix);
    return strncmp(ep_name, prefix, n) == 0 ? ep_name + n : nullptr;
}

}  // namespace

Endpoint* endpoint_open(const char* ep_name, int com, const TrafficSimConfig& demo, char* err,
                        size_t err_cap) {
    if (ep_name == nullptr || ep_name[0] == '\0') {
        return endpoint_fail(err, err_cap, "empty endpoint (use %s)", ENDPOINT_FORMS);
    }
    if (strcmp(ep_name, "none") == 0) return endpoint_none_open(com);
    if (strcmp(ep_name, "demo") == 0) return endpoint_demo_open(com, demo, err, err_cap);
    if (strcmp(ep_name, "pty") == 0) return endpoint_pty_open(com, err, err_cap);
    if (const char* rest = after_prefix(ep_name, "tcp:")) {
        return endpoint_tcp_open(rest, com, err, err_cap);
    }
    if (const char* rest = after_prefix(ep_name, "listen:")) {
        return endpoint_listen_open(rest, com, err, err_cap);
    }
    if (const char* rest = after_prefix(ep_name, "file:")) {
        return endpoint_file_open(rest, com, err, err_cap);
    }
    // Any other name with a slash in it is taken for a device (/dev/ttyUSB0,
    // ./ttyS0), so a mistyped keyword is an error rather than a missing file.
    if (strchr(ep_name, '/') != nullptr) return endpoint_tty_open(ep_name, com, err, err_cap);
    return endpoint_fail(err, err_cap, "%s: unknown endpoint (use %s)", ep_name, ENDPOINT_FORMS);
}

uint64_t endpoint_dropped(const Endpoint* ep) {
    return static_cast<const EndpointHeader*>(ep->state)->dropped.load();
}

bool endpoint_start_held(const Endpoint* ep) {
    return static_cast<const EndpointHeader*>(ep->state)->start.count > 0;
}

Endpoint* endpoint_make(const EndpointOps* ops, void* state, int com) {
    // Only the pointers are stored, so ops and state must outlive the Endpoint.
    return new Endpoint{ops, state, com};
}

ssize_t endpoint_write_fd(int fd, const uint8_t* buf, size_t n, bool* want_out, bool socket) {
    for (;;) {
        // MSG_DONTWAIT covers the socket case alone; for write, fd must already be non-blocking or
        // the call can stall the thread.
        ssize_t w = socket ? send(fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, buf, n);
        if (w >= 0) {
            *want_out = size_t(w) < n;
            return w;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            *want_out = true;
            return 0;
        }
        return -1;
    }
}

ssize_t endpoint_socket_receive(int fd, bool active, uint8_t* buf, size_t cap) {
    uint8_t scrap[ENDPOINT_DISCARD_CHUNK];
    // A closed port drains at most 64 * 512 = 32768 bytes per call. An interrupted recv uses up a
    // round too.
    for (int round = 0; round < ENDPOINT_DISCARD_ROUNDS; ++round) {
        uint8_t* into = active ? buf : scrap;
        size_t room = active ? cap : sizeof scrap;
        if (room == 0) return 0;  // a recv of 0 bytes could not tell end of stream
        ssize_t n = recv(fd, into, room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // End of stream (0) becomes -1 because 0 from this function means nothing for the port
        // yet.
        if (n <= 0) return -1;
        if (active) return n;
    }
    return 0;
}

size_t start_hold_take(StartHold* h, uint8_t* buf, size_t cap) {
    size_t n = std::min(cap, h->count);
    if (n == 0) return 0;
    std::memcpy(buf, h->data + h->first, n);
    // The rest is not moved down: with 1000 bytes held and cap 256, first becomes 256 and count
    // 744.
    h->first += n;
    h->count -= n;
    // An opened port adds nothing more to the hold, so the buffer can go now; the nullptr keeps
    // the destructor from freeing it again.
    if (h->count == 0) {
        delete[] h->data;
        h->data = nullptr;
        h->first = 0;
    }
    return n;
}

ssize_t endpoint_socket_receive_held(int fd, int com, bool active, StartHold* h, uint8_t* buf,
                                     size_t cap) {
    // opened is tested as well as active, so a port closed again after its first opening drops
    // bytes instead of holding them.
    if (active || h->opened || com != START_HOLD_COM) {
        return endpoint_socket_receive(fd, active, buf, cap);
    }
    if (h->data == nullptr) h->data = new uint8_t[START_HOLD_BYTES];
    size_t room = START_HOLD_BYTES - h->count;
    if (room == 0) {
        // Full: what comes now is the caller's to drop and count.
        for (;;) {
            // buf serves as scrap here, and cap must be above 0: a recv of 0 bytes returns 0,
            // which would read as a gone peer.
            ssize_t n = recv(fd, buf, cap, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            return n <= 0 ? -1 : n;
        }
    }
    for (;;) {
        // Appends at data + count without regard to first, which holds only while nothing has been
        // taken; start_hold_take must therefore wait for the opening.
        ssize_t n = recv(fd, h->data + h->count, room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n <= 0) return -1;
        h->count += size_t(n);
        // The bytes are kept in the hold, so the caller is told of none.
        return 0;
    }
}

namespace {
// ASCII DC1 and DC3, the flow-control bytes the driver is given.
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;
}  // namespace

void peer_hold_new_peer(PeerHold* h) {
    // xon_due is only ever set here, not cleared, so an XON still owed survives a second change of
    // peer before the next read.
    if (h->xoff_last) h->xon_due = true;
    h->xoff_last = false;
}

void peer_hold_port_opened(PeerHold* h) {
    h->xoff_last = false;
    h->xon_due = false;
}

size_t peer_hold_take_xon(PeerHold* h, int com, uint8_t* buf, size_t cap) {
    // With cap 0 the XON stays due for a later read.
    if (com != PEER_HOLD_COM || !h->xon_due || cap == 0) return 0;
    h->xon_due = false;
    buf[0] = XON;
    endpoint_report("COM%d new peer: hold by XOFF released", com);
    return 1;
}

void peer_hold_delivered(PeerHold* h, const uint8_t* buf, size_t n) {
    // Scans from the end because only the last flow-control byte counts: 0x13 0x41 0x11 leaves no
    // hold. Without such a byte the earlier state stands.
    for (size_t i = n; i-- > 0;) {
        if (buf[i] == XON || buf[i] == XOFF) {
            h->xoff_last = buf[i] == XOFF;
            return;
        }
    }
}

int64_t endpoint_now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast precedes the multiplication so that it is done in 64 bits whatever the width of
    // time_t.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void endpoint_report(const char* fmt, ...) {
    char line[512];
    int n = snprintf(line, sizeof line, "modes-console: ");
    va_list ap;
    va_start(ap, fmt);
    size_t room = sizeof line - n - 1;  // one byte kept for the '\n'
    int m = vsnprintf(line + n, room, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it stored, so a long text is clamped. The
    // 15-byte prefix leaves room 496, hence at most 495 characters of text and a newline at index
    // 510.
    size_t len = n + (m < 0 ? 0 : std::min<size_t>(m, room - 1));
    line[len++] = '\n';
    // One write, so the line stays whole beside the console's own output.
    size_t done = 0;
    // Keeps the write loop from changing the errno its caller sees.
    int saved = errno;
    while (done < len) {
        ssize_t w = write(STDERR_FILENO, line + done, len - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += w;
    }
    errno = saved;
}

// A null err or zero err_cap only loses the text; the result is nullptr either way.
Endpoint* endpoint_fail(char* err, size_t err_cap, const char* fmt, ...) {
    if (err != nullptr && err_cap > 0) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(err, err_cap, fmt, ap);
        va_end(ap);
    }
    return nullptr;
}
