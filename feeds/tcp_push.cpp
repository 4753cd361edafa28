/*
 * Keeps one outgoing TCP connection to a feed's target and sends it the data queued for it,
 * connecting again after each failure. A push moves from waiting to connecting to connected, and
 * back to waiting on any error, timeout or overfull backlog. The caller's loop drives it:
 * feed_push_timeout_ms and feed_push_poll_fd say how long and on what to wait, feed_push_events
 * and feed_push_timers then act on the outcome. feed_push_send only queues; bytes leave in
 * feed_push_flush or when events are handled.
 */
#include "feeds/tcp_push.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// As for the feeds' clients: what a far end may fall behind is this plus the backlog
// limit, not whatever the kernel's autotuning grants.
constexpr int PUSH_SNDBUF = 64 * 1024;

// fmt must take a string and then a double, in that order.
void say(const FeedPush* p, const char* fmt, const char* what, double seconds) {
    std::fprintf(stderr, "%s: %s: ", p->program.c_str(), p->name.c_str());
    std::fprintf(stderr, fmt, what, seconds);
    std::fputc('\n', stderr);
}

size_t pending(const FeedPush* p) {
    return p->backlog.size() - p->head;
}

// Unsent bytes are counted as dropped before the backlog is emptied, so the next connection starts
// with nothing left over from this one. Harmless when no socket is open.
void close_fd(FeedPush* p) {
    if (p->fd >= 0) close(p->fd);
    p->fd = -1;
    p->bytes_dropped += pending(p);
    p->backlog.clear();
    p->head = 0;
}

// Closes and waits retry_s before the next connect; the pause doubles for the one after.
void wait_retry(FeedPush* p, double now_s) {
    p->state = PushState::waiting;
    // The pause is used before it is doubled: with retry_s at 4 the next try is 4 s away and
    // retry_s becomes 8, or PUSH_RETRY_MAX_S if that is not more than 8.
    p->next_s = now_s + p->retry_s;
    p->retry_s = p->retry_s * 2 < PUSH_RETRY_MAX_S ? p->retry_s * 2 : PUSH_RETRY_MAX_S;
}

void failed(FeedPush* p, const char* reason, double now_s) {
    close_fd(p);
    ++p->failures;
    // Said before wait_retry, which changes retry_s: the message must give the pause that applies
    // now.
    say(p, "cannot connect (%s), trying again in %.0f s", reason, p->retry_s);
    wait_retry(p, now_s);
}

// A connection that ended: its backlog is lost with it.
void lost(FeedPush* p, const char* reason, double now_s) {
    // Read before close_fd, which empties the backlog.
    size_t missed = pending(p);
    close_fd(p);
    std::fprintf(stderr, "%s: %s: %s, %zu bytes dropped, connecting again in %.0f s\n",
                 p->program.c_str(), p->name.c_str(), reason, missed, p->retry_s);
    wait_retry(p, now_s);
}

void connected(FeedPush* p) {
    p->state = PushState::connected;
    // A success ends the backoff, so the next loss is again followed by the shortest pause.
    p->retry_s = PUSH_RETRY_FIRST_S;
    ++p->connects;
    if (p->ever_connected) ++p->reconnects;
    p->ever_connected = true;
    std::fprintf(stderr, "%s: %s: connected\n", p->program.c_str(), p->name.c_str());
}

void start_connect(FeedPush* p, double now_s) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string port = std::to_string(p->target.port);
    int rc = getaddrinfo(p->target.host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        failed(p, gai_strerror(rc), now_s);
        return;
    }
    // A name with several addresses (IPv6 and IPv4): each attempt takes the next.
    size_t count = 0;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) ++count;
    addrinfo* ai = list;
    // With two addresses, attempts 0, 1, 2 take the first, the second, the first. The count goes
    // up even when the attempt fails, so one dead address cannot block the other.
    for (size_t i = p->attempts++ % count; i > 0; --i) ai = ai->ai_next;
    p->fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (p->fd < 0) {
        freeaddrinfo(list);
        failed(p, std::strerror(errno), now_s);
        return;
    }
    int sndbuf = PUSH_SNDBUF;
    setsockopt(p->fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    rc = connect(p->fd, ai->ai_addr, ai->ai_addrlen);
    // Kept at once, since freeaddrinfo may change errno.
    int error = errno;
    freeaddrinfo(list);
    if (rc == 0) {
        connected(p);
    } else if (error == EINPROGRESS || error == EINTR) {
        // The connect goes on in the background, also after EINTR; feed_push_events learns its
        // result. Until then next_s is the deadline, not a retry time.
        p->state = PushState::connecting;
        p->next_s = now_s + PUSH_CONNECT_TIMEOUT_S;
    } else {
        failed(p, std::strerror(error), now_s);
    }
}

