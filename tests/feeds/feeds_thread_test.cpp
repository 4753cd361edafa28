// The network thread against real loopback clients: fan-out, a stalled client dropped
// while the others get everything, the JSON files and the HTTP documents.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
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

// Polls every 5 ms and asks once more after the deadline, so a condition that came true during the
// last sleep still counts.
bool wait_for(const std::function<bool()>& done, double seconds = 20) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

uint16_t port_of_bound(const std::string& bound) {
    return static_cast<uint16_t>(std::stoi(bound.substr(bound.rfind(':') + 1)));
}

// Reads from fd until want bytes have come (or 20 s pass).
std::string read_bytes(int fd, size_t want) {
    // May return more than want, since a chunk is kept whole: asking for 1 byte means whatever
    // comes next. A close, an error or the time limit returns less.
    std::string got;
    auto end = Clock::now() + std::chrono::seconds(20);
    char buf[65536];
    while (got.size() < want && Clock::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        // A quiet 100 ms goes back to the loop's test, so the deadline holds even if nothing ever
        // comes.
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Builds by hand the result the sky would give for a frame, without decoding it: tests that need a
// callsign or a type code set them afterwards, and the address is the same whatever the hex says.
SkyFrameResult accepted_frame(const std::string& hex) {
    SkyFrameResult r;
    // Clears the fields not set below, so that no stray value reaches a feed's output.
    std::memset(&r, 0, sizeof r);
    std::vector<uint8_t> b = hex_bytes(hex.c_str());
    r.accepted = true;
    std::memcpy(r.bytes, b.data(), b.size());
    r.fields.len = static_cast<uint8_t>(b.size());
    // The downlink format is the top five bits of the first byte: 0x8D >> 3 is 17 and 0x5D >> 3 is
    // 11.
    r.fields.df = static_cast<uint8_t>(b[0] >> 3);
    r.fields.has = MF_ON_GROUND;
    r.aircraft.address = 0x4840D6;
    r.aircraft.clean_frames = 2;
    r.aircraft.last_seen = -1;
    return r;
}

FeedAddress any_port() {
    FeedAddress a;
    a.enabled = true;
    a.port = 0;
    return a;
}

// Ties the feeds' life to a scope: an ASSERT that leaves the test early still stops them, so the
// next test can start its own. The feeds are reached through free functions, so one run at a time
// is all there can be. The destructor also runs after a failed start.
struct FeedsRun {
    explicit FeedsRun(const FeedsConfig& c) { ok = feeds_start(c); }
    ~FeedsRun() { feeds_stop(); }
    bool ok = false;
};

TEST(FeedsThread, every_client_of_every_feed_gets_every_frame) {
    FeedsConfig c;
    c.raw = c.beast = c.sbs = any_port();
    FeedsRun run(c);
    ASSERT_TRUE(run.ok);
    std::vector<int> raw, beast, sbs;
    for (int i = 0; i < 2; ++i) {
        raw.push_back(connect_to(port_of_bound(feeds_bound("raw"))));
        beast.push_back(connect_to(port_of_bound(feeds_bound("beast"))));
        sbs.push_back(connect_to(port_of_bound(feeds_bound("sbs"))));
    }
    // Two clients on each of three feeds. All must be counted before the first frame is offered,
    // as the checks expect the stream from its beginning.
    ASSERT_TRUE(wait_for([] { return feeds_stats().clients == 6; }));

    // DF 11 frames (SBS type 8) and a DF 17 identification, alternately with a clock.
    const char* frames[] = {"5D4840D6F8740F", "8D4840D6202CC371C32CE0576098"};
    std::string want_raw;
    const int count = 200;
    for (int i = 0; i < count; ++i) {
        const char* hex = frames[i % 2];
        SkyFrameResult r = accepted_frame(hex);
        if (i % 2 == 1) {
            r.fields.tc = 4;
            // Replaces the on-ground flag instead of adding to it, so the result describes an
            // identification alone.
            r.fields.has = MF_CALLSIGN;
            std::strcpy(r.fields.callsign, "KLM1023");
        }
        // The frame alternates with period 2 and the clock with period 4, so both frames go out
        // with and without a clock. At i = 0 the clock is given and is zero: the raw line must
        // still start with '@', since the flag decides and not the value.
        bool clock = i % 4 < 2;
        feeds_offer(r, clock, static_cast<uint64_t>(i) * 1000);
        char digits[16];
        // Twelve hexadecimal digits, the width of a 48-bit clock: i = 1 gives 0000000003E8.
        std::snprintf(digits, sizeof digits, "%012X", i * 1000);
        want_raw +=
            clock ? std::string("@") + digits + hex + ";\n" : std::string("*") + hex + ";\n";
    }
    for (int fd : raw) EXPECT_EQ(read_bytes(fd, want_raw.size()), want_raw);
    for (int fd : beast) {
        BeastReader reader;
        std::vector<BeastRecord> got;
        auto end = Clock::now() + std::chrono::seconds(20);
        while (got.size() < static_cast<size_t>(count) && Clock::now() < end)
            beast_read(&reader, read_bytes(fd, 1), &got);
        ASSERT_EQ(got.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(bytes_hex(got[i].frame.data(), got[i].frame.size()), frames[i % 2]);
            // A Beast record has room for a clock whether one was given or not; a frame offered
            // without one is expected to carry 0.
            EXPECT_EQ(got[i].clock12, i % 4 < 2 ? static_cast<uint64_t>(i) * 1000 : 0u);
        }
    }
    for (int fd : sbs) {
        std::string text;
        auto end = Clock::now() + std::chrono::seconds(20);
        size_t lines = 0;
        while (lines < static_cast<size_t>(count) && Clock::now() < end) {
            text += read_bytes(fd, 1);
            // Counted over the whole text again after each read, because a chunk may stop in the
            // middle of a line.
            lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        }
        EXPECT_EQ(lines, static_cast<size_t>(count));
        EXPECT_EQ(text.rfind("MSG,", 0), 0u);
        EXPECT_NE(text.find(",KLM1023,"), std::string::npos);
    }
    EXPECT_EQ(feeds_stats().clients_dropped, 0u);
    for (auto* v : {&raw, &beast, &sbs})
        for (int fd : *v) close(fd);
}

TEST(FeedsThread, a_block_passes_each_frames_clock_and_signal_on_and_skips_the_refused) {
    FeedsConfig c;
    c.raw = c.beast = any_port();
    FeedsRun run(c);
    ASSERT_TRUE(run.ok);
    int raw = connect_to(port_of_bound(feeds_bound("raw")));
    int beast = connect_to(port_of_bound(feeds_bound("beast")));
    ASSERT_TRUE(wait_for([] { return feeds_stats().clients == 2; }));

    // The rows cover a clock and signal that contain 0x1A, which Beast must double, a frame with
    // neither clock nor signal, a refused frame between accepted ones, and a signal above 127. A
    // signal not given comes out as 0x80.
    const struct {
        const char* hex;       // input
        uint64_t clock12;      // input: 0 no clock
        uint8_t signal;        // input: 0 not given
        bool accepted;         // input: the sky's verdict
        const char* raw;       // expected line, "" for none
        uint8_t beast_signal;  // expected
    } cases[] = {
        {"8D4840D6202CC371C32CE0576098", 0x1A00000000A1ull, 0x1A, true,
         "@1A00000000A18D4840D6202CC371C32CE0576098;\n", 0x1A},
        {"5D4840D6F8740F", 0, 0, true, "*5D4840D6F8740F;\n", 0x80},
        {"5D3C6DD4F8740F", 0x777, 90, false, "", 0},
        {"5D4840D6F8740F", 0x123, 200, true, "@0000000001235D4840D6F8740F;\n", 200},
    };
    const size_t n = sizeof cases / sizeof cases[0];
    // These carry just the clock and the signal; the frame's bytes are in the result with the same
    // index, so the two arrays must stay in step.
    SkyInputFrame frames[n] = {};
    SkyFrameResult results[n];
    std::string want_raw;
    for (size_t i = 0; i < n; ++i) {
        results[i] = accepted_frame(cases[i].hex);
        results[i].accepted = cases[i].accepted;
        frames[i].clock12 = cases[i].clock12;
        frames[i].signal = cases[i].signal;
        // A refused row adds an empty string, so its frame showing up on the raw feed would break
        // the comparison.
        want_raw += cases[i].raw;
    }
    feeds_offer_block(frames, results, n);
    EXPECT_EQ(read_bytes(raw, want_raw.size()), want_raw);
    BeastReader reader;
    std::vector<BeastRecord> got;
    auto end = Clock::now() + std::chrono::seconds(20);
    while (got.size() < 3 && Clock::now() < end) beast_read(&reader, read_bytes(beast, 1), &got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(reader.bad, 0u);
    // i runs over all the rows and k over the records received, which have no entry for the
    // refused one: row 3 is compared with record 2.
    for (size_t i = 0, k = 0; i < n; ++i) {
        if (!cases[i].accepted) continue;
        EXPECT_EQ(bytes_hex(got[k].frame.data(), got[k].frame.size()), cases[i].hex);
        EXPECT_EQ(got[k].clock12, cases[i].clock12);
        EXPECT_EQ(got[k].signal, cases[i].beast_signal);
        ++k;
    }
    // Three of the four: the refused frame is not counted.
    EXPECT_EQ(feeds_stats().frames, 3u);
    close(raw);
    close(beast);
}

TEST(FeedsThread, a_client_that_never_reads_is_dropped_and_the_others_miss_nothing) {
    FeedsConfig c;
    c.raw = any_port();
    // A small backlog makes the stalled client reach its limit early in the run.
    c.client_backlog = 16 * 1024;
    TempDir dir;
    std::string err_path = dir.file("stderr");
    fflush(stderr);
    // Standard error is redirected at the descriptor, so that lines written from the network
    // thread are caught too; the copy is for putting it back.
    int saved_err = dup(STDERR_FILENO);
    FILE* err_file = fopen(err_path.c_str(), "w");
    dup2(fileno(err_file), STDERR_FILENO);
    {
        // Declared inside the inner block so that the feeds have stopped, and said their last,
        // before standard error is restored.
        FeedsRun run(c);
        ASSERT_TRUE(run.ok);
        uint16_t port = port_of_bound(feeds_bound("raw"));
        int stalled = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        // Set before connecting, because the receive buffer bears on the window agreed when the
        // connection is made. A small one soon pushes the unsent bytes back on the feeds.
        setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        int reader = connect_to(port);
        ASSERT_TRUE(wait_for([] { return feeds_stats().clients == 2; }));

        const std::string hex = "8D4840D6202CC371C32CE0576098";
        const std::string line = "*" + hex + ";\n";
        const size_t total = 40000;  // 1.2 MB: far past the stalled client's buffers
        std::string got;
        // The draining thread alone touches got until it is joined; the main thread follows its
        // progress through this count.
        std::atomic<size_t> got_bytes{0};
        std::thread drain([&] {
            char buf[65536];
            auto end = Clock::now() + std::chrono::seconds(60);
            while (got.size() < total * line.size() && Clock::now() < end) {
                // The wait is cut into 100 ms pieces so that the thread sees its deadline and can
                // be joined even if the feed falls silent.
                pollfd p = {reader, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                ssize_t n = recv(reader, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
                got_bytes.store(got.size());
            }
        });
        SkyFrameResult r = accepted_frame(hex);
        for (size_t i = 0; i < total; ++i) {
            // The reader is kept within 1000 frames (31 KB, well inside its socket's
            // buffers), however slow this machine is: only the stalled client falls
            // behind.
            if (i % 500 == 0 && i >= 1000) {
                // At i = 1500, for example, the reader must have at least 500 lines of 31 bytes,
                // 15,500 in all, before more are offered. EXPECT and not ASSERT: returning here
                // would destroy a running thread object, which ends the process.
                EXPECT_TRUE(
                    wait_for([&] { return got_bytes.load() >= (i - 1000) * line.size(); }, 60));
            }
            feeds_offer(r, false, 0);
        }
        // After the join got can be read without a lock.
        drain.join();
        EXPECT_EQ(got.size(), total * line.size());
        EXPECT_EQ(got.substr(0, line.size()), line);
        EXPECT_TRUE(wait_for([] { return feeds_stats().clients_dropped == 1; }));
        FeedsStats s = feeds_stats();
        // No loss at the hand-over to the network thread: what was missed was missed by the slow
        // client alone.
        EXPECT_EQ(s.queue_dropped, 0u);
        // More than the 16 KB allowed, since the client is given up once its waiting bytes have
        // passed that limit.
        EXPECT_GT(s.bytes_missed, c.client_backlog);
        // Kept open until the counts are checked, so that the drop is the feeds' decision and not
        // the result of the client leaving.
        close(stalled);
        close(reader);
    }
    fflush(stderr);
    // Restored before the file is closed and read, so that a failure reported below reaches the
    // real standard error.
    dup2(saved_err, STDERR_FILENO);
    close(saved_err);
    fclose(err_file);
    std::string said = read_file(err_path);
    EXPECT_NE(said.find("modes-console: raw feed: client 127.0.0.1:"), std::string::npos) << said;
    EXPECT_NE(said.find("dropped for not keeping up"), std::string::npos) << said;
    EXPECT_NE(said.find("bytes missed\n"), std::string::npos) << said;
}

// The snapshot function given to the feeds in place of a sky. It empties the vector first, as the
// caller may pass one that is already filled, and its total of 6 is two aircraft with 3 messages
// each.
void two_aircraft(std::vector<SkyAircraft>* out, uint64_t* messages) {
    out->clear();
    for (uint32_t address : {0x4840D6u, 0x3C6DD4u}) {
        SkyAircraft a;
        std::memset(&a, 0, sizeof a);
        a.address = address;
        a.has = MF_SQUAWK;
        a.squawk = 1200;
        a.messages = 3;
        a.last_seen = a.last_position = -1;
        out->push_back(a);
    }
    *messages = 6;
}

TEST(FeedsThread, json_files_are_replaced_whole_each_second) {
    TempDir dir;
    FeedsConfig c;
    c.json_dir = dir.path;
    c.snapshot = two_aircraft;
    c.have_receiver = true;
    c.receiver_lat = 48.6;
    c.receiver_lon = 2.35;
    FeedsRun run(c);
    ASSERT_TRUE(run.ok);
    // The second write is the one that has to replace a file already there.
    ASSERT_TRUE(wait_for([] { return feeds_stats().json_writes >= 2; }));
    auto doc = nlohmann::json::parse(read_file(dir.file("aircraft.json")));
    ASSERT_EQ(doc["aircraft"].size(), 2u);
    // The address comes out in lower case, and the aircraft keep the snapshot's order.
    EXPECT_EQ(doc["aircraft"][0]["hex"], "4840d6");
    EXPECT_EQ(doc["messages"], 6);
    auto rx = nlohmann::json::parse(read_file(dir.file("receiver.json")));
    EXPECT_EQ(rx["refresh"], 1000);
    EXPECT_NEAR(rx["lat"].get<double>(), 48.6, 1e-9);
    // Nothing may be left under the temporary name once the document has taken its final one.
    EXPECT_FALSE(file_exists(dir.file(".aircraft.json.tmp")));
}

TEST(FeedsThread, a_missing_json_folder_or_a_taken_port_refuses_to_start) {
    FeedsConfig missing;
    missing.json_dir = "/nonexistent/modes-console-json";
    EXPECT_FALSE(feeds_start(missing));
    // A refused start must leave nothing running, or the second start below would not begin from a
    // stopped state.
    EXPECT_FALSE(feeds_running());

    int taken = loopback_listener();
    FeedsConfig busy;
    busy.sbs = any_port();
    busy.sbs.port = port_of(taken);
    EXPECT_FALSE(feeds_start(busy));
    EXPECT_FALSE(feeds_running());
    close(taken);
}

TEST(FeedsThread, http_serves_the_page_and_the_documents_from_memory) {
    FeedsConfig c;
    // No JSON folder is configured, so the documents cannot come from files.
    c.http = any_port();
    c.snapshot = two_aircraft;
    c.map_tiles = "https://tiles.example/{z}/{x}/{y}.png";
    FeedsRun run(c);
    ASSERT_TRUE(run.ok);
    httplib::Client client("127.0.0.1", port_of_bound(feeds_bound("http")));
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>modes-console"), std::string::npos);
    for (const char* path :
         {"/leaflet.js", "/leaflet.css", "/page.js", "/page.css", "/format.js", "/model.js"}) {
        auto r = client.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
        // A size floor catches an asset that is served with status 200 but empty.
        EXPECT_GT(r->body.size(), 100u) << path;
    }
    auto config = client.Get("/config.js");
    ASSERT_TRUE(config);
    EXPECT_NE(config->body.find("https://tiles.example/{z}/{x}/{y}.png"), std::string::npos);
    // Unlike the fixed page, this document depends on a snapshot having been taken, so it is asked
    // for until both aircraft are in it.
    ASSERT_TRUE(wait_for([&] {
        auto r = client.Get("/data/aircraft.json");
        return r && nlohmann::json::parse(r->body)["aircraft"].size() == 2;
    }));
    auto rx = client.Get("/data/receiver.json");
    ASSERT_TRUE(rx);
    EXPECT_EQ(nlohmann::json::parse(rx->body)["refresh"], 1000);
    EXPECT_EQ(client.Get("/nothing-here")->status, 404);
}

// Clients that go away while bytes flow, the page's client in the middle of its biggest
// file: the feeds go on serving. SIGPIPE is left at its default here, so a send that
// raised it would end the test (on Linux a reset usually surfaces as ECONNRESET first,
// which closes the client before any EPIPE: MSG_NOSIGNAL and the HTTP threads' mask are
// the guard for the rest).
TEST(FeedsThread, clients_that_go_away_mid_stream_leave_the_feeds_serving) {
    signal(SIGPIPE, SIG_DFL);
    FeedsConfig c;
    c.raw = c.sbs = c.beast = c.http = any_port();
    FeedsRun run(c);
    ASSERT_TRUE(run.ok);
    SkyFrameResult r = accepted_frame("8D4840D6202CC371C32CE0576098");
    r.fields.tc = 4;
    r.fields.has = MF_CALLSIGN;
    // A running total, because raw_lines is compared with all the frames offered since the start
    // and not with the last batch.
    uint64_t offered = 0;
    auto offer_and_wait = [&](int n) {
        for (int i = 0; i < n; ++i) feeds_offer(r, false, 0);
        offered += static_cast<uint64_t>(n);
        // Waiting for the lines to be made keeps the batches apart, so that each one leads to
        // sends of its own.
        EXPECT_TRUE(wait_for([&] { return feeds_stats().raw_lines >= offered; }));
    };
    for (int round = 0; round < 5; ++round) {
        std::vector<int> fds;
        for (const char* feed : {"raw", "sbs", "beast", "http"})
            fds.push_back(connect_to(port_of_bound(feeds_bound(feed))));
        // The count is of all clients so far, not of those connected, and the page's client is not
        // waited for: 3 after the first round, 15 after the fifth.
        ASSERT_TRUE(wait_for([&] { return feeds_stats().clients >= 3u * (round + 1); }));
        offer_and_wait(10);
        // The page's biggest file, asked for and never read.
        const char get[] = "GET /leaflet.js HTTP/1.1\r\nHost: x\r\n\r\n";
        // The index follows the list above, where http comes last; the 1 taken off is the
        // literal's closing zero byte.
        ASSERT_EQ(send(fds[3], get, sizeof get - 1, 0), static_cast<ssize_t>(sizeof get - 1));
        // The feeds' clients leave with lines unread, which makes Linux answer with a reset
        // instead of an orderly close.
        for (int fd : fds) close(fd);
        // Sends after the close: the first meets the reset, the next ones EPIPE.
        for (int i = 0; i < 5; ++i) {
            offer_and_wait(20);
            // Gives the reset time to arrive, so that the later batches are sent to a connection
            // known to be gone.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Still serving.
    int fd = connect_to(port_of_bound(feeds_bound("raw")));
    // Fifteen from the rounds and this one.
    ASSERT_TRUE(wait_for([] { return feeds_stats().clients >= 16; }));
    feeds_offer(r, false, 0);
    // An exact comparison: a new client gets the frame offered after it joined and nothing from
    // before.
    EXPECT_EQ(read_bytes(fd, 30), "*8D4840D6202CC371C32CE0576098;\n");
    close(fd);
    signal(SIGPIPE, SIG_IGN);
}

// The main flow's hand-overs are sent from its own thread while the network thread is
// busy with clients coming and going: the client that stays gets every line, in order.
TEST(FeedsThread, hand_overs_sent_by_the_main_flow_reach_a_client_whole_while_others_churn) {
    FeedsConfig c;
    c.raw = c.sbs = c.beast = any_port();
    FeedsRun run(c);
    ASSERT_TRUE(run.ok);
    int steady = connect_to(port_of_bound(feeds_bound("raw")));
    ASSERT_TRUE(wait_for([] { return feeds_stats().clients == 1; }));
    std::atomic<bool> done{false};
    // From here to the join the test uses EXPECT alone: an early return would destroy a thread
    // still running, which ends the process.
    std::thread churn([&] {
        while (!done.load()) {
            for (const char* feed : {"raw", "sbs", "beast"}) {
                int fd = connect_to(port_of_bound(feeds_bound(feed)));
                // A failed connection is passed over, since the churn is there to keep the network
                // thread busy and is not itself checked.
                if (fd >= 0) close(fd);
            }
        }
    });
    std::string want;
    const int looks = 300, per_look = 7;
    for (int look = 0; look < looks; ++look) {
        for (int i = 0; i < per_look; ++i) {
            // Numbers the frames from 0 to 2099 through their clocks: look 2, i 3 is 17, written
            // 000000000011. A line lost, doubled or out of order therefore changes the text.
            uint64_t n = static_cast<uint64_t>(look * per_look + i);
            feeds_offer_held(accepted_frame("5D4840D6F8740F"), true, n);
            char digits[16];
            std::snprintf(digits, sizeof digits, "%012llX", static_cast<unsigned long long>(n));
            want += std::string("@") + digits + "5D4840D6F8740F;\n";
        }
        // Seven frames are held and then passed on together, so a hand-over carries several lines
        // at once.
        feeds_hand_over();
        // A short pause every tenth look varies how the hand-overs and the network thread's own
        // work fall together.
        if (look % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Nothing was read until now, so the 2100 lines of 29 bytes, 60,900 in all, had to wait in
    // buffers. The others still come and go during the reading.
    EXPECT_EQ(read_bytes(steady, want.size()), want);
    done.store(true);
    // Joined before run goes out of scope, so that no connection is attempted while the feeds are
    // stopping.
    churn.join();
    EXPECT_EQ(feeds_stats().queue_dropped, 0u);
    close(steady);
}

}  // namespace
