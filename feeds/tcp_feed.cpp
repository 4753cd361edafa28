#include "feeds/tcp_feed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "feeds/listener.h"

namespace {

constexpr int CLIENT_SNDBUF = 64 * 1024;

std::string address_text(const sockaddr* sa) {
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

void close_client(FeedClient* c) {
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
}

// Sends what the socket takes; false when the client is gone.
bool send_backlog(FeedClient* c) {
    while (c->head < c->backlog.size()) {
        ssize_t n = send(c->fd, c->backlog.data() + c->head, c->backlog.size() - c->head,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c->head += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    if (c->head == c->backlog.size()) {
        c->backlog.clear();
        c->head = 0;
    } else if (c->head > 65536 && c->head > c->backlog.size() / 2) {
        c->backlog.erase(0, c->head);
        c->head = 0;
    }
    return true;
}

void remove_closed(FeedServer* s) {
    size_t kept = 0;
    for (size_t i = 0; i < s->clients.size(); ++i) {
        if (s->clients[i].fd < 0) continue;
        if (kept != i) s->clients[kept] = std::move(s->clients[i]);
        ++kept;
    }
    s->clients.resize(kept);
}

void drop_slow(FeedServer* s, FeedClient* c, size_t refused) {
    size_t missed = c->backlog.size() - c->head + refused;
    ++s->dropped;
    s->bytes_missed += missed;
    std::fprintf(stderr,
                 "%s: %s: client %s dropped for not keeping up, %zu bytes "
                 "missed\n",
                 s->program, s->name, c->peer.c_str(), missed);
    close_client(c);
}

// Out of descriptors, the connection waiting would keep the listener readable and the
// network thread busy: the spare descriptor is given up to accept it and close it at
// once, then taken again. The refusals are counted and said once while they last.
bool refuse_one(FeedServer* s) {
    if (s->spare_fd < 0) return false;
    close(s->spare_fd);
    s->spare_fd = -1;
    int fd = accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) close(fd);
    s->spare_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ++s->refused;
    if (!s->refusing) {
        std::fprintf(stderr,
                     "%s: %s: out of descriptors, refusing clients until some are "
                     "free\n",
                     s->program, s->name);
        s->refusing = true;
    }
    return true;
}

void accept_all(FeedServer* s) {
    for (;;) {
        sockaddr_storage peer;
        socklen_t len = sizeof peer;
        int fd = accept4(s->listen_fd, reinterpret_cast<sockaddr*>(&peer), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && refuse_one(s)) continue;
            return;
        }
        s->refusing = false;
        // A fixed kernel buffer, so what a client may fall behind is this plus the
        // backlog limit, not whatever the kernel's autotuning grants (megabytes on
        // loopback). The feeds' rates are tens of kilobytes a second.
        int sndbuf = CLIENT_SNDBUF;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
        FeedClient c;
        c.fd = fd;
        c.peer = address_text(reinterpret_cast<sockaddr*>(&peer));
        s->clients.push_back(std::move(c));
        ++s->accepted;
    }
}

// What a client sends is read and thrown away: the feeds are one-way, but a read is how
// a closed connection is noticed. End of file means the client is gone: on an output-only
// feed nothing else would ever tell, since no send fails while no frames flow.
bool drain_input(FeedClient* c) {
    char buf[4096];
    for (;;) {
        ssize_t n = recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

}  // namespace

bool feed_server_open(FeedServer* s, const char* key, const char* name, const FeedAddress& at,
                      size_t backlog_limit, std::string* error) {
    s->key = key;
    s->name = name;
    s->backlog_limit = backlog_limit;
    sockaddr_storage got{};
    int fd = feed_listen(at, 16, &got, error);
    if (fd < 0) return false;
    s->listen_fd = fd;
    s->spare_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    s->bound = address_text(reinterpret_cast<sockaddr*>(&got));
    return true;
}

void feed_server_close(FeedServer* s) {
    for (FeedClient& c : s->clients) close_client(&c);
    s->clients.clear();
    if (s->listen_fd >= 0) close(s->listen_fd);
    s->listen_fd = -1;
    if (s->spare_fd >= 0) close(s->spare_fd);
    s->spare_fd = -1;
    if (s->refused > 0)
        std::fprintf(stderr, "%s: %s: %llu clients refused for want of descriptors\n", s->program,
                     s->name, static_cast<unsigned long long>(s->refused));
}

void feed_server_broadcast(FeedServer* s, const void* data, size_t n) {
    bool any_closed = false;
    for (FeedClient& c : s->clients) {
        if (c.fd < 0) continue;
        if (c.backlog.size() - c.head + n > s->backlog_limit) {
            drop_slow(s, &c, n);
            any_closed = true;
            continue;
        }
        c.backlog.append(static_cast<const char*>(data), n);
    }
    if (any_closed) remove_closed(s);
}

void feed_server_flush(FeedServer* s) {
    bool any_closed = false;
    for (FeedClient& c : s->clients) {
        if (c.fd >= 0 && c.head < c.backlog.size() && !send_backlog(&c)) {
            close_client(&c);
            any_closed = true;
        }
    }
    if (any_closed) remove_closed(s);
}

size_t feed_server_pending_bytes(const FeedServer* s) {
    size_t total = 0;
    for (const FeedClient& c : s->clients) total += c.backlog.size() - c.head;
    return total;
}

void feed_server_poll_fds(const FeedServer* s, std::vector<pollfd>* fds) {
    fds->push_back({s->listen_fd, POLLIN, 0});
    for (const FeedClient& c : s->clients) {
        short events = POLLIN;
        if (c.head < c.backlog.size()) events |= POLLOUT;
        fds->push_back({c.fd, events, 0});
    }
}

size_t feed_server_events(FeedServer* s, const std::vector<pollfd>& fds, size_t first) {
    size_t i = first;
    bool listener_ready = fds[i++].revents & POLLIN;
    bool any_closed = false;
    for (FeedClient& c : s->clients) {
        short ev = fds[i++].revents;
        bool alive = true;
        if (ev & POLLERR) alive = false;
        if (alive && (ev & (POLLIN | POLLHUP))) alive = drain_input(&c);
        if (alive && c.head < c.backlog.size()) alive = send_backlog(&c);
        if (!alive) {
            close_client(&c);
            any_closed = true;
        }
    }
    if (any_closed) remove_closed(s);
    if (listener_ready) accept_all(s);
    return i;
}
