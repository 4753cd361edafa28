// Outbound connections against real loopback servers: records arrive, a far end that
// goes away and comes back is connected again, one that stops reading is dropped.
#include "feeds/tcp_push.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "feeds/feeds.h"
#include "support/beast_reader.h"
#include "support/hex_bytes.h"
#include "support/loopback.h"
#include "support/run_binary.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls done every 5 ms until it holds or the time is up. The feeds work while the test goes on,
// so their counters have to be waited for rather than read once.
bool wait_for(const std::function<bool()>& done, double seconds = 30) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, for a condition that came true during the final sleep.
    return done();
}

// Returns once at least want bytes have come, possibly with more, since a recv takes whatever is
// there. The result is shorter than want if the far side closes, recv fails or 20 seconds pass, so
// callers check the size.
std::string read_bytes(int fd, size_t want) {
    std::string got;
    auto end = Clock::now() + std::chrono::seconds(20);
    char buf[65536];
    while (got.size() < want && Clock::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        // The short timeout brings the loop back to its deadline check even when nothing arrives.
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// A block of count accepted copies of one frame, clocked from clock0 on, signal 0x1A.
struct Block {
    // Parallel to results: index i in both describes the same frame, and offer passes one count
    // for the two.
    std::vector<SkyInputFrame> frames;
    std::vector<SkyFrameResult> results;
};

Block block_of(const char* hex, size_t count, uint64_t clock0) {
    Block b;
    std::vector<uint8_t> bytes = hex_bytes(hex);
    for (size_t i = 0; i < count; ++i) {
        SkyInputFrame in{};
        std::memcpy(in.bytes, bytes.data(), bytes.size());
        in.len = static_cast<uint8_t>(bytes.size());
        // One tick more per frame, so a lost, repeated or reordered record shows up in the clocks.
        in.clock12 = clock0 + i;
        in.signal = 0x1A;
        b.frames.push_back(in);
        SkyFrameResult r;
        std::memset(&r, 0, sizeof r);
        r.accepted = true;
        std::memcpy(r.bytes, bytes.data(), bytes.size());
        r.fields.len = in.len;
        // The downlink format is the top five bits of the first byte: 0x8D >> 3 is 17.
        r.fields.df = static_cast<uint8_t>(bytes[0] >> 3);
        r.aircraft.last_seen = -1;
        b.results.push_back(r);
    }
    return b;
}

void offer(const Block& b) {
    feeds_offer_block(b.frames.data(), b.results.data(), b.frames.size());
}

// Beast records from fd until count have come.
std::vector<BeastRecord> read_records(int fd, size_t count) {
    // Kept across the reads, because read_bytes can return in the middle of a record.
    BeastReader reader;
    std::vector<BeastRecord> got;
    auto end = Clock::now() + std::chrono::seconds(20);
    while (got.size() < count && Clock::now() < end) beast_read(&reader, read_bytes(fd, 1), &got);
    EXPECT_EQ(reader.bad, 0u);
    return got;
}

// Standard error into a file for the scope, so what the feeds say can be checked.
struct CapturedStderr {
    // Must stay declared before path, whose initializer uses it.
    TempDir dir;
    std::string path = dir.file("stderr");
    int saved = -1;
    FILE* file = nullptr;
    CapturedStderr() {
        fflush(stderr);
        // A second descriptor for the real standard error, from which the destructor puts it back.
        saved = dup(STDERR_FILENO);
        file = fopen(path.c_str(), "w");
        dup2(fileno(file), STDERR_FILENO);
    }
    std::string said() {
        fflush(stderr);
        return read_file(path);
    }
    ~CapturedStderr() {
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        fclose(file);
    }
};

// A 14-byte frame without any 0x1A, so its own bytes need no doubling in a Beast record.
const char* const FRAME = "8D4840D6202CC371C32CE0576098";

TEST(TcpPush, a_far_end_that_goes_away_is_connected_again_and_gets_the_frames_after) {
    CapturedStderr err;
    int listener = loopback_listener();
    ASSERT_GE(listener, 0);
    // Remembered so that the listener can be opened again on the same port, where the push keeps
    // trying.
    uint16_t port = port_of(listener);
    FeedsConfig c;
    ASSERT_TRUE(feeds_parse_push(("127.0.0.1:" + std::to_string(port)).c_str(), FeedFormat::beast,
                                 &c.push.emplace_back()));
    c.program = "modes-station";
    ASSERT_TRUE(feeds_start(c));
    ASSERT_TRUE(feeds_running());

    int far = accept_within(listener, 20);
    ASSERT_GE(far, 0);
    // The kernel can complete the connection before the feeds have counted it. Frames offered
    // before then could be dropped instead of sent, as the second half of the test relies on.
    ASSERT_TRUE(wait_for([] { return feeds_stats().push_connected == 1; }));
    // The clock's first byte and the signal are both 0x1A, so the records read back also exercise
    // the doubling.
    offer(block_of(FRAME, 10, 0x1A0000000000ull));
    std::vector<BeastRecord> got = read_records(far, 10);
    ASSERT_EQ(got.size(), 10u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(bytes_hex(got[i].frame.data(), got[i].frame.size()), FRAME);
        EXPECT_EQ(got[i].clock12, 0x1A0000000000ull + i);
        EXPECT_EQ(got[i].signal, 0x1A);
    }

    // The far end goes away; what is made meanwhile is counted, not kept.
    close(far);
    // The listener goes too; otherwise the next attempt would succeed and no refused connection
    // would be seen.
    close(listener);
    ASSERT_TRUE(wait_for([] { return feeds_stats().push_connected == 0; }));
    offer(block_of(FRAME, 5, 0));
    // 23 is a record's size before doubling: 0x1A, type, 6 clock bytes, signal and 14 frame bytes.
    // The signal 0x1A is doubled, making 24, so 115 is a lower bound for the five.
    ASSERT_TRUE(wait_for([] { return feeds_stats().push_bytes_dropped >= 5 * 23; }));
    // A connect that finds nobody, then the pause doubled.
    ASSERT_TRUE(wait_for([] { return feeds_stats().push_failures == 1; }));

    listener = loopback_listener(port);
    ASSERT_GE(listener, 0);
    far = accept_within(listener, 40);
    ASSERT_GE(far, 0);
    ASSERT_TRUE(wait_for([] { return feeds_stats().push_reconnects == 1; }));
    ASSERT_TRUE(wait_for([] { return feeds_stats().push_connected == 1; }));
    offer(block_of(FRAME, 3, 0x500));
    got = read_records(far, 3);
    ASSERT_EQ(got.size(), 3u);
    // The first clock is 0x500, not 0 to 4: the five frames made while nobody was connected are
    // not sent later.
    EXPECT_EQ(got[0].clock12, 0x500u);
    EXPECT_EQ(got[2].clock12, 0x502u);

    FeedsStats s = feeds_stats();
    EXPECT_EQ(s.push_connects, 2u);
    // A close by the far end does not count here; push_dropped is for a far end that does not keep
    // up, as in the next test.
    EXPECT_EQ(s.push_dropped, 0u);
    feeds_stop();
    close(far);
    close(listener);
    std::string said = err.said();
    const std::string name = "modes-station: Beast push to 127.0.0.1:" + std::to_string(port);
    EXPECT_NE(said.find(name + ": connected\n"), std::string::npos) << said;
    // Zero bytes at this moment, since the ten records had been delivered; the five lost frames
    // were offered after this message's event.
    EXPECT_NE(
        said.find(name + ": closed by the far end, 0 bytes dropped, connecting again in 1 s\n"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find(name + ": cannot connect (Connection refused), trying again in 2 s\n"),
              std::string::npos)
        << said;
}

TEST(TcpPush, a_far_end_that_stops_reading_is_dropped_and_counted_and_the_feeds_go_on) {
    CapturedStderr err;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    // Set before listen, so that accepted sockets inherit the small buffer and a far end that does
    // not read fills up sooner.
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    uint16_t port = port_of(listener);

    FeedsConfig c;
    FeedAddress raw;
    raw.enabled = true;
    c.raw = raw;
    // Limits the push as well as the clients, as the check of push_bytes_dropped below shows. A
    // small value makes the drop come early.
    c.client_backlog = 16 * 1024;
    ASSERT_TRUE(feeds_parse_push(("127.0.0.1:" + std::to_string(port)).c_str(), FeedFormat::beast,
                                 &c.push.emplace_back()));
    ASSERT_TRUE(feeds_start(c));
    std::string bound = feeds_bound("raw");
    // The port follows the last colon; searching from the end also copes with colons in the host.
    int reader = connect_to(static_cast<uint16_t>(std::stoi(bound.substr(bound.rfind(':') + 1))));
    int stalled = accept_within(listener, 20);
    ASSERT_GE(stalled, 0);
    // Both must be connected before the first block, or the raw client would miss lines and the
    // exact byte counts below would fail.
    ASSERT_TRUE(
        wait_for([] { return feeds_stats().clients == 1 && feeds_stats().push_connected; }));

    // Blocks until the push is dropped; the raw client, which reads, gets every line.
    Block b = block_of(FRAME, 200, 1);
    // The first line of each block, with clock 1. It is 13 + 28 + 2 = 43 bytes, so 200 lines make
    // 8600.
    const std::string line = std::string("@000000000001") + FRAME + ";\n";
    size_t blocks = 0;
    // How many blocks it takes depends on the kernel's socket buffers, so the loop watches the
    // counter. A block is 4801 bytes for the push: 200 records of 24, and one more where the clock
    // is 0x1A. The limit of 2000 blocks, about 9.6 MB, ends the loop if no drop comes.
    while (feeds_stats().push_dropped == 0 && blocks < 2000) {
        offer(b);
        ++blocks;
        // Read in every round, so that the raw client never falls behind itself and the stalled
        // push is the one over its limit.
        std::string got = read_bytes(reader, 200 * line.size());
        ASSERT_EQ(got.size(), 200 * line.size());
        ASSERT_EQ(got.substr(0, line.size()), line);
    }
    FeedsStats s = feeds_stats();
    EXPECT_EQ(s.push_dropped, 1u);
    EXPECT_GT(s.push_bytes_dropped, c.client_backlog);
    // The stalled far end cost the others nothing: no block was lost from the queue and the raw
    // client stayed connected.
    EXPECT_EQ(s.queue_dropped, 0u);
    EXPECT_EQ(s.clients_dropped, 0u);
    // Dropped, not given up: the far end is connected again.
    int again = accept_within(listener, 20);
    // stalled is still open here, so this is a new connection and not the old one resumed.
    EXPECT_GE(again, 0);
    EXPECT_TRUE(wait_for([] { return feeds_stats().push_reconnects == 1; }));
    feeds_stop();
    close(again);
    close(stalled);
    close(reader);
    close(listener);
    std::string said = err.said();
    EXPECT_NE(said.find(": dropped for not keeping up, "), std::string::npos) << said;
}

// The brackets around an IPv6 address are removed from the host. A missing host or port, port 0
// and a port above 65535 are refused.
TEST(TcpPush, a_far_end_is_host_and_port) {
    const struct {
        const char* text;  // input
        bool ok;           // expected
        const char* host;  // expected
        uint16_t port;     // expected
    } cases[] = {
        {"feed.example.net:30004", true, "feed.example.net", 30004},
        {"[::1]:30005", true, "::1", 30005},
        {"127.0.0.1:0", false, "", 0},
        {"30004", false, "", 0},
        {":30004", false, "", 0},
        {"host:", false, "", 0},
        {"host:70000", false, "", 0},
    };
    for (const auto& c : cases) {
        FeedPushTarget t;
        EXPECT_EQ(feeds_parse_push(c.text, FeedFormat::raw, &t), c.ok) << c.text;
        // After a refusal the target's contents are not checked, so nothing here promises what
        // they are.
        if (!c.ok) continue;
        EXPECT_EQ(t.host, c.host);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.format, FeedFormat::raw);
    }
}

}  // namespace
