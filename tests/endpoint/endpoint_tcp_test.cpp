// The TCP client and server endpoints against loopback sockets made by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>

#include "endpoint/endpoint.h"
#include "endpoint/endpoint_backend.h"
#include "support/endpoint_test_support.h"
#include "support/loopback.h"

namespace {

using EndpointPtr = std::unique_ptr<Endpoint, EndpointCloser>;

// Accepts on listener while serving the endpoint, which makes the connection.
int accept_serving(Endpoint* ep, int listener) {
    // Stays -1 when serve_until gives up before a connection arrives, so callers must check the
    // result. The poll with a zero timeout keeps accept4 from blocking, which would stop the
    // serving that makes the endpoint connect.
    int fd = -1;
    serve_until(
        ep,
        [&] {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            return fd >= 0;
        },
        nullptr, 15);
    return fd;
}

// Serving the endpoint, reads from the peer until want bytes came.
std::string peer_reads(Endpoint* ep, int peer, size_t want) {
    std::string out;
    serve_until(
        ep,
        [&] {
            // MSG_DONTWAIT returns at once when nothing has come, so the endpoint gets served
            // between tries. One recv may bring more than want bytes; they are all kept, so a
            // caller's comparison also catches surplus output.
            char buf[4096];
            ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) out.append(buf, size_t(n));
            return out.size() >= want;
        },
        nullptr);
    return out;
}

// True once the peer's socket has ended: recv gives 0 after an orderly close, and an error such as
// a reset counts too. EAGAIN only means nothing has come yet. Data still waiting is consumed a
// byte per try.
bool peer_sees_end(Endpoint* ep, int peer) {
    return serve_until(
        ep,
        [&] {
            char c;
            ssize_t n = recv(peer, &c, 1, MSG_DONTWAIT);
            return n == 0 || (n < 0 && errno != EAGAIN);
        },
        nullptr);
}

