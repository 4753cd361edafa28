// `tcp:HOST:PORT`: a TCP client, for instance to a receiver's raw frame feed. It stays
// connected whether or not the port is open; what arrives while it is closed is read
// and dropped, except on COM1 before its first opening (StartHold).
//
// The client connects without blocking. When a connection cannot be made or is lost it
// says so once, then tries again after 1 s, doubling the wait up to 30 s, and says
// nothing more until it is connected again. Every address the host resolves to is tried
// in turn before a wait.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "endpoint/endpoint_backend.h"
#include "net/host_port.h"
#include "serial/uart_regs.h"

namespace {

constexpr int64_t NS_PER_S = 1'000'000'000;
constexpr int64_t RETRY_FIRST_NS = 1 * NS_PER_S;
constexpr int64_t RETRY_MAX_NS = 30 * NS_PER_S;
// A connect to a host that never answers would otherwise take the kernel's minutes.
constexpr int64_t CONNECT_TIMEOUT_NS = 10 * NS_PER_S;
constexpr int MAX_ADDRS = 8;

enum class Phase { Waiting, Connecting, Connected };

struct TcpState {
    EndpointHeader head;
    char name[300];  // HOST:PORT as given
    sockaddr_storage addrs[MAX_ADDRS];
    socklen_t addr_lens[MAX_ADDRS];
    int addr_count = 0;
    int addr_next = 0;
    int fd = -1;
    Phase phase = Phase::Waiting;
    int64_t retry_at = 0;
    int64_t connect_deadline = 0;
    int64_t retry_wait = RETRY_FIRST_NS;
    bool failure_reported = false;
    bool active = false;
    bool want_out = false;
    PeerHold hold;
};

TcpState* tcp_of(Endpoint* ep) {
    return static_cast<TcpState*>(ep->state);
}

void tcp_connected(Endpoint* ep) {
    TcpState* st = tcp_of(ep);
    st->phase = Phase::Connected;
    st->retry_wait = RETRY_FIRST_NS;
    st->failure_reported = false;
    st->want_out = false;
    endpoint_report("COM%d connected to %s", ep->com, st->name);
    peer_hold_new_peer(&st->hold);
}

void tcp_connect_next(Endpoint* ep, int64_t now);

// An attempt failed: the next address at once, or a wait before starting over.
void tcp_attempt_failed(Endpoint* ep, int error, int64_t now) {
    TcpState* st = tcp_of(ep);
    if (st->fd >= 0) close(st->fd);
    st->fd = -1;
    if (++st->addr_next < st->addr_count) {
        tcp_connect_next(ep, now);
        return;
    }
    st->addr_next = 0;
    st->phase = Phase::Waiting;
    st->retry_at = now + st->retry_wait;
    st->retry_wait = std::min(st->retry_wait * 2, RETRY_MAX_NS);
    if (!st->failure_reported) {
        endpoint_report("COM%d cannot connect to %s (%s), retrying", ep->com, st->name,
                        strerror(error));
        st->failure_reported = true;
    }
}

void tcp_connect_next(Endpoint* ep, int64_t now) {
    TcpState* st = tcp_of(ep);
    const sockaddr_storage& addr = st->addrs[st->addr_next];
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        tcp_attempt_failed(ep, errno, now);
        return;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    st->fd = fd;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), st->addr_lens[st->addr_next]) == 0) {
        tcp_connected(ep);
    } else if (errno == EINPROGRESS || errno == EINTR) {
        st->phase = Phase::Connecting;
        st->connect_deadline = now + CONNECT_TIMEOUT_NS;
    } else {
        tcp_attempt_failed(ep, errno, now);
    }
}

void tcp_lost(Endpoint* ep, int64_t now) {
    TcpState* st = tcp_of(ep);
    close(st->fd);
    st->fd = -1;
    st->phase = Phase::Waiting;
    st->addr_next = 0;
    st->retry_at = now + RETRY_FIRST_NS;
    st->retry_wait = std::min(RETRY_FIRST_NS * 2, RETRY_MAX_NS);
    st->failure_reported = true;
    st->want_out = false;
    endpoint_report("COM%d connection to %s lost, reconnecting", ep->com, st->name);
}

// Moves the connection along: starts an attempt that is due, finishes one in progress.
// Called from every entry point the machine uses, since it may wait on the descriptor
// without reading.
void tcp_service(Endpoint* ep) {
    TcpState* st = tcp_of(ep);
    if (st->phase == Phase::Connected) return;
    int64_t now = endpoint_now_ns();
    if (st->phase == Phase::Waiting) {
        if (now < st->retry_at) return;
        tcp_connect_next(ep, now);
    }
    if (st->phase != Phase::Connecting) return;
    pollfd p{st->fd, POLLOUT, 0};
    if (poll(&p, 1, 0) == 1) {
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(st->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error == 0) {
            tcp_connected(ep);
        } else {
            tcp_attempt_failed(ep, error, now);
        }
    } else if (now >= st->connect_deadline) {
        tcp_attempt_failed(ep, ETIMEDOUT, now);
    }
}

