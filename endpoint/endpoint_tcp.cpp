// `tcp:HOST:PORT` (a client, for instance to a receiver's raw frame feed) and
// `listen:[HOST:]PORT` (a server on 127.0.0.1 unless a host is given, one client at a
// time). Both stay connected whether or not the port is open; what arrives while it is
// closed is read and dropped.
//
// The client connects without blocking. When a connection cannot be made or is lost it
// says so once, then tries again after 1 s, doubling the wait up to 30 s, and says
// nothing more until it is connected again. Every address the host resolves to is tried
// in turn before a wait.
//
// The server takes one client; one that comes while a client is connected is accepted
// and closed at once. With a client connected and its socket full the server waits on
// that socket alone, otherwise on an epoll set of both sockets, since the machine waits
// on one descriptor per endpoint.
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
#include "serial/uart_regs.h"

namespace {

constexpr int64_t NS_PER_S = 1'000'000'000;
constexpr int64_t RETRY_FIRST_NS = 1 * NS_PER_S;
// The waits after failed rounds run 1, 2, 4, 8 and 16 s; the next doubling gives 32, which is cut
// to 30 and stays there.
constexpr int64_t RETRY_MAX_NS = 30 * NS_PER_S;
// A connect to a host that never answers would otherwise take the kernel's minutes.
constexpr int64_t CONNECT_TIMEOUT_NS = 10 * NS_PER_S;
// After accept fails for want of descriptors, the listener rests this long rather than
// waking the machine in a loop.
constexpr int64_t ACCEPT_REST_NS = 1 * NS_PER_S;
// Sizes both address arrays in TcpState; addresses the resolver lists beyond the eighth are not
// kept.
constexpr int MAX_ADDRS = 8;
// What both endpoints here report while a peer is connected. Without one they report 0, so carrier
// on the port follows the TCP connection.
constexpr uint8_t LINES_UP = MSR_CTS | MSR_DSR | MSR_DCD;

// Writes a socket address as text for the reports. IPv6 goes in brackets, as in [::1]:4000, so
// that the colon before the port can be told from those in the address. A family other than these
// two gives "?".
void address_text(const sockaddr* sa, char* out, size_t cap) {
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (sa->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        snprintf(out, cap, "%s:%u", host, port);
    } else if (sa->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
        snprintf(out, cap, "[%s]:%u", host, port);
    } else {
        snprintf(out, cap, "?");
    }
}

// Reads what the socket holds into buf, or into a scrap buffer and drops it while the
// port is closed. Returns the bytes for the port, or -1 when the peer is gone (end of
// stream or an error other than "nothing yet").
ssize_t socket_receive(int fd, bool active, uint8_t* buf, size_t cap) {
    uint8_t scrap[ENDPOINT_DISCARD_CHUNK];
    // With the port open, the first successful recv returns. With it closed, the loop goes on
    // discarding, and the bound on rounds keeps a fast peer from holding the machine here; what is
    // left waits in the socket for the next call. An interrupted recv uses up a round too.
    for (int round = 0; round < ENDPOINT_DISCARD_ROUNDS; ++round) {
        uint8_t* into = active ? buf : scrap;
        size_t room = active ? cap : sizeof scrap;
        if (room == 0) return 0;  // a recv of 0 bytes could not tell end of stream
        ssize_t n = recv(fd, into, room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // Zero is an orderly end of stream and is treated like an error: either way the caller
        // must give up the socket.
        if (n <= 0) return -1;
        if (active) return n;
    }
    // The rounds ran out while the peer is still there, so this is "nothing for the port", not -1.
    return 0;
}

// Decides which TcpState fields count. Waiting has no descriptor and retry_at says when to try;
// Connecting has a socket whose connect is pending until connect_deadline; Connected has a socket
// ready for data and no deadline.
enum class Phase { Waiting, Connecting, Connected };

struct TcpState {
    EndpointHeader head;
    char name[300];  // HOST:PORT as given
    sockaddr_storage addrs[MAX_ADDRS];
    socklen_t addr_lens[MAX_ADDRS];
    int addr_count = 0;
    // Index of the address being tried. It goes back to 0 when a round of addresses has failed or
    // a connection is lost.
    int addr_next = 0;
    int fd = -1;
    Phase phase = Phase::Waiting;
    int64_t retry_at = 0;
    int64_t connect_deadline = 0;
    // The wait that the next failed round will use, not the one now running.
    int64_t retry_wait = RETRY_FIRST_NS;
    // Keeps repeated failures quiet until tcp_connected clears it.
    bool failure_reported = false;
    bool active = false;
    bool want_out = false;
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
}

// Declared ahead because this and tcp_attempt_failed call each other. The recursion is bounded:
// each failure moves addr_next up, and the one on the last address sets a wait instead of calling
// back, so there are at most MAX_ADDRS attempts in one chain.
void tcp_connect_next(Endpoint* ep, int64_t now);

// An attempt failed: the next address at once, or a wait before starting over.
void tcp_attempt_failed(Endpoint* ep, int error, int64_t now) {
    TcpState* st = tcp_of(ep);
    if (st->fd >= 0) close(st->fd);
    // Cleared before the next attempt: if socket() fails there, this function runs again and must
    // not close the old number a second time.
    st->fd = -1;
    if (++st->addr_next < st->addr_count) {
        tcp_connect_next(ep, now);
        return;
    }
    st->addr_next = 0;
    st->phase = Phase::Waiting;
    st->retry_at = now + st->retry_wait;
    st->retry_wait = std::min(st->retry_wait * 2, RETRY_MAX_NS);
    // The error shown is that of the last address in the round; the earlier ones are passed over
    // without a report.
    if (!st->failure_reported) {
        endpoint_report("COM%d cannot connect to %s (%s), retrying", ep->com, st->name,
                        strerror(error));
        st->failure_reported = true;
    }
}

// Expects st->fd to be closed already and addr_next to be a valid index. On return the phase may
// be any of the three, since the attempt can succeed, stay pending or fail at once.
void tcp_connect_next(Endpoint* ep, int64_t now) {
    TcpState* st = tcp_of(ep);
    const sockaddr_storage& addr = st->addrs[st->addr_next];
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        tcp_attempt_failed(ep, errno, now);
        return;
    }
    int one = 1;
    // Lets the kernel probe an idle connection, so a peer that vanished without closing is noticed
    // even when neither side sends.
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    st->fd = fd;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), st->addr_lens[st->addr_next]) == 0) {
        tcp_connected(ep);
    } else if (errno == EINPROGRESS || errno == EINTR) {
        st->phase = Phase::Connecting;
        // The limit is per address: three silent addresses take about 30 s before the round counts
        // as failed.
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
    // The 1 s wait is already being used for retry_at, so the next failed round waits 2 s.
    st->retry_wait = std::min(RETRY_FIRST_NS * 2, RETRY_MAX_NS);
    // The report below already says it is reconnecting, so failed attempts after it need no
    // message of their own.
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
        // No return after this: an attempt that is left pending is polled below in the same call.
        tcp_connect_next(ep, now);
    }
    if (st->phase != Phase::Connecting) return;
    // A zero timeout only asks and never blocks. A finished connect makes the socket writable
    // whether it worked or not, so SO_ERROR has to tell which.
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

