// The pty endpoint against a real pseudo-terminal, with the test as the program that
// opens the slave side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>

#include "endpoint/endpoint.h"
#include "support/endpoint_test_support.h"

namespace {

using EndpointPtr = std::unique_ptr<Endpoint, EndpointCloser>;

// The endpoint with what it printed at opening. The path is cut out of that text and stays empty
// if the text does not have the expected form.
struct OpenPty {
    EndpointPtr ep;
    std::string path;
    std::string announced;
};

// The slave path is known only from standard error, so the capture has to be in place before the
// open.
OpenPty open_pty(int com) {
    StderrCapture err;
    char why[256] = "";
    OpenPty p;
    p.ep.reset(endpoint_open("pty", com, TEST_DEMO_SKY, why, sizeof why));
    p.announced = err.text();
    std::smatch m;
    // The whole text has to match, so any further output leaves the path empty and the test fails
    // when it uses it.
    std::regex line("modes-console: COM[12] pty (/dev/pts/[0-9]+)\n");
    if (std::regex_match(p.announced, m, line)) p.path = m[1];
    return p;
}

// O_NOCTTY keeps the slave from becoming the controlling terminal of the test process. The caller
// closes the descriptor.
int open_peer(const std::string& path) {
    return open(path.c_str(), O_RDWR | O_NOCTTY);
}

TEST(EndpointPty, announces_its_port_and_slave_path_on_a_line_of_its_own) {
    OpenPty p = open_pty(2);
    ASSERT_NE(p.ep, nullptr);
    EXPECT_EQ(p.announced, "modes-console: COM2 pty " + p.path + "\n");
    EXPECT_EQ(access(p.path.c_str(), R_OK | W_OK), 0) << p.path;
}

TEST(EndpointPty, bytes_pass_both_ways_unchanged_without_echo) {
    OpenPty p = open_pty(1);
    ASSERT_NE(p.ep, nullptr);
    Endpoint* ep = p.ep.get();
    endpoint_port_active(ep, true);
    // The peer changes no terminal settings, so the bytes pass unchanged only if the endpoint has
    // already turned off echo, line editing and signal characters on the pty.
    int peer = open_peer(p.path);
    ASSERT_GE(peer, 0);

    // Every byte value, CR, LF, ^C, ^S, ^Q and DEL among them: nothing mapped, nothing
    // taken as a signal or flow control.
    std::string from_peer = all_byte_values() + "\r\n*8D4840D6202CC371C32CE0576098;\r\n";
    write_all(peer, from_peer);
    std::string got;
    ASSERT_TRUE(serve_until(
        ep, [&] { return got.size() >= from_peer.size(); }, &got));
    EXPECT_EQ(got, from_peer);

    // Had the peer's bytes been echoed, the peer would read them before these.
    std::string to_peer = "$GPS,1,2\r\n" + all_byte_values();
    ASSERT_TRUE(endpoint_send(ep, to_peer));
    EXPECT_EQ(read_exactly(peer, to_peer.size()), to_peer);

    // Had ours been echoed back to us, they would come before the peer's marker.
    write_all(peer, "MARK");
    // Emptied so that anything echoed from the send above would stand in front of the marker.
    got.clear();
    ASSERT_TRUE(serve_until(
        ep, [&] { return got.size() >= 4; }, &got));
    EXPECT_EQ(got, "MARK");
    close(peer);
    EXPECT_EQ(endpoint_dropped(ep), 0u);
}

TEST(EndpointPty, a_peer_closing_its_side_is_reported_once_and_leaves_the_line_quiet_and_usable) {
    StderrCapture err;
    OpenPty p = open_pty(1);
    ASSERT_NE(p.ep, nullptr);
    Endpoint* ep = p.ep.get();
    endpoint_port_active(ep, true);
    int peer = open_peer(p.path);
    ASSERT_GE(peer, 0);
    // One byte is carried first, so that the close comes from a peer the endpoint has already
    // heard.
    write_all(peer, "x");
    std::string got;
    ASSERT_TRUE(serve_until(
        ep, [&] { return !got.empty(); }, &got));
    close(peer);
    // The close is news once: the watch wakes the machine, the read takes it.
    {
        short events = 0;
        int fd = endpoint_wait_fd(ep, &events);
        ASSERT_TRUE(wait_ready(fd, events));
        uint8_t buf[16];
        // The close reads as no data, not as an error; the news of it goes to standard error.
        EXPECT_EQ(ep->ops->read(ep, buf, sizeof buf, test_now_ns()), 0u);
    }
    std::string closed = "COM1 pty " + p.path + " closed by its peer\n";
    EXPECT_NE(err.text().find(closed), std::string::npos) << err.text();

    // With the slave closed, a Linux pty master keeps reporting a hangup to poll, which would wake
    // the machine without end. The descriptor given here must stay quiet, and the read in each
    // turn must not bring the report back.
    for (int turn = 0; turn < 3; ++turn) {
        short events = 0;
        int fd = endpoint_wait_fd(ep, &events);
        ASSERT_GE(fd, 0);
        pollfd pf{fd, events, 0};
        EXPECT_EQ(poll(&pf, 1, 0), 0) << "revents " << pf.revents;
        uint8_t buf[16];
        EXPECT_EQ(ep->ops->read(ep, buf, sizeof buf, test_now_ns()), 0u);
    }

    // The same path is opened again, so the endpoint has to keep its pty and notice the new peer
    // on its own.
    int again = open_peer(p.path);
    ASSERT_GE(again, 0);
    write_all(again, "back");
    got.clear();
    ASSERT_TRUE(serve_until(
        ep, [&] { return got.size() >= 4; }, &got));
    EXPECT_EQ(got, "back");
    close(again);
    auto reports = [&] {
        std::string text = err.text();
        int n = 0;
        for (size_t at = text.find(closed); at != std::string::npos; at = text.find(closed, at + 1))
            ++n;
        return n;
    };
    // The result is not checked because the count below decides. It must be exactly 2, one for
    // each peer that closed.
    serve_until(
        ep, [&] { return reports() >= 2; }, &got);
    EXPECT_EQ(reports(), 2) << "each peer's close is reported once:\n" << err.text();
}

TEST(EndpointPty, bytes_sent_while_the_port_is_closed_are_lost) {
    OpenPty p = open_pty(1);
    ASSERT_NE(p.ep, nullptr);
    Endpoint* ep = p.ep.get();
    int peer = open_peer(p.path);
    ASSERT_GE(peer, 0);
    write_all(peer, "stale");
    short events = 0;
    int fd = endpoint_wait_fd(ep, &events);
    // Makes sure that the bytes have arrived, or the wait below could end at once on a line that
    // was still empty.
    ASSERT_TRUE(wait_ready(fd, POLLIN));
    std::string got;
    ASSERT_TRUE(serve_until(
        ep,
        [&] {
            // Nothing left to read means the endpoint has taken the bytes while serving; got
            // staying empty shows that it threw them away.
            pollfd pf{fd, POLLIN, 0};
            return poll(&pf, 1, 0) == 0;
        },
        &got));
    EXPECT_EQ(got, "");

    endpoint_port_active(ep, true);
    write_all(peer, "fresh");
    ASSERT_TRUE(serve_until(
        ep, [&] { return got.size() >= 5; }, &got));
    EXPECT_EQ(got, "fresh");
    close(peer);
}

TEST(EndpointPty, with_nobody_reading_a_full_buffer_holds_the_line_until_a_peer_reads) {
    OpenPty p = open_pty(2);
    ASSERT_NE(p.ep, nullptr);
    Endpoint* ep = p.ep.get();
    std::string block(1024, 'z');
    size_t sent = 0;
    // Not 0, so that the loop is entered; afterwards a 0 means that the line is full.
    size_t taken = 1;
    // The limit of 64 MiB ends the loop for an endpoint that takes everything, and the assertion
    // after it then fails because taken is not 0.
    while (taken != 0 && sent < (64u << 20)) {
        taken = ep->ops->write(ep, reinterpret_cast<const uint8_t*>(block.data()), block.size());
        // A write may take only part of a block, so the sum of what was taken is what the peer
        // must find later.
        sent += taken;
    }
    ASSERT_EQ(taken, 0u) << "the kernel took " << sent << " bytes without a reader";
    short events = 0;
    int fd = endpoint_wait_fd(ep, &events);
    pollfd pf{fd, events, 0};
    EXPECT_EQ(poll(&pf, 1, 0), 0) << "a full line with nobody reading must not wake the machine";

    int peer = open_peer(p.path);
    ASSERT_GE(peer, 0);
    // Each byte reported as taken reaches a peer that came only afterwards; this reading also
    // makes the room that the next write needs.
    EXPECT_EQ(read_exactly(peer, sent), std::string(sent, 'z'));
    // Asked again, because what to wait for can change now that a peer is there.
    fd = endpoint_wait_fd(ep, &events);
    ASSERT_TRUE(wait_ready(fd, events));
    EXPECT_GT(ep->ops->write(ep, reinterpret_cast<const uint8_t*>("ok"), 2), 0u);
    // Bytes refused by a full line are not dropped: the write reports how many it took, and the
    // rest stays with the sender.
    EXPECT_EQ(endpoint_dropped(ep), 0u);
    close(peer);
}

}  // namespace
