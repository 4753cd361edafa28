// `listen:[HOST:]PORT`: a TCP server on 127.0.0.1 unless a host is given, one client
// at a time. It stays listening whether or not the port is open; what a client sends
// while it is closed is read and dropped, except on COM1 before its first opening
// (StartHold).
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
#include "net/host_port.h"
#include "serial/uart_regs.h"

namespace {

// After accept fails for want of descriptors, the listener rests this long rather than
// waking the machine in a loop.
constexpr int64_t ACCEPT_REST_NS = 1'000'000'000;

// Writes host:port for IPv4 and [host]:port for IPv6, where the brackets keep the address's own
// colons apart from the port, as in [::1]:4000. The longest such text is 54 bytes with its
// terminator, so the 80-byte buffers used by the callers hold it. Any other family gives "?".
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

// Both listener and epoll_fd stay open from endpoint_listen_open to listen_destroy. A client of -1
// means none; otherwise the descriptor is also in the epoll set. rest_until matters only while
// listener_in_set is false.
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
    PeerHold hold;
    char peer[80];
};

ListenState* listen_of(Endpoint* ep) {
    return static_cast<ListenState*>(ep->state);
}

// Without EPOLLET the set is level-triggered: it stays readable as long as a connection or client
// bytes are pending, so a wakeup that leaves some behind is followed by another.
void listen_watch(ListenState* st, int fd, bool on) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(st->epoll_fd, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &ev);
}

// Needs a connected client. The descriptor leaves the epoll set before the close, since
// EPOLL_CTL_DEL needs it open. Clearing want_out sends listen_wait_fd back to the epoll set, and
// clearing refusal_reported lets the next client have its own refusal report.
void listen_drop_client(Endpoint* ep) {
    ListenState* st = listen_of(ep);
    listen_watch(st, st->client, false);
    close(st->client);
    st->client = -1;
    st->want_out = false;
    st->refusal_reported = false;
    endpoint_report("COM%d client %s disconnected", ep->com, st->peer);
}

// Empties the accept queue in one pass. With three connections queued and no client, the first
// becomes the client and the other two are closed, with one report between them.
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
            // An interrupted call, or a connection that was aborted while still queued, says
            // nothing about the rest of the queue, so the loop goes on.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // EAGAIN is the normal end, an empty queue. On other errors the connection may stay
            // queued and keep the listener readable, so it leaves the set: a failure at 5 s keeps
            // it out until 6 s.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                listen_watch(st, st->listener, false);
                st->listener_in_set = false;
                st->rest_until = now + ACCEPT_REST_NS;
            }
            return;
        }
        char who[80];
        address_text(reinterpret_cast<sockaddr*>(&addr), who, sizeof who);
        if (st->client >= 0) {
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
        peer_hold_new_peer(&st->hold);
    }
}

// Bytes kept in the start hold go out before the socket is read, so the guest gets them in order
// of arrival. They are returned even when the client has since gone.
size_t listen_read(Endpoint* ep, uint8_t* buf, size_t cap, int64_t) {
    ListenState* st = listen_of(ep);
    listen_accept(ep);
    if (st->active) {
        size_t held = start_hold_take(&st->head.start, buf, cap);
        if (held > 0) return held;
    }
    if (st->client < 0) return 0;
    // What this puts at the front of buf shifts the socket data by first bytes and shrinks its
    // room to match. It still counts as read if the receive then fails.
    size_t first = st->active ? peer_hold_take_xon(&st->hold, ep->com, buf, cap) : 0;
    ssize_t n = endpoint_socket_receive_held(st->client, ep->com, st->active, &st->head.start,
                                             buf + first, cap - first);
    if (n < 0) {
        listen_drop_client(ep);
        return first;
    }
    if (st->active) peer_hold_delivered(&st->hold, buf + first, size_t(n));
    return first + size_t(n);
}

// A full socket is not a loss: endpoint_write_fd sets want_out and the count taken is returned.
// With no client, or one lost during this write, all n bytes are counted as dropped yet returned
// as written, so output never backs up behind an absent peer.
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

uint8_t listen_modem_lines(Endpoint* ep) {
    return listen_of(ep)->client >= 0 ? ENDPOINT_LINES_UP : 0;
}

int listen_wait_fd(Endpoint* ep, short* events) {
    ListenState* st = listen_of(ep);
    // Ends a rest that has run out even if the machine only waits and never reads; otherwise the
    // listener would stay out of the set.
    if (!st->listener_in_set && endpoint_now_ns() >= st->rest_until) listen_accept(ep);
    // The epoll set watches for input only, so room in the client's socket would not wake it. New
    // connections queue in the kernel meanwhile.
    if (st->client >= 0 && st->want_out) {
        *events = POLLIN | POLLOUT;
        return st->client;
    }
    *events = POLLIN;
    return st->epoll_fd;
}

// Held bytes are due at once, as no descriptor signals them. Otherwise the only timed event is the
// end of a rest, and -1 means there is none.
int64_t listen_next_time(Endpoint* ep, int64_t now) {
    ListenState* st = listen_of(ep);
    if (st->active && start_hold_due(&st->head.start)) return now;
    return st->listener_in_set ? -1 : st->rest_until;
}

void listen_port_active(Endpoint* ep, bool active) {
    ListenState* st = listen_of(ep);
    // Only a change from closed to open counts as an opening here; a repeated active call leaves
    // the peer hold alone.
    if (active && !st->active) peer_hold_port_opened(&st->hold);
    if (active) start_hold_opened(&st->head.start);
    st->active = active;
}

void listen_destroy(Endpoint* ep) {
    ListenState* st = listen_of(ep);
    if (st->client >= 0) close(st->client);
    close(st->listener);
    close(st->epoll_fd);
    delete st;
    delete ep;
}

// A socket has no line settings, modem control or break.
const EndpointOps LISTEN_OPS = {
    .read = listen_read,
    .write = listen_write,
    .modem_lines = listen_modem_lines,
    .wait_fd = listen_wait_fd,
    .next_time = listen_next_time,
    .port_active = listen_port_active,
    .destroy = listen_destroy,
};

}  // namespace

Endpoint* endpoint_listen_open(const char* host_port, int com, char* err, size_t err_cap) {
    HostPort at;
    char port[8], why[128];
    if (!host_port_split(host_port, true, true, &at, why, sizeof why)) {
        return endpoint_fail(err, err_cap, "listen:%s: %s", host_port, why);
    }
    if (at.host[0] == '\0') snprintf(at.host, sizeof at.host, "127.0.0.1");
    const char* host = at.host;
    snprintf(port, sizeof port, "%u", unsigned(at.port));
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
    // Only the first resolved address is tried.
    int fd = socket(list->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // errno is saved here and after a failed bind or listen because close and freeaddrinfo may
    // overwrite it before the message is built.
    int error = errno;
    if (fd >= 0) {
        int one = 1;
        // Lets a restart bind the port while connections from an earlier run linger in TIME_WAIT.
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
    // Allocated only after every step that can fail, so the error paths above have just
    // descriptors to close. The endpoint then owns it until listen_destroy.
    ListenState* st = new ListenState;
    st->listener = fd;
    st->epoll_fd = epoll_fd;
    listen_watch(st, fd, true);
    st->listener_in_set = true;
    sockaddr_storage bound;
    socklen_t len = sizeof bound;
    char where[80] = "?";
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
        address_text(reinterpret_cast<sockaddr*>(&bound), where, sizeof where);
    }
    endpoint_report("COM%d listening on %s", com, where);
    return endpoint_make(&LISTEN_OPS, st, com);
}