// Reading goes on while the port is closed, which empties the socket and also notices a lost peer.
// A return of 0 covers both "nothing yet" and "not connected".
size_t tcp_read(Endpoint* ep, uint8_t* buf, size_t cap, int64_t) {
    tcp_service(ep);
    TcpState* st = tcp_of(ep);
    if (st->phase != Phase::Connected) return 0;
    ssize_t n = socket_receive(st->fd, st->active, buf, cap);
    if (n < 0) {
        tcp_lost(ep, endpoint_now_ns());
        return 0;
    }
    return size_t(n);
}

// Returns how many bytes are off the caller's hands. If a connected socket takes 40 of 100, the
// result is 40 and the other 60 stay with the caller; with no connection the result is 100 and
// dropped grows by 100.
size_t tcp_write(Endpoint* ep, const uint8_t* buf, size_t n) {
    tcp_service(ep);
    TcpState* st = tcp_of(ep);
    // Cleared on every call and set again only by a write that needs it, so tcp_wait_fd does not
    // go on asking for POLLOUT once the output is through.
    st->want_out = false;
    if (n == 0) return 0;
    if (st->phase == Phase::Connected) {
        ssize_t w = endpoint_write_fd(st->fd, buf, n, &st->want_out, true);
        if (w >= 0) return size_t(w);
        // Falls through to the drop below: the bytes of the failed write are counted and not kept
        // for the next connection.
        tcp_lost(ep, endpoint_now_ns());
    }
    st->head.dropped += n;
    return n;
}