size_t tcp_read(Endpoint* ep, uint8_t* buf, size_t cap, int64_t) {
    tcp_service(ep);
    TcpState* st = tcp_of(ep);
    if (st->active) {
        size_t held = start_hold_take(&st->head.start, buf, cap);
        if (held > 0) return held;
    }
    if (st->phase != Phase::Connected) return 0;
    size_t first = st->active ? peer_hold_take_xon(&st->hold, ep->com, buf, cap) : 0;
    ssize_t n = endpoint_socket_receive_held(st->fd, ep->com, st->active, &st->head.start,
                                             buf + first, cap - first);
    if (n < 0) {
        tcp_lost(ep, endpoint_now_ns());
        return first;
    }
    if (st->active) peer_hold_delivered(&st->hold, buf + first, size_t(n));
    return first + size_t(n);
}

size_t tcp_write(Endpoint* ep, const uint8_t* buf, size_t n) {
    tcp_service(ep);
    TcpState* st = tcp_of(ep);
    st->want_out = false;
    if (n == 0) return 0;
    if (st->phase == Phase::Connected) {
        ssize_t w = endpoint_write_fd(st->fd, buf, n, &st->want_out, true);
        if (w >= 0) return size_t(w);
        tcp_lost(ep, endpoint_now_ns());
    }
    st->head.dropped += n;
    return n;
}

uint8_t tcp_modem_lines(Endpoint* ep) {
    return tcp_of(ep)->phase == Phase::Connected ? ENDPOINT_LINES_UP : 0;
}

int tcp_wait_fd(Endpoint* ep, short* events) {
    tcp_service(ep);
    TcpState* st = tcp_of(ep);
    switch (st->phase) {
        case Phase::Connecting:
            *events = POLLOUT;
            return st->fd;
        case Phase::Connected:
            *events = POLLIN | (st->want_out ? POLLOUT : 0);
            return st->fd;
        case Phase::Waiting:
            break;
    }
    *events = 0;
    return -1;
}

int64_t tcp_next_time(Endpoint* ep, int64_t now) {
    tcp_service(ep);
    TcpState* st = tcp_of(ep);
    if (st->active && start_hold_due(&st->head.start)) return now;
    if (st->phase == Phase::Waiting) return st->retry_at;
    if (st->phase == Phase::Connecting) return st->connect_deadline;
    return -1;
}

void tcp_port_active(Endpoint* ep, bool active) {
    TcpState* st = tcp_of(ep);
    if (active && !st->active) peer_hold_port_opened(&st->hold);
    if (active) start_hold_opened(&st->head.start);
    st->active = active;
}

void tcp_destroy(Endpoint* ep) {
    TcpState* st = tcp_of(ep);
    if (st->fd >= 0) close(st->fd);
    delete st;
    delete ep;
}

// A socket has no line settings, modem control or break.
const EndpointOps TCP_OPS = {
    .read = tcp_read,
    .write = tcp_write,
    .modem_lines = tcp_modem_lines,
    .wait_fd = tcp_wait_fd,
    .next_time = tcp_next_time,
    .port_active = tcp_port_active,
    .destroy = tcp_destroy,
};

}  // namespace

Endpoint* endpoint_tcp_open(const char* host_port, int com, char* err, size_t err_cap) {
    HostPort at;
    char port[8], why[128];
    if (!host_port_split(host_port, false, false, &at, why, sizeof why)) {
        return endpoint_fail(err, err_cap, "tcp:%s: %s", host_port, why);
    }
    const char* host = at.host;
    snprintf(port, sizeof port, "%u", unsigned(at.port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host, port, &hints, &list);
    if (rc != 0) {
        return endpoint_fail(err, err_cap, "tcp:%s: cannot resolve %s: %s", host_port, host,
                             rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
    }
    TcpState* st = new TcpState;
    snprintf(st->name, sizeof st->name, "%s", host_port);
    for (addrinfo* a = list; a != nullptr && st->addr_count < MAX_ADDRS; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        memcpy(&st->addrs[st->addr_count], a->ai_addr, a->ai_addrlen);
        st->addr_lens[st->addr_count++] = a->ai_addrlen;
    }
    freeaddrinfo(list);
    if (st->addr_count == 0) {
        delete st;
        return endpoint_fail(err, err_cap, "tcp:%s: no address for %s", host_port, host);
    }
    Endpoint* ep = endpoint_make(&TCP_OPS, st, com);
    tcp_connect_next(ep, endpoint_now_ns());
    return ep;
}