std::string name_of(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

TEST(EndpointTcp, client_carries_bytes_both_ways_and_reconnects_after_a_drop) {
    StderrCapture err;
    int listener = loopback_listener();
    ASSERT_GE(listener, 0);
    uint16_t port = port_of(listener);
    std::string ep_name = "tcp:" + name_of(port);
    char why[256] = "";
    EndpointPtr ep(endpoint_open(ep_name.c_str(), 1, TEST_DEMO_SKY, why, sizeof why));
    ASSERT_NE(ep, nullptr) << why;
    Endpoint* e = ep.get();
    endpoint_port_active(e, true);

    // The kernel can complete the connection before the endpoint has noticed it, so the test goes
    // on to wait for the "connected to" message before it looks at the modem lines.
    int peer = accept_serving(e, listener);
    ASSERT_GE(peer, 0);
    std::string got;
    ASSERT_TRUE(serve_until(
        e, [&] { return err.count("connected to") == 1; }, &got));
    EXPECT_EQ(endpoint_modem_lines(e), 0xB0);  // CTS, DSR, DCD

    std::string feed = "*8D4840D6202CC371C32CE0576098;\n" + all_byte_values();
    write_all(peer, feed);
    ASSERT_TRUE(serve_until(
        e, [&] { return got.size() >= feed.size(); }, &got));
    EXPECT_EQ(got, feed);
    ASSERT_TRUE(endpoint_send(e, "sentence\r\n"));
    // Ten bytes: the eight letters of "sentence" plus CR and LF.
    EXPECT_EQ(peer_reads(e, peer, 10), "sentence\r\n");

    // Only the connection is closed. The listener stays open, so the endpoint's next attempt finds
    // somebody there.
    close(peer);
    ASSERT_TRUE(serve_until(
        e, [&] { return err.count(" lost") >= 1; }, &got));
    EXPECT_EQ(endpoint_modem_lines(e), 0);
    // With no connection a write still reports all 4 bytes as taken, and they are added to the
    // dropped count instead of being kept for the next peer.
    EXPECT_EQ(e->ops->write(e, reinterpret_cast<const uint8_t*>("gone"), 4), 4u);
    EXPECT_EQ(endpoint_dropped(e), 4u);

    peer = accept_serving(e, listener);
    ASSERT_GE(peer, 0);
    // The count rises only on a connection: the message about the loss says "connection to", which
    // does not contain "connected to".
    ASSERT_TRUE(serve_until(
        e, [&] { return err.count("connected to") == 2; }, &got));
    write_all(peer, "again");
    // got still holds the feed from the first connection. Clearing it after the write loses
    // nothing, since the endpoint is not served in between.
    got.clear();
    ASSERT_TRUE(serve_until(
        e, [&] { return got.size() >= 5; }, &got));
    EXPECT_EQ(got, "again");
    EXPECT_EQ(err.text(), "modes-console: COM1 connected to " + name_of(port) +
                              "\nmodes-console: COM1 connection to " + name_of(port) +
                              " lost, reconnecting\nmodes-console: COM1 connected to " +
                              name_of(port) + "\n");
    close(peer);
    close(listener);
}

TEST(EndpointTcp, client_with_nobody_listening_says_so_once_and_connects_when_one_appears) {
    StderrCapture err;
    int probe = loopback_listener();
    uint16_t port = port_of(probe);
    // Binding and closing again yields a port that was free a moment ago, so a connection to it is
    // refused. The same number is bound again below, once the refusal has been reported.
    close(probe);
    std::string ep_name = "tcp:" + name_of(port);
    char why[256] = "";
    EndpointPtr ep(endpoint_open(ep_name.c_str(), 2, TEST_DEMO_SKY, why, sizeof why));
    ASSERT_NE(ep, nullptr) << why;
    Endpoint* e = ep.get();
    ASSERT_TRUE(serve_until(
        e, [&] { return err.count("cannot connect") == 1; }, nullptr));
    EXPECT_EQ(err.text(), "modes-console: COM2 cannot connect to " + name_of(port) +
                              " (Connection refused), retrying\n");

    int listener = loopback_listener(port);
    ASSERT_GE(listener, 0);
    int peer = accept_serving(e, listener);
    ASSERT_GE(peer, 0);
    // endpoint_port_active is not called in this test, so the connection must come about without
    // the port having been opened.
    ASSERT_TRUE(serve_until(
        e, [&] { return err.count("connected to") == 1; }, nullptr));
    // Any later failed attempt that printed its own line would have raised this above 1.
    EXPECT_EQ(err.count("cannot connect"), 1);
    close(peer);
    close(listener);
}

// Serves the endpoint until its peer's socket has been read dry; returns what the reads
// gave (while the port is closed: the bytes to drop).
std::string serve_dry(Endpoint* e) {
    std::string got;
    short events = 0;
    // The descriptor is fetched once, so the connection has to stay up during the call. A poll
    // result of 0 says only that nothing is waiting now; callers therefore write their bytes
    // first.
    int fd = endpoint_wait_fd(e, &events);
    serve_until(
        e,
        [&] {
            pollfd p{fd, POLLIN, 0};
            return poll(&p, 1, 0) == 0;
        },
        &got);
    return got;
}

TEST(EndpointTcp, com1_holds_what_comes_before_its_first_opening_and_drops_it_after) {
    const std::string held = "before the driver opened the port";
    const std::string past_bound(100, 'x');
    // Fills up to the bound exactly: held is 33 characters, so the filler is START_HOLD_BYTES - 33
    // long and the two together are START_HOLD_BYTES. The subtraction is unsigned and needs a
    // bound of at least 33.
    std::string before(START_HOLD_BYTES - held.size(), 'h');
    before = held + before;
    struct Case {
        int com;
        std::string sent_before;
        std::string dropped_before;  // what the reads give while the port was never open
        std::string played_at_open;
    } cases[] = {
        {1, held, "", held},
        {1, before + past_bound, past_bound, before},
        {2, held, "", ""},  // COM2's bytes are flow control, of their moment
    };
    for (const Case& c : cases) {
        StderrCapture err;
        int listener = loopback_listener();
        std::string ep_name = "tcp:" + name_of(port_of(listener));
        char why[256] = "";
        EndpointPtr ep(endpoint_open(ep_name.c_str(), c.com, TEST_DEMO_SKY, why, sizeof why));
        ASSERT_NE(ep, nullptr) << why;
        Endpoint* e = ep.get();
        int peer = accept_serving(e, listener);
        ASSERT_GE(peer, 0);
        write_all(peer, c.sent_before);
        EXPECT_EQ(serve_dry(e), c.dropped_before) << "COM" << c.com;
        endpoint_port_active(e, true);
        write_all(peer, "open");
        std::string got;
        // Held bytes must come ahead of those sent after the opening. For COM2 want is just
        // "open", so a replay of the earlier bytes would show up as a mismatch.
        std::string want = c.played_at_open + "open";
        ASSERT_TRUE(serve_until(
            e, [&] { return got.size() >= want.size(); }, &got));
        EXPECT_EQ(got, want) << "COM" << c.com;
        // Closed after its first opening, the line drops what comes, as a real one does.
        endpoint_port_active(e, false);
        write_all(peer, "while closed");
        // Reads the bytes out of the socket while the port is closed. Left there, they would be
        // read after the reopening and arrive ahead of "again".
        serve_dry(e);
        endpoint_port_active(e, true);
        write_all(peer, "again");
        got.clear();
        ASSERT_TRUE(serve_until(
            e, [&] { return got.size() >= 5; }, &got));
        EXPECT_EQ(got, "again") << "COM" << c.com;
        close(peer);
        close(listener);
    }
}

struct OpenListen {
    EndpointPtr ep;
    uint16_t port = 0;
};

// Opens a listening endpoint and learns its port from the message it prints, as the caller may ask
// for port 0 and let the system choose. The capture must already be running. The port stays 0
// unless the captured text is exactly that one line.
OpenListen open_listen(StderrCapture& err, const char* ep_name) {
    char why[256] = "";
    OpenListen l;
    l.ep.reset(endpoint_open(ep_name, 1, TEST_DEMO_SKY, why, sizeof why));
    std::smatch m;
    // The match results point into this string, so it has to be a named variable that outlives
    // them.
    std::string text = err.text();
    std::regex line("modes-console: COM1 listening on 127\\.0\\.0\\.1:([0-9]+)\n");
    if (std::regex_match(text, m, line)) l.port = uint16_t(std::stoi(m[1]));
    return l;
}

TEST(EndpointListen, serves_one_client_at_a_time_and_refuses_a_second) {
    StderrCapture err;
    OpenListen l = open_listen(err, "listen:0");
    ASSERT_NE(l.ep, nullptr);
    ASSERT_NE(l.port, 0) << err.text();
    Endpoint* e = l.ep.get();
    endpoint_port_active(e, true);
    EXPECT_EQ(endpoint_modem_lines(e), 0);
    EXPECT_EQ(e->ops->write(e, reinterpret_cast<const uint8_t*>("nobody"), 6), 6u);
    EXPECT_EQ(endpoint_dropped(e), 6u);

    int first = connect_to(l.port);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(serve_until(
        e, [&] { return err.count("connected") == 1; }, nullptr));
    EXPECT_EQ(endpoint_modem_lines(e), 0xB0);
    write_all(first, "*5D4840D6;\n");
    std::string got;
    ASSERT_TRUE(serve_until(
        e, [&] { return got.size() >= 11; }, &got));
    EXPECT_EQ(got, "*5D4840D6;\n");
    ASSERT_TRUE(endpoint_send(e, "reply"));
    EXPECT_EQ(peer_reads(e, first, 5), "reply");

    int second = connect_to(l.port);
    // Connecting succeeds even for a client to be refused, because the kernel completes the
    // handshake for a listening socket. The refusal shows only when the endpoint closes the
    // connection.
    ASSERT_GE(second, 0);
    EXPECT_TRUE(peer_sees_end(e, second));
    EXPECT_EQ(err.count("refused client"), 1);
    write_all(first, "still");
    got.clear();
    ASSERT_TRUE(serve_until(
        e, [&] { return got.size() >= 5; }, &got));
    EXPECT_EQ(got, "still");
    close(second);

    close(first);
    ASSERT_TRUE(serve_until(
        e, [&] { return err.count("disconnected") == 1; }, nullptr));
    int third = connect_to(l.port);
    ASSERT_GE(third, 0);
    // The leading space matters: "disconnected" contains "connected" too, and without the space
    // the first client's two messages would already make 2.
    ASSERT_TRUE(serve_until(
        e, [&] { return err.count(" connected") == 2; }, nullptr));
    write_all(third, "third");
    got.clear();
    ASSERT_TRUE(serve_until(
        e, [&] { return got.size() >= 5; }, &got));
    EXPECT_EQ(got, "third");
    close(third);

    // Client ports are chosen by the system, hence the patterns. regex_match must cover the whole
    // text, so an extra, missing or reordered line fails.
    std::regex lines(
        "modes-console: COM1 listening on 127\\.0\\.0\\.1:[0-9]+\n"
        "modes-console: COM1 client 127\\.0\\.0\\.1:[0-9]+ connected\n"
        "modes-console: COM1 refused client 127\\.0\\.0\\.1:[0-9]+ \\(one client at a time\\)\n"
        "modes-console: COM1 client 127\\.0\\.0\\.1:[0-9]+ disconnected\n"
        "modes-console: COM1 client 127\\.0\\.0\\.1:[0-9]+ connected\n");
    EXPECT_TRUE(std::regex_match(err.text(), lines)) << err.text();
}

TEST(EndpointListen, a_port_already_taken_cannot_be_opened) {
    int taken = loopback_listener();
    std::string ep_name = "listen:127.0.0.1:" + std::to_string(port_of(taken));
    char why[256] = "";
    StderrCapture err;
    // The listener in taken is still open, so the bind fails. The reason goes to the caller's
    // buffer only, and nothing is printed.
    EndpointPtr ep(endpoint_open(ep_name.c_str(), 2, TEST_DEMO_SKY, why, sizeof why));
    EXPECT_EQ(ep, nullptr);
    EXPECT_EQ(std::string(why), ep_name + ": cannot listen on 127.0.0.1:" +
                                    std::to_string(port_of(taken)) + ": Address already in use");
    EXPECT_EQ(err.text(), "");
    close(taken);
}

}  // namespace