void tcp_set_line(Endpoint*, const LineSettings&) {}
void tcp_set_modem_control(Endpoint*, bool, bool) {}
uint8_t tcp_modem_lines(Endpoint* ep) {
    return tcp_of(ep)->phase == Phase::Connected ? LINES_UP : 0;
}
void tcp_set_break(Endpoint*, bool) {}

// Servicing comes first because it can change the phase, and with it the descriptor to wait on. A
// pending connect is awaited with POLLOUT. In Waiting there is no descriptor, and the time from
// tcp_next_time is what brings the machine back.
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

// Gives an absolute time on the endpoint_now_ns clock, or -1 when connected, since then the
// descriptor does the waking.
int64_t tcp_next_time(Endpoint* ep, int64_t) {
    tcp_service(ep);
    TcpState* st = tcp_of(ep);
    if (st->phase == Phase::Waiting) return st->retry_at;
    if (st->phase == Phase::Connecting) return st->connect_deadline;
    return -1;
}

void tcp_port_active(Endpoint* ep, bool active) {
    tcp_of(ep)->active = active;
}

void tcp_destroy(Endpoint* ep) {
    TcpState* st = tcp_of(ep);
    if (st->fd >= 0) close(st->fd);
    delete st;
    delete ep;
}

// Filled by position, so the order must match the members of EndpointOps. The compiler would not
// catch a swap of tcp_set_break and tcp_port_active, which have the same signature. The empty
// functions hold their places.
const EndpointOps TCP_OPS = {tcp_read,        tcp_write,     tcp_set_line, tcp_set_modem_control,
                             tcp_modem_lines, tcp_set_break, tcp_wait_fd,  tcp_next_time,
                             tcp_port_active, tcp_destroy};

// The epoll set holds the listener, except during a rest, and the client while there is one.
// listener_in_set mirrors the first of these, and rest_until matters only while it is false.
struct ListenState {
    EndpointHeader head;
    int listener = -1;
    int client = -1;
    int epoll_fd = -1;
    bool listener_in_set = false;
    int64_t rest_until = 0;
    bool refusal_reported = false;  // once per client
    bool active = false;
    bool want_out = false;
    char peer[80];
};

ListenState* listen_of(Endpoint* ep) {
    return static_cast<ListenState*>(ep->state);
}

// The set is level-triggered: a connection not yet accepted or data not yet read keeps it
// readable. It watches for input only, never for room to write.
void listen_watch(ListenState* st, int fd, bool on) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(st->epoll_fd, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &ev);
}

// Needs a connected client. The peer text outlives the socket, so the report can still name it.
void listen_drop_client(Endpoint* ep) {
    ListenState* st = listen_of(ep);
    listen_watch(st, st->client, false);
    close(st->client);
    st->client = -1;
    st->want_out = false;
    st->refusal_reported = false;
    endpoint_report("COM%d client %s disconnected", ep->com, st->peer);
}

