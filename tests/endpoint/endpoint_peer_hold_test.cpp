// A hold by XOFF ends with the far end that sent it: on a pty, a TCP client and a TCP
// server line, a new peer after one whose last flow-control byte was XOFF reaches the
// port first as an XON, said once on standard error; after any other last byte the new
// peer's bytes come as they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "endpoint/endpoint.h"
#include "support/endpoint_test_support.h"
#include "support/live_session.h"
#include "support/loopback.h"

namespace {

using EndpointPtr = std::unique_ptr<Endpoint, EndpointCloser>;

const char* const RELEASED = "COM2 new peer: hold by XOFF released\n";

// A line of one kind, and how the test brings its successive far ends.
struct PeerLine {
    EndpointPtr ep;
    int listener = -1;  // tcp: the server the endpoint connects to
    std::string path;   // pty: the slave
    uint16_t port = 0;  // listen: where the endpoint listens
    std::string gone;   // what standard error says when a peer has gone
    // A new far end, its descriptor; what the port gets meanwhile is appended to *got.
    std::function<int(PeerLine&, std::string* got)> new_peer;
    ~PeerLine() {
        ep.reset();
        if (listener >= 0) close(listener);
    }
};

std::string match(const std::string& text, const char* pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

void open_line(const std::string& kind, PeerLine* line, const StderrCapture& err) {
    char why[256] = "";
    if (kind == "pty") {
        line->ep.reset(endpoint_open("pty", 2, TEST_DEMO_SKY, why, sizeof why));
        line->path = match(err.text(), "COM2 pty (/dev/pts/[0-9]+)");
        line->gone = "closed by its peer";
        line->new_peer = [](PeerLine& l, std::string*) { return open_pty_peer(l.path); };
    } else if (kind == "listen") {
        line->ep.reset(endpoint_open("listen:0", 2, TEST_DEMO_SKY, why, sizeof why));
        line->port = uint16_t(std::stoi(match(err.text(), "listening on 127.0.0.1:([0-9]+)")));
        line->gone = "disconnected";
        line->new_peer = [](PeerLine& l, std::string*) { return connect_to(l.port); };
    } else {
        line->listener = loopback_listener();
        std::string name = "tcp:127.0.0.1:" + std::to_string(port_of(line->listener));
        line->ep.reset(endpoint_open(name.c_str(), 2, TEST_DEMO_SKY, why, sizeof why));
        line->gone = "lost, reconnecting";
        line->new_peer = [](PeerLine& l, std::string* got) {
            int fd = -1;
            serve_until(
                l.ep.get(),
                [&] {
                    pollfd p{l.listener, POLLIN, 0};
                    if (poll(&p, 1, 0) == 1)
                        fd = accept4(l.listener, nullptr, nullptr, SOCK_CLOEXEC);
                    return fd >= 0;
                },
                got, 15);
            return fd;
        };
    }
    ASSERT_NE(line->ep, nullptr) << why;
}

class PeerHoldOn : public ::testing::TestWithParam<std::string> {};

TEST_P(PeerHoldOn, a_new_peer_after_an_xoff_reaches_the_port_first_as_an_xon) {
    const struct {
        const char* first_peer_sends;
        bool released;
    } cases[] = {
        {"\x13", true},
        {"data\x11 more\x13", true},
        {"\x13\x11", false},
        {"no flow bytes", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.first_peer_sends)));
        StderrCapture err;
        PeerLine line;
        open_line(GetParam(), &line, err);
        ASSERT_NE(line.ep, nullptr);
        Endpoint* ep = line.ep.get();
        endpoint_port_active(ep, true);
        std::string got;
        auto served_until = [&](const std::string& ending) {
            return serve_until(
                ep,
                [&] {
                    return got.size() >= ending.size() &&
                           got.compare(got.size() - ending.size(), ending.size(), ending) == 0;
                },
                &got, 15);
        };
        auto leaves = [&](int fd) {
            int before = err.count(line.gone);
            close(fd);
            return serve_until(
                ep, [&] { return err.count(line.gone) > before; }, &got, 15);
        };

        int a = line.new_peer(line, &got);
        ASSERT_GE(a, 0);
        const std::string first = c.first_peer_sends;
        write_all(a, first);
        ASSERT_TRUE(served_until(first)) << got;
        ASSERT_TRUE(leaves(a)) << err.text();

        int b = line.new_peer(line, &got);
        ASSERT_GE(b, 0);
        write_all(b, "B");
        ASSERT_TRUE(served_until("B")) << got;
        EXPECT_EQ(got, first + (c.released ? "\x11" : "") + "B");
        EXPECT_EQ(err.count(RELEASED), c.released ? 1 : 0) << err.text();

        // Released once: the peer after that one finds no hold to release.
        ASSERT_TRUE(leaves(b)) << err.text();
        int next = line.new_peer(line, &got);
        ASSERT_GE(next, 0);
        write_all(next, "C");
        ASSERT_TRUE(served_until("C")) << got;
        EXPECT_EQ(got, first + (c.released ? "\x11" : "") + "BC");
        EXPECT_EQ(err.count(RELEASED), c.released ? 1 : 0) << err.text();
        close(next);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, PeerHoldOn, ::testing::Values("pty", "listen", "tcp"));

// COM1 runs without flow control: its bytes are the receiver's, passed as they come.
TEST(PeerHold, com1_gets_no_xon_of_the_lines_making) {
    StderrCapture err;
    EndpointPtr ep;
    char why[256] = "";
    ep.reset(endpoint_open("listen:0", 1, TEST_DEMO_SKY, why, sizeof why));
    ASSERT_NE(ep, nullptr) << why;
    uint16_t port = uint16_t(std::stoi(match(err.text(), "listening on 127.0.0.1:([0-9]+)")));
    endpoint_port_active(ep.get(), true);
    std::string got;
    int a = connect_to(port);
    write_all(a, "\x13");
    ASSERT_TRUE(serve_until(
        ep.get(), [&] { return got == "\x13"; }, &got));
    close(a);
    ASSERT_TRUE(serve_until(
        ep.get(), [&] { return err.count("disconnected") == 1; }, &got));
    int b = connect_to(port);
    write_all(b, "B");
    ASSERT_TRUE(serve_until(
        ep.get(), [&] { return got.size() >= 2; }, &got));
    EXPECT_EQ(got,
              "\x13"
              "B");
    EXPECT_EQ(err.count("hold by XOFF released"), 0);
    close(b);
}

TEST(PeerHold, a_port_opened_again_starts_without_a_hold_to_release) {
    StderrCapture err;
    PeerLine line;
    open_line("listen", &line, err);
    ASSERT_NE(line.ep, nullptr);
    Endpoint* ep = line.ep.get();
    endpoint_port_active(ep, true);
    std::string got;
    int a = line.new_peer(line, &got);
    write_all(a, "\x13");
    ASSERT_TRUE(serve_until(
        ep, [&] { return got == "\x13"; }, &got));
    // The driver's reopening ends the hold; the next peer's bytes come as they are.
    endpoint_port_active(ep, false);
    endpoint_port_active(ep, true);
    close(a);
    ASSERT_TRUE(serve_until(
        ep, [&] { return err.count("disconnected") == 1; }, &got));
    int b = line.new_peer(line, &got);
    write_all(b, "B");
    ASSERT_TRUE(serve_until(
        ep, [&] { return got.size() >= 2; }, &got));
    EXPECT_EQ(got,
              "\x13"
              "B");
    EXPECT_EQ(err.count(RELEASED), 0);
    close(b);
}

}  // namespace