// The far end sends nothing we use; a read is how its closing is noticed.
bool drain_input(FeedPush* p) {
    char buf[4096];
    for (;;) {
        ssize_t n = recv(p->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Sends what the socket takes; false when the connection is gone.
bool send_backlog(FeedPush* p) {
    while (p->head < p->backlog.size()) {
        ssize_t n = send(p->fd, p->backlog.data() + p->head, p->backlog.size() - p->head,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p->head += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    if (p->head == p->backlog.size()) {
        p->backlog.clear();
        // The sent part is cut off only when it is large and more than half of the whole, so each
        // cut moves fewer bytes than were sent: at 200000 bytes, a head of 90000 stays and one of
        // 110000 is erased, moving 90000.
        p->head = 0;
    } else if (p->head > 65536 && p->head > p->backlog.size() / 2) {
        p->backlog.erase(0, p->head);
        p->head = 0;
    }
    return true;
}

const char* format_title(FeedFormat format) {
    switch (format) {
        case FeedFormat::raw:
            return "raw push";
        case FeedFormat::sbs:
            return "SBS push";
        case FeedFormat::beast:
            return "Beast push";
    }
    return "push";
}

}  // namespace

const char* feed_format_name(FeedFormat format) {
    switch (format) {
        case FeedFormat::raw:
            return "raw";
        case FeedFormat::sbs:
            return "sbs";
        case FeedFormat::beast:
            return "beast";
    }
    return "";
}

void feed_push_init(FeedPush* p, const FeedPushTarget& target, const std::string& program,
                    size_t backlog_limit, double now_s) {
    *p = FeedPush();
    p->target = target;
    p->program = program;
    // A colon means an IPv6 address, bracketed to set it apart from the port.
    bool v6 = target.host.find(':') != std::string::npos;
    p->name = std::string(format_title(target.format)) + " to " + (v6 ? "[" : "") + target.host +
              (v6 ? "]" : "") + ":" + std::to_string(target.port);
    p->backlog_limit = backlog_limit;
    // The first attempt is due at once.
    p->next_s = now_s;
}

void feed_push_close(FeedPush* p) {
    close_fd(p);
    p->state = PushState::waiting;
}

void feed_push_send(FeedPush* p, const void* data, size_t n, double now_s) {
    // Nothing is queued without a connection: the far end gets data from when it connected, not a
    // stale store.
    if (p->state != PushState::connected) {
        p->bytes_dropped += n;
        return;
    }
    // Reaching the limit exactly is allowed: with a limit of 1000 and 900 pending, 100 more are
    // queued, while 101 end the connection and lose the backlog too.
    if (pending(p) + n > p->backlog_limit) {
        ++p->dropped;
        p->bytes_dropped += n;
        lost(p, "dropped for not keeping up", now_s);
        return;
    }
    p->backlog.append(static_cast<const char*>(data), n);
}

void feed_push_flush(FeedPush* p, double now_s) {
    if (p->state == PushState::connected && pending(p) > 0 && !send_backlog(p))
        lost(p, "connection lost", now_s);
}

void feed_push_timers(FeedPush* p, double now_s) {
    // next_s is the retry time while waiting and the deadline while connecting; once connected it
    // has no effect.
    if (now_s < p->next_s) return;
    if (p->state == PushState::waiting)
        start_connect(p, now_s);
    else if (p->state == PushState::connecting)
        failed(p, "timed out", now_s);
}

pollfd feed_push_poll_fd(const FeedPush* p) {
    if (p->state == PushState::connecting) return {p->fd, POLLOUT, 0};
    // POLLOUT only with bytes to send, or poll would return at once each time on an idle
    // connection.
    if (p->state == PushState::connected)
        return {p->fd, static_cast<short>(POLLIN | (pending(p) > 0 ? POLLOUT : 0)), 0};
    // poll skips a negative fd, so the entry can stay in the set.
    return {-1, 0, 0};
}

void feed_push_events(FeedPush* p, short revents, double now_s) {
    if (revents == 0) return;
    if (p->state == PushState::connecting) {
        int error = 0;
        socklen_t len = sizeof error;
        // SO_ERROR holds the outcome of the background connect. If poll reports trouble but no
        // error is stored, the failure is reported as a refused connection.
        if (getsockopt(p->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error == 0 && !(revents & (POLLERR | POLLHUP)))
            connected(p);
        else
            failed(p, std::strerror(error != 0 ? error : ECONNREFUSED), now_s);
        return;
    }
    if (p->state != PushState::connected) return;
    if (revents & POLLERR) {
        lost(p, "connection lost", now_s);
        return;
    }
    if ((revents & (POLLIN | POLLHUP)) && !drain_input(p)) {
        lost(p, "closed by the far end", now_s);
        return;
    }
    if (pending(p) > 0 && !send_backlog(p)) lost(p, "connection lost", now_s);
}

int feed_push_timeout_ms(const FeedPush* p, double now_s) {
    if (p->state == PushState::connected) return -1;
    double ms = (p->next_s - now_s) * 1000;
    // Rounded up so that poll does not wake just before next_s and spin: 2500.4 ms left gives
    // 2501.
    return ms <= 0 ? 0 : static_cast<int>(ms) + 1;
}