// Accepts until the queue is empty. With three callers waiting and no client, the first becomes
// the client, the second is refused with a report and the third is closed silently.
void listen_accept(Endpoint* ep) {
    ListenState* st = listen_of(ep);
    int64_t now = endpoint_now_ns();
    if (!st->listener_in_set) {
        if (now < st->rest_until) return;
        listen_watch(st, st->listener, true);
        st->listener_in_set = true;
    }
    for (;;) {
        sockaddr_storage addr;
        socklen_t len = sizeof addr;
        int fd = accept4(st->listener, reinterpret_cast<sockaddr*>(&addr), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // ECONNABORTED means that this caller gave up before it was accepted; the next in the
            // queue may be fine.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // The waiting connection would keep the level-triggered set readable, so the
                // listener leaves it until the rest is over.
                listen_watch(st, st->listener, false);
                st->listener_in_set = false;
                st->rest_until = now + ACCEPT_REST_NS;
            }
            return;
        }
        char who[80];
        address_text(reinterpret_cast<sockaddr*>(&addr), who, sizeof who);
        if (st->client >= 0) {
            // Left in the queue, a second caller would keep the listener readable and the machine
            // awake for as long as the first client stayed.
            close(fd);
            if (!st->refusal_reported) {
                endpoint_report("COM%d refused client %s (one client at a time)", ep->com, who);
                st->refusal_reported = true;
            }
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        st->client = fd;
        snprintf(st->peer, sizeof st->peer, "%s", who);
        listen_watch(st, fd, true);
        endpoint_report("COM%d client %s connected", ep->com, who);
    }
}

size_t listen_read(Endpoint* ep, uint8_t* buf, size_t cap, int64_t) {
    ListenState* st = listen_of(ep);
    // Accepting first lets a client that has just arrived be read in this same call.
    listen_accept(ep);
    if (st->client < 0) return 0;
    ssize_t n = socket_receive(st->client, st->active, buf, cap);
    if (n < 0) {
        listen_drop_client(ep);
        return 0;
    }
    return size_t(n);
}

// Follows the same accounting as tcp_write, but takes no new clients; that is left to listen_read
// and listen_wait_fd.
size_t listen_write(Endpoint* ep, const uint8_t* buf, size_t n) {
    ListenState* st = listen_of(ep);
    st->want_out = false;
    if (n == 0) return 0;
    if (st->client >= 0) {
        ssize_t w = endpoint_write_fd(st->client, buf, n, &st->want_out, true);
        if (w >= 0) return size_t(w);
        listen_drop_client(ep);
    }
    st->head.dropped += n;
    return n;
}

void listen_set_line(Endpoint*, const LineSettings&) {}
void listen_set_modem_control(Endpoint*, bool, bool) {}
uint8_t listen_modem_lines(Endpoint* ep) {
    return listen_of(ep)->client >= 0 ? LINES_UP : 0;
}
void listen_set_break(Endpoint*, bool) {}

int listen_wait_fd(Endpoint* ep, short* events) {
    ListenState* st = listen_of(ep);
    // Ends a rest that is over before the descriptor is chosen, as the accept may bring in a
    // client.
    if (!st->listener_in_set && endpoint_now_ns() >= st->rest_until) listen_accept(ep);
    // The epoll set would not report room to write, so a full client socket is waited on directly.
    // Newcomers stay in the listen queue until the next accept.
    if (st->client >= 0 && st->want_out) {
        *events = POLLIN | POLLOUT;
        return st->client;
    }
    *events = POLLIN;
    return st->epoll_fd;
}

// During a rest the listener cannot wake the machine, so this time does; listen_wait_fd then puts
// the listener back.
int64_t listen_next_time(Endpoint* ep, int64_t) {
    ListenState* st = listen_of(ep);
    return st->listener_in_set ? -1 : st->rest_until;
}

void listen_port_active(Endpoint* ep, bool active) {
    listen_of(ep)->active = active;
}

void listen_destroy(Endpoint* ep) {
    ListenState* st = listen_of(ep);
    if (st->client >= 0) close(st->client);
    close(st->listener);
    close(st->epoll_fd);
    delete st;
    delete ep;
}

