// The feeds' side of a load run: clients on every feed and the page of a running
// modes-console, and (with --stalled) one SBS client that never reads. Started by
// bench/feeds_wrap.sh, which live_load runs as its program (--binary), so the same run
// that feeds COM1 at the full line rate has every feed and the page open.
//
//   feeds_load --raw P --sbs P --beast P --http P [--stalled] [--seconds N]
// Reads until the program closes the feeds (or N seconds, default 600), polling
// /data/aircraft.json each second, then prints what each client got and whether the
// stalled client was dropped.
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The program may still be starting: try for 30 s.
int connect_retrying(uint16_t port, int rcvbuf = 0) {
    for (double end = now_s() + 30; now_s() < end;) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

struct Reader {
    const char* name;
    int fd;
    unsigned long long bytes = 0;
    bool closed = false;
};

}  // namespace

int main(int argc, char** argv) {
    uint16_t raw = 0, sbs = 0, beast = 0, http = 0;
    bool stalled = false;
    double seconds = 600;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? argv[++i] : "0"; };
        if (a == "--raw")
            raw = static_cast<uint16_t>(std::atoi(next()));
        else if (a == "--sbs")
            sbs = static_cast<uint16_t>(std::atoi(next()));
        else if (a == "--beast")
            beast = static_cast<uint16_t>(std::atoi(next()));
        else if (a == "--http")
            http = static_cast<uint16_t>(std::atoi(next()));
        else if (a == "--stalled")
            stalled = true;
        else if (a == "--seconds")
            seconds = std::atof(next());
        else {
            std::fprintf(
                stderr,
                "usage: feeds_load --raw P --sbs P --beast P --http P [--stalled] [--seconds N]\n");
            return 2;
        }
    }
    std::vector<Reader> readers = {{"raw", connect_retrying(raw)},
                                   {"sbs", connect_retrying(sbs)},
                                   {"beast", connect_retrying(beast)}};
    // Connected with a small receive buffer and never read: what the program cannot send
    // piles up on its side until it drops the client.
    int stall_fd = stalled ? connect_retrying(sbs, 4096) : -1;
    httplib::Client page("127.0.0.1", http);
    page.set_connection_timeout(2);
    page.set_read_timeout(2);
    unsigned long long polls = 0, polls_ok = 0;
    double next_poll = now_s();
    char buf[65536];
    double end = now_s() + seconds;
    while (now_s() < end) {
        std::vector<pollfd> fds;
        for (const Reader& r : readers) fds.push_back({r.closed ? -1 : r.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 100);
        bool all_closed = true;
        for (size_t i = 0; i < readers.size(); ++i) {
            Reader& r = readers[i];
            if (r.fd < 0) r.closed = true;
            if (!r.closed && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = recv(r.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) r.bytes += static_cast<unsigned long long>(n);
                if (n == 0) r.closed = true;
            }
            all_closed = all_closed && r.closed;
        }
        if (all_closed) break;
        if (http != 0 && now_s() >= next_poll) {
            ++polls;
            auto res = page.Get("/data/aircraft.json");
            if (res && res->status == 200) ++polls_ok;
            next_poll += 1;
        }
    }
    for (const Reader& r : readers)
        std::printf("%-6s client   %llu bytes%s\n", r.name, r.bytes,
                    r.closed ? "" : " (still open)");
    std::printf("page polls     %llu of %llu answered\n", polls_ok, polls);
    if (stalled) {
        // Dropped: what its socket still holds comes first, then the end (or a reset).
        // Still connected: nothing more within 10 s.
        bool dropped = false;
        for (double until = now_s() + 10; now_s() < until;) {
            pollfd p = {stall_fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            ssize_t n = recv(stall_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            dropped = true;
            break;
        }
        std::printf("stalled client %s\n", dropped ? "dropped by the program" : "still connected");
    }
    return 0;
}
