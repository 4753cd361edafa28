// The map page's server against raw loopback clients that misbehave: slow ones that
// would hold it, a large body, pipelined requests, and a crowd at the listener.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "feeds/feeds.h"
#include "support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PageRun {
    PageRun() {
        FeedsConfig c;
        c.http.enabled = true;
        c.http.port = 0;
        ok = feeds_start(c);
        std::string bound = feeds_bound("http");
        if (ok) port = static_cast<uint16_t>(std::stoi(bound.substr(bound.rfind(':') + 1)));
    }
    ~PageRun() { feeds_stop(); }
    bool ok = false;
    uint16_t port = 0;
};

bool send_text(int fd, const std::string& s) {
    return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

// What comes on fd until it closes, stop() holds, or seconds pass.
std::string read_until(int fd, double seconds,
                       const std::function<bool(const std::string&)>& stop) {
    std::string got;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    char buf[65536];
    while (!stop(got) && Clock::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

bool has_whole_answer(const std::string& got) {
    size_t end = got.find("\r\n\r\n");
    size_t cl = got.find("Content-Length: ");
    return end != std::string::npos && cl != std::string::npos && cl < end &&
           got.size() >= end + 4 + std::stoul(got.substr(cl + 16));
}

const std::string GET_AIRCRAFT = "GET /data/aircraft.json HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(HttpServer, fifty_clients_sending_a_byte_a_second_do_not_hold_up_the_page) {
    PageRun run;
    ASSERT_TRUE(run.ok);
    std::vector<int> slow;
    for (int i = 0; i < 50; ++i) slow.push_back(connect_to(run.port));
    std::atomic<bool> done{false};
    std::thread dribble([&] {
        const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        for (size_t i = 0; !done.load(); ++i) {
            for (int fd : slow)
                send(fd, &request[std::min(i, request.size() - 1)], 1, MSG_NOSIGNAL);
            for (int t = 0; t < 20 && !done.load(); ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every slow client under way
    // A normal client, several times over while the slow ones go on.
    for (int round = 0; round < 3; ++round) {
        int fd = connect_to(run.port);
        ASSERT_TRUE(send_text(fd, GET_AIRCRAFT));
        std::string got = read_until(fd, 5, has_whole_answer);
        EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << round << ": " << got;
        close(fd);
    }
    done.store(true);
    dribble.join();
    // The slow ones were given a deadline, not kept: each is answered 408 or closed.
    for (int fd : slow) {
        std::string got = read_until(fd, 20, [](const std::string&) { return false; });
        EXPECT_TRUE(got.empty() || got.rfind("HTTP/1.1 408", 0) == 0) << got;
        close(fd);
    }
}

TEST(HttpServer, a_large_body_is_refused_before_it_is_sent) {
    PageRun run;
    ASSERT_TRUE(run.ok);
    int fd = connect_to(run.port);
    // Only the head: the answer must come without the 500 MB it announces.
    ASSERT_TRUE(send_text(fd, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 500000000\r\n\r\n"));
    std::string got = read_until(fd, 20, has_whole_answer);
    EXPECT_EQ(got.rfind("HTTP/1.1 413 ", 0), 0u) << got;
    EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
    close(fd);
    // A small one is read and the method refused; the server carries on.
    fd = connect_to(run.port);
    ASSERT_TRUE(send_text(fd, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"));
    got = read_until(fd, 20, has_whole_answer);
    EXPECT_EQ(got.rfind("HTTP/1.1 405 ", 0), 0u) << got;
    close(fd);
}

TEST(HttpServer, pipelined_requests_are_each_answered_in_turn) {
    PageRun run;
    ASSERT_TRUE(run.ok);
    int fd = connect_to(run.port);
    ASSERT_TRUE(send_text(fd, GET_AIRCRAFT + "GET /data/receiver.json HTTP/1.1\r\nHost: x\r\n\r\n" +
                                  "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    std::string got = read_until(fd, 20, [](const std::string&) { return false; });
    EXPECT_EQ(count_of(got, "HTTP/1.1 200 OK\r\n"), 2u) << got;
    EXPECT_NE(got.find("\"aircraft\""), std::string::npos) << got;
    EXPECT_NE(got.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << got;
    EXPECT_LT(got.find("\"aircraft\""), got.find("HTTP/1.1 404")) << got;
    close(fd);
    // A client that shuts its side once it has asked still gets its answer.
    fd = connect_to(run.port);
    ASSERT_TRUE(send_text(fd, GET_AIRCRAFT));
    shutdown(fd, SHUT_WR);
    got = read_until(fd, 20, [](const std::string&) { return false; });
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
    close(fd);
}

// The queue of connections the kernel holds for the listener (ss's Send-Q column).
TEST(HttpServer, the_listener_queues_at_least_128_connections) {
    PageRun run;
    ASSERT_TRUE(run.ok);
    std::string cmd = "ss -Hltn 'sport = :" + std::to_string(run.port) + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char state[32] = "";
    unsigned recv_q = 0, send_q = 0;
    int fields = std::fscanf(p, "%31s %u %u", state, &recv_q, &send_q);
    pclose(p);
    ASSERT_EQ(fields, 3);
    EXPECT_GE(send_q, 128u);
}

}  // namespace
