// What the endpoint tests share: standard error captured into a file (the endpoints
// report there), and a loop that serves an endpoint as the machine thread does (wait on
// its descriptor or its next time, then read), with generous bounds.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "endpoint/endpoint.h"

// The built-in receiver's sky as the program starts it by default.
constexpr TrafficSimConfig TEST_DEMO_SKY = {48.60, 2.35, 1};

class StderrCapture {
   public:
    StderrCapture() {
        char name[] = "/tmp/endpoint-stderr-XXXXXX";
        fd_ = mkstemp(name);
        path_ = name;
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fd_, STDERR_FILENO);
    }
    ~StderrCapture() {
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(fd_);
        unlink(path_.c_str());
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const {
        fflush(stderr);
        std::string out;
        char buf[4096];
        for (off_t at = 0;;) {
            ssize_t n = pread(fd_, buf, sizeof buf, at);
            if (n <= 0) break;
            out.append(buf, size_t(n));
            at += n;
        }
        return out;
    }
    int count(const std::string& needle) const {
        std::string all = text();
        int n = 0;
        for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }

   private:
    int fd_ = -1;
    int saved_ = -1;
    std::string path_;
};

// The endpoints' own clock, the one their times are on.
inline int64_t test_now_ns() {
    return endpoint_now_ns();
}

// One turn of the machine thread: waits at most max_wait_ms for the endpoint's
// descriptor or next time, then reads what it yields into *got.
inline void serve_once(Endpoint* ep, std::string* got, int max_wait_ms = 20) {
    short events = 0;
    int fd = endpoint_wait_fd(ep, &events);
    int64_t now = test_now_ns();
    int64_t next = endpoint_next_time(ep, now);
    int wait_ms = max_wait_ms;
    if (next >= 0)
        wait_ms = int(std::clamp<int64_t>((next - now + 999999) / 1000000, 0, max_wait_ms));
    pollfd p{fd, events, 0};
    poll(&p, fd >= 0 ? 1 : 0, wait_ms);
    uint8_t buf[4096];
    size_t n = ep->ops->read(ep, buf, sizeof buf, test_now_ns());
    if (got != nullptr) got->append(reinterpret_cast<char*>(buf), n);
}

// Serves the endpoint until done() holds or the bound passes; returns done().
inline bool serve_until(Endpoint* ep, const std::function<bool()>& done, std::string* got,
                        int seconds = 10) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        serve_once(ep, got);
    }
    return true;
}

// Waits for fd to be ready for events, up to the bound.
inline bool wait_ready(int fd, short events, int seconds = 10) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, seconds * 1000) == 1;
}

// Reads from a peer descriptor until want bytes came or the bound passed.
inline std::string read_exactly(int fd, size_t want, int seconds = 10) {
    std::string out;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (out.size() < want && std::chrono::steady_clock::now() < limit) {
        if (!wait_ready(fd, POLLIN, 1)) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, std::min(sizeof buf, want - out.size()));
        if (n > 0) out.append(buf, size_t(n));
        if (n == 0) break;
    }
    return out;
}

inline void write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (!wait_ready(fd, POLLOUT, 10)) {
            return;
        }
    }
}

inline std::string all_byte_values() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(char(i));
    return s;
}

// Hands data to the endpoint as a UART would: what write does not take is offered again
// once wait_fd's descriptor says it can go.
inline bool endpoint_send(Endpoint* ep, const std::string& data, int seconds = 10) {
    size_t done = 0;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (done < data.size()) {
        done += ep->ops->write(ep, reinterpret_cast<const uint8_t*>(data.data()) + done,
                               data.size() - done);
        if (done == data.size()) break;
        if (std::chrono::steady_clock::now() > limit) return false;
        short events = 0;
        int fd = endpoint_wait_fd(ep, &events);
        pollfd p{fd, short(events & POLLOUT), 0};
        poll(&p, fd >= 0 ? 1 : 0, 100);
    }
    return true;
}

struct EndpointCloser {
    void operator()(Endpoint* ep) const {
        if (ep != nullptr) ep->ops->destroy(ep);
    }
};