const EndpointOps LISTEN_OPS = {
    listen_read,        listen_write,     listen_set_line, listen_set_modem_control,
    listen_modem_lines, listen_set_break, listen_wait_fd,  listen_next_time,
    listen_port_active, listen_destroy};

}  // namespace

Endpoint* endpoint_tcp_open(const char* host_port, int com, char* err, size_t err_cap) {
    char host[256], port[8], why[128];
    if (!endpoint_split_host_port(host_port, false, false, host, sizeof host, port, sizeof port,
                                  why, sizeof why)) {
        return endpoint_fail(err, err_cap, "tcp:%s: %s", host_port, why);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, the resolver would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    // The name is resolved here only. Later reconnects go through the stored addresses and do not
    // look it up again.
    int rc = getaddrinfo(host, port, &hints, &list);
    if (rc != 0) {
        return endpoint_fail(err, err_cap, "tcp:%s: cannot resolve %s: %s", host_port, host,
                             rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
    }
    TcpState* st = new TcpState;
    snprintf(st->name, sizeof st->name, "%s", host_port);
    for (addrinfo* a = list; a != nullptr && st->addr_count < MAX_ADDRS; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        // Copied because freeaddrinfo releases the list, while the retries need the addresses for
        // the endpoint's whole life.
        memcpy(&st->addrs[st->addr_count], a->ai_addr, a->ai_addrlen);
        st->addr_lens[st->addr_count++] = a->ai_addrlen;
    }
    freeaddrinfo(list);
    if (st->addr_count == 0) {
        delete st;
        return endpoint_fail(err, err_cap, "tcp:%s: no address for %s", host_port, host);
    }
    Endpoint* ep = endpoint_make(&TCP_OPS, st, com);
    // Must follow endpoint_make, since the attempt reaches its state and COM number through ep. A
    // connect that fails here does not fail the opening: the endpoint is returned and goes on
    // retrying.
    tcp_connect_next(ep, endpoint_now_ns());
    return ep;
}

Endpoint* endpoint_listen_open(const char* host_port, int com, char* err, size_t err_cap) {
    char host[256], port[8], why[128];
    if (!endpoint_split_host_port(host_port, true, true, host, sizeof host, port, sizeof port, why,
                                  sizeof why)) {
        return endpoint_fail(err, err_cap, "listen:%s: %s", host_port, why);
    }
    if (host[0] == '\0') snprintf(host, sizeof host, "127.0.0.1");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host, port, &hints, &list);
    if (rc != 0) {
        return endpoint_fail(err, err_cap, "listen:%s: cannot resolve %s: %s", host_port, host,
                             rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
    }
    // Success from getaddrinfo means at least one entry. Only the first is used, and unlike the
    // client, a failure to bind it fails the opening.
    int fd = socket(list->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Saved at once, as the calls that follow may change errno before it is reported.
    int error = errno;
    if (fd >= 0) {
        int one = 1;
        // Allows the port to be bound again while old connections from an earlier run are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, list->ai_addr, list->ai_addrlen) != 0 || listen(fd, 4) != 0) {
            error = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd < 0) {
        return endpoint_fail(err, err_cap, "listen:%s: cannot listen on %s:%s: %s", host_port, host,
                             port, strerror(error));
    }
    int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd < 0) {
        error = errno;
        close(fd);
        return endpoint_fail(err, err_cap, "listen:%s: %s", host_port, strerror(error));
    }
    ListenState* st = new ListenState;
    st->listener = fd;
    st->epoll_fd = epoll_fd;
    listen_watch(st, fd, true);
    st->listener_in_set = true;
    sockaddr_storage bound;
    socklen_t len = sizeof bound;
    char where[80] = "?";
    // Reports the address the kernel actually bound, so a host name appears as the address it
    // resolved to.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
        address_text(reinterpret_cast<sockaddr*>(&bound), where, sizeof where);
    }
    endpoint_report("COM%d listening on %s", com, where);
    return endpoint_make(&LISTEN_OPS, st, com);
}
