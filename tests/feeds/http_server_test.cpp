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

// A normal client, three times over, each answered within 5 s.
void expect_answered_in_time(uint16_t port) {
    for (int round = 0; round < 3; ++round) {
        int fd = connect_to(port);
        ASSERT_TRUE(send_text(fd, GET_AIRCRAFT));
        std::string got = read_until(fd, 5, has_whole_answer);
        EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << round << ": " << got;
        close(fd);
    }
}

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
    // While the slow ones go on.
    expect_answered_in_time(run.port);
    done.store(true);
    dribble.join();
    // The slow ones were given a deadline, not kept: each is answered 408 or closed.
    for (int fd : slow) {
        std::string got = read_until(fd, 20, [](const std::string&) { return false; });
        EXPECT_TRUE(got.empty() || got.rfind("HTTP/1.1 408", 0) == 0) << got;
        close(fd);
    }
}

// A client with a small receive buffer, so that what it leaves unread stays in the
// server.
int connect_small(uint16_t port) {
    return connect_to(port, 4096);
}

TEST(HttpServer, clients_that_ask_much_and_never_read_do_not_hold_up_the_page) {
    PageRun run;
    ASSERT_TRUE(run.ok);
    // Each asks for the largest document 30 times over (12 MB) and reads none of it: the
    // server answers no further than 1 MiB ahead of what they take, and serves the others.
    constexpr size_t ASKED = 30;
    std::string many;
    for (size_t i = 0; i < ASKED; ++i) many += "GET /leaflet.js HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<int> greedy;
    for (int i = 0; i < 8; ++i) {
        int fd = connect_small(run.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_text(fd, many));
        greedy.push_back(fd);
    }
    expect_answered_in_time(run.port);
    // One that reads at last gets every answer, in turn (counted as they come).
    const std::string status = "HTTP/1.1 200 OK\r\n";
    size_t answers = 0, scanned = 0, last = 0;
    std::string got = read_until(greedy[0], 60, [&](const std::string& g) {
        for (size_t at = g.find(status, scanned); at != std::string::npos;
             at = g.find(status, at + 1)) {
            ++answers;
            last = at;
        }
        scanned = g.size() < status.size() ? 0 : g.size() - status.size() + 1;
        return answers == ASKED && has_whole_answer(g.substr(last));
    });
    EXPECT_EQ(answers, ASKED);
    for (int fd : greedy) close(fd);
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

// What a request gets when the client has said all it will: the one answer, then the
// close.
std::string answer_to(uint16_t port, const std::string& request) {
    int fd = connect_to(port);
    send_text(fd, request);
    shutdown(fd, SHUT_WR);
    std::string got = read_until(fd, 20, [](const std::string&) { return false; });
    close(fd);
    return got;
}

TEST(HttpServer, a_malformed_oversized_or_outside_request_gets_one_4xx_answer_and_nothing_else) {
    PageRun run;
    ASSERT_TRUE(run.ok);
    struct Case {
        std::string request;
        const char* status;  // expected: the answer's status line
    } cases[] = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET / FOO/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET http://x/ HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET /" + std::string(20000, 'a'), "HTTP/1.1 431 Request Header Fields Too Large"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required"},
        {"DELETE / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET /../../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /data/../../feeds/feeds.cpp HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /index.html/.. HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET //etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {std::string("GET /\0 HTTP/1.1\r\n\r\n", 20), "HTTP/1.1 404 Not Found"},
    };
    for (const Case& c : cases) {
        std::string shown = c.request.substr(0, 60);
        std::string got = answer_to(run.port, c.request);
        EXPECT_EQ(got.substr(0, got.find("\r\n")), c.status) << shown << "\n" << got;
        ASSERT_TRUE(has_whole_answer(got)) << shown << "\n" << got;
        size_t body = got.find("\r\n\r\n") + 4;
        size_t length = std::stoul(got.substr(got.find("Content-Length: ") + 16));
        EXPECT_EQ(got.size(), body + length) << shown << ": more than the one answer\n" << got;
        EXPECT_EQ(got.substr(body), std::string(c.status).substr(9) + "\n") << shown;
    }
    // The server is none the worse for them.
    EXPECT_EQ(answer_to(run.port, GET_AIRCRAFT).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

// The value of a header of an answer ("" when absent).
std::string header_of(const std::string& answer, const std::string& name) {
    size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "";
    at += name.size() + 4;
    return answer.substr(at, answer.find("\r\n", at) - at);
}

TEST(HttpServer, a_client_holding_the_tagged_document_is_answered_304_on_the_same_connection) {
    PageRun run;
    ASSERT_TRUE(run.ok);
    int fd = connect_to(run.port);
    struct Step {
        const char* path;
        bool gzip;
        int tag_of_step;  // If-None-Match: the ETag an earlier step got (-1: none)
        const char* status;
    } steps[] = {
        {"/page.js", false, -1, "HTTP/1.1 200 OK"},
        {"/page.js", false, 0, "HTTP/1.1 304 Not Modified"},
        {"/page.js", true, 0, "HTTP/1.1 200 OK"},  // another encoding, another tag
        {"/page.js", true, 2, "HTTP/1.1 304 Not Modified"},
        {"/data/receiver.json", false, 0, "HTTP/1.1 200 OK"},
        {"/data/receiver.json", false, 4, "HTTP/1.1 304 Not Modified"},
        {"/leaflet.css", false, -1, "HTTP/1.1 200 OK"},
    };
    std::vector<std::string> tags;
    for (const Step& s : steps) {
        std::string request = std::string("GET ") + s.path + " HTTP/1.1\r\nHost: x\r\n";
        if (s.gzip) request += "Accept-Encoding: gzip\r\n";
        if (s.tag_of_step >= 0)
            request +=
                "If-None-Match: W/\"x\", " + tags[static_cast<size_t>(s.tag_of_step)] + "\r\n";
        ASSERT_TRUE(send_text(fd, request + "\r\n"));
        std::string got = read_until(fd, 20, [](const std::string& g) {
            return g.rfind("HTTP/1.1 304", 0) == 0 ? g.find("\r\n\r\n") != std::string::npos
                                                   : has_whole_answer(g);
        });
        std::string at = std::string(s.path) + " step " + std::to_string(tags.size());
        EXPECT_EQ(got.substr(0, got.find("\r\n")), s.status) << at << "\n" << got;
        std::string tag = header_of(got, "ETag");
        EXPECT_EQ(tag.front(), '"') << at << "\n" << got;
        if (s.tag_of_step >= 0 && std::string(s.status).find("304") != std::string::npos) {
            EXPECT_EQ(tag, tags[static_cast<size_t>(s.tag_of_step)]) << at;
            EXPECT_EQ(got.size(), got.find("\r\n\r\n") + 4) << at << ": a 304 has no body";
        } else if (s.tag_of_step >= 0) {
            EXPECT_NE(tag, tags[static_cast<size_t>(s.tag_of_step)]) << at;
        }
        tags.push_back(tag);
    }
    close(fd);
}

}  // namespace
