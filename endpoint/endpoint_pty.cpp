// `pty`: a new pseudo-terminal for another program to open. Both sides are raw, so bytes
// pass unchanged (no echo, no CR/LF mapping, no signals). We keep a descriptor on the
// slave side ourselves: with it open, a peer that closes the slave leaves the master
// quiet (no EIO, no POLLHUP for the machine to spin on), and the next peer finds the
// same settings.
//
// What the port sends waits in the kernel until a peer reads it. When nobody reads and
// that buffer is full, write takes nothing; the UART goes on sending at its line rate
// into the machine's bounded queue, and what does not fit there is dropped and counted.
// A late peer first reads up to a buffer of older bytes.
//
// Holding the slave hides a peer's close from the master, so the slave's path is watched
// with inotify instead: every open and close of it by another program is counted, and
// the line going back to no peer is reported once per close.
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "endpoint/endpoint_backend.h"
#include "serial/uart_regs.h"

namespace {

struct PtyState {
    EndpointHeader head;
    int master = -1;
    int slave = -1;
    bool active = false;
    bool want_out = false;
    bool failed = false;
    char path[64];
    int watch = -1;   // inotify on the slave's path
    int waiter = -1;  // epoll over master and watch, the descriptor the machine polls
    uint32_t master_events = 0;
    int peers = 0;  // other programs that have the slave open
    PeerHold hold;
};

PtyState* state_of(Endpoint* ep) {
    return static_cast<PtyState*>(ep->state);
}

bool make_raw(int fd) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// With our slave descriptor held this does not happen in normal use; should it
// (a hang-up forced on the slave), the line goes silent rather than spinning.
void pty_fail(Endpoint* ep, int error) {
    PtyState* st = state_of(ep);
    endpoint_report("COM%d pty %s failed (%s), line silent", ep->com, st->path, strerror(error));
    close(st->master);
    close(st->slave);
    st->master = st->slave = -1;
    st->failed = true;
}

// Counts the peers' opens and closes since the last look.
void pty_watch_peers(Endpoint* ep) {
    PtyState* st = state_of(ep);
    if (st->watch < 0) return;
    alignas(inotify_event) char events[1024];
    for (;;) {
        ssize_t n = read(st->watch, events, sizeof events);
        if (n <= 0) return;
        for (char* at = events; at < events + n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(at);
            if ((e->mask & IN_OPEN) && st->peers++ == 0) peer_hold_new_peer(&st->hold);
            if ((e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && st->peers > 0 &&
                --st->peers == 0) {
                endpoint_report("COM%d pty %s closed by its peer", ep->com, st->path);
            }
            at += sizeof(inotify_event) + e->len;
        }
    }
}

size_t pty_read(Endpoint* ep, uint8_t* buf, size_t cap, int64_t) {
    PtyState* st = state_of(ep);
    if (st->failed) return 0;
    pty_watch_peers(ep);
    if (!st->active) {
        uint8_t scrap[ENDPOINT_DISCARD_CHUNK];
        for (int i = 0; i < ENDPOINT_DISCARD_ROUNDS; ++i) {
            ssize_t n = read(st->master, scrap, sizeof scrap);
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            if (n < 0 && errno != EAGAIN) pty_fail(ep, errno);
            break;
        }
        return 0;
    }
    if (cap == 0) return 0;
    size_t first = peer_hold_take_xon(&st->hold, ep->com, buf, cap);
    if (first == cap) return first;
    for (;;) {
        ssize_t n = read(st->master, buf + first, cap - first);
        if (n > 0) {
            peer_hold_delivered(&st->hold, buf + first, size_t(n));
            return first + size_t(n);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) pty_fail(ep, errno);
        return first;
    }
}

size_t pty_write(Endpoint* ep, const uint8_t* buf, size_t n) {
    PtyState* st = state_of(ep);
    st->want_out = false;
    if (n == 0) return 0;
    if (st->failed) {
        st->head.dropped += n;
        return n;
    }
    ssize_t w = endpoint_write_fd(st->master, buf, n, &st->want_out);
    if (w >= 0) return size_t(w);
    pty_fail(ep, errno);
    st->head.dropped += n;
    return n;
}

// A pty has no speed, no modem lines and no break (so no set_line, set_modem_control or
// set_break): the UART model does the timing, and the peer sees a line with CTS, DSR
// and DCD on.
uint8_t pty_modem_lines(Endpoint* ep) {
    return state_of(ep)->failed ? 0 : MSR_CTS | MSR_DSR | MSR_DCD;
}
int pty_wait_fd(Endpoint* ep, short* events) {
    PtyState* st = state_of(ep);
    if (st->failed) {
        *events = 0;
        return -1;
    }
    *events = POLLIN | (st->want_out ? POLLOUT : 0);
    if (st->waiter < 0) return st->master;
    uint32_t wanted = EPOLLIN | (st->want_out ? uint32_t(EPOLLOUT) : 0u);
    if (wanted != st->master_events) {
        epoll_event ev = {};
        ev.events = wanted;
        ev.data.fd = st->master;
        if (epoll_ctl(st->waiter, EPOLL_CTL_MOD, st->master, &ev) == 0) st->master_events = wanted;
    }
    // The epoll descriptor is readable whenever the master or the watch has news.
    *events = POLLIN;
    return st->waiter;
}

void pty_port_active(Endpoint* ep, bool active) {
    PtyState* st = state_of(ep);
    if (active && !st->active) peer_hold_port_opened(&st->hold);
    st->active = active;
}

void pty_destroy(Endpoint* ep) {
    PtyState* st = state_of(ep);
    if (st->waiter >= 0) close(st->waiter);
    if (st->watch >= 0) close(st->watch);
    if (st->master >= 0) close(st->master);
    if (st->slave >= 0) close(st->slave);
    delete st;
    delete ep;
}

const EndpointOps PTY_OPS = {
    .read = pty_read,
    .write = pty_write,
    .modem_lines = pty_modem_lines,
    .wait_fd = pty_wait_fd,
    .port_active = pty_port_active,
    .destroy = pty_destroy,
};

// Without inotify or epoll the pty still works; only a peer's close goes unreported.
void pty_watch_setup(PtyState* st) {
    st->watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (st->watch >= 0 && inotify_add_watch(st->watch, st->path, IN_OPEN | IN_CLOSE) < 0) {
        close(st->watch);
        st->watch = -1;
    }
    if (st->watch < 0) return;
    st->waiter = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.fd = st->master;
    epoll_event wev = {};
    wev.events = EPOLLIN;
    wev.data.fd = st->watch;
    if (st->waiter < 0 || epoll_ctl(st->waiter, EPOLL_CTL_ADD, st->master, &ev) != 0 ||
        epoll_ctl(st->waiter, EPOLL_CTL_ADD, st->watch, &wev) != 0) {
        if (st->waiter >= 0) close(st->waiter);
        st->waiter = -1;
        close(st->watch);
        st->watch = -1;
        return;
    }
    st->master_events = EPOLLIN;
}

}  // namespace

Endpoint* endpoint_pty_open(int com, char* err, size_t err_cap) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        return endpoint_fail(err, err_cap, "pty: cannot create a pseudo-terminal: %s",
                             strerror(errno));
    }
    PtyState* st = new PtyState;
    st->master = master;
    const char* step = nullptr;
    if (grantpt(master) != 0) {
        step = "grantpt";
    } else if (unlockpt(master) != 0) {
        step = "unlockpt";
    } else if (ptsname_r(master, st->path, sizeof st->path) != 0) {
        step = "ptsname";
    } else if ((st->slave = open(st->path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        step = st->path;
    } else if (!make_raw(st->slave) || !make_raw(master)) {
        step = "raw mode";
    }
    if (step == nullptr) {
        pty_watch_setup(st);
        endpoint_report("COM%d pty %s", com, st->path);
        return endpoint_make(&PTY_OPS, st, com);
    }
    int error = errno;
    endpoint_fail(err, err_cap, "pty: cannot create a pseudo-terminal: %s: %s", step,
                  strerror(error));
    close(master);
    if (st->slave >= 0) close(st->slave);
    delete st;
    return nullptr;
}
