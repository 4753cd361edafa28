// The real modes-station against receivers played by the test on loopback: Beast records
// in, the raw feed and aircraft.json out, the end line's counts, SIGHUP, a receiver
// waiting at start, ports that cannot be bound, finite inputs. What the sky should have
// made of the frames is worked out by feeding the same frames to a sky in this process:
// the station must lose none of them on the way.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sky/sky.h"
#include "support/beast_reader.h"
#include "support/beast_writer.h"
#include "support/hex_bytes.h"
#include "support/loopback.h"
#include "support/run_binary.h"
#include "support/station_run.h"

namespace {

using nlohmann::json;

const std::string DATA = std::string(MODES_TEST_DATA) + "/data/";
const char* const STATION = MODES_STATION_BINARY;

// A frame as a receiver sends it.
struct Sent {
    std::vector<uint8_t> bytes;
    // Ticks of a 12 MHz clock: 12,000,000 are one second.
    uint64_t clock12;
};

// The frames of a recorder's file ("<seconds> *HEX;"), each with a 12 MHz clock counted
// from its time, as a Beast receiver would stamp them.
std::vector<Sent> recorded_frames(const std::string& name) {
    // Lines without both a '*' and a ';' are passed over. The order of the file is kept, and
    // callers rely on it when they compare feeds as text.
    std::vector<Sent> out;
    std::string text = read_file(DATA + name);
    double first = -1;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t star = line.find('*'), semi = line.find(';');
        if (star == std::string::npos || semi == std::string::npos) continue;
        // stod stops at the space before the '*'. A line that starts with '*' has no time, so its
        // index serves as seconds: the frames come out 1 s apart.
        double t = star > 0 ? std::stod(line.substr(0, star)) : static_cast<double>(out.size());
        if (first < 0) first = t;
        // With a first time of 100.0, a frame at 100.5 gets 0x100000 + 6,000,000 ticks =
        // 7,048,576. A time before the first would make the difference negative, which has no
        // defined conversion to uint64_t, so the first frame must be the earliest.
        out.push_back({hex_bytes(line.substr(star + 1, semi - star - 1).c_str()),
                       0x100000 + static_cast<uint64_t>((t - first) * 12e6)});
    }
    return out;
}

std::string beast_of(const std::vector<Sent>& frames, uint8_t signal) {
    std::string out;
    for (const Sent& s : frames) out += beast_record_bytes(s.bytes, s.clock12, signal);
    return out;
}

// What a sky makes of the frames: how many it takes, the raw feed's lines for them, the
// aircraft it shows.
struct Expected {
    uint64_t decoded = 0;
    std::string raw;
    std::set<std::string> shown;
};

Expected expected_of(const std::vector<Sent>& frames) {
    Expected e;
    // A new sky for each call, so nothing from an earlier list of frames can change the counts.
    // Its state builds up frame by frame: the list must be in the order the station gets it.
    Sky* sky = sky_create(SkyConfig{});
    for (const Sent& s : frames) {
        SkyFrameResult r;
        double t = 1.7e9 + static_cast<double>(s.clock12) / 12e6;
        if (!sky_feed(sky, s.bytes.data(), static_cast<int>(s.bytes.size()), t, 0, &r)) continue;
        ++e.decoded;
        char clock[16];
        // Twelve digits and the closing zero take 13 of the 16 bytes. Clock 0x1000 becomes
        // 000000001000, so its line begins with @000000001000.
        std::snprintf(clock, sizeof clock, "%012llX", static_cast<unsigned long long>(s.clock12));
        e.raw += '@';
        e.raw += clock;
        e.raw += bytes_hex(s.bytes.data(), s.bytes.size());
        e.raw += ";\n";
    }
    std::vector<SkyAircraft> aircraft;
    sky_snapshot(sky, &aircraft);
    for (const SkyAircraft& a : aircraft) {
        char hex[8];
        // Six lower-case digits with leading zeros, the form in which aircraft.json gives hex, so
        // that the two sets can be compared directly.
        std::snprintf(hex, sizeof hex, "%06x", a.address);
        e.shown.insert(hex);
    }
    sky_destroy(sky);
    return e;
}

void send_all(int fd, const std::string& bytes) {
    // send may take a part of the bytes, so the rest is offered again from where it stopped. On an
    // error this returns without a word, and the caller notices by frames that do not arrive.
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would end the whole test program.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

json read_json(const std::string& path) {
    bool exists = false;
    std::string text = read_file(path, &exists);
    // A file not there yet or still empty gives null, and text that does not parse gives a
    // discarded value. Neither is an object, so a caller that polls tests is_object() before it
    // looks inside.
    if (!exists || text.empty()) return json();
    return json::parse(text, nullptr, false);
}

uint64_t json_messages(const std::string& path) {
    json doc = read_json(path);
    // 0 stands for no count yet, so a wait on this number goes on instead of failing. A missing
    // key is added to the local copy as null, which is not a number.
    return doc.is_object() && doc["messages"].is_number() ? doc["messages"].get<uint64_t>() : 0;
}

// The numbers of "N frames in = D decoded + R refused ..., L lost" in the end line.
struct EndCounts {
    bool found = false;
    unsigned long long in = 0, decoded = 0, refused = 0, lost = 0;
};

EndCounts end_counts(StationRun* s) {
    EndCounts c;
    std::string line = station_wait_err(s, "modes-station: ended: ", 10);
    size_t at = line.find("ended: ");
    if (at == std::string::npos) return c;
    c.found = std::sscanf(line.c_str() + at, "ended: %llu frames in = %llu decoded + %llu refused",
                          &c.in, &c.decoded, &c.refused) == 3;
    // The lost count is found from behind, because the text before it is not fixed here. In "...,
    // 12 lost; " the search goes back from the space before lost to the space before 12, and the
    // two characters between them are converted.
    size_t lost = line.find(" lost; ");
    // A fresh EndCounts, because found may already be true from the numbers above.
    if (lost == std::string::npos) return EndCounts{};
    size_t begin = line.rfind(' ', lost - 1);
    c.lost = std::stoull(line.substr(begin + 1, lost - begin - 1));
    return c;
}

// The test stands at both ends of the station: it is the receiver the station connects to and a
// client of its raw feed. The same frames go through expected_of, which gives the result to
// compare with.
TEST(StationProgram, beast_receiver_reaches_the_raw_feed_and_aircraft_json_whole) {
    std::vector<Sent> frames = recorded_frames("rs1090-short-flights-ts.txt");
    ASSERT_GT(frames.size(), 400u);
    int receiver = loopback_listener();
    ASSERT_GE(receiver, 0);
    TempDir dir;
    StationRun s;
    std::string input = "beast,tcp:127.0.0.1:" + std::to_string(port_of(receiver));
    // Port 0 lets the system choose a free port; the station prints the one it got, and
    // station_port finds it there.
    ASSERT_TRUE(
        station_start(&s, STATION, {input, "--raw-out", "0", "--json", dir.path}, dir.path));
    uint16_t raw = station_port(&s, "raw feed");
    ASSERT_NE(raw, 0) << station_err(&s);
    int raw_fd = connect_to(raw);
    int feed = accept_within(receiver, 30);
    ASSERT_GE(feed, 0) << station_err(&s);
    // The raw client is taken by the feeds' thread at its own pace: the first frame is
    // sent again until a line of it comes, and every frame sent counts.
    std::vector<Sent> sent;
    std::string got;
    for (int tries = 0; tries < 100 && got.empty(); ++tries) {
        Sent probe = frames[0];
        // A clock of its own for each try, 0x1000 to 0x1063, makes the raw lines of equal frames
        // differ, which the comparison of tails below needs. All lie under 0x100000, where the
        // recorded clocks begin.
        probe.clock12 = 0x1000 + static_cast<uint64_t>(tries);
        sent.push_back(probe);
        send_all(feed, beast_of({probe}, 0x50));
        got = loopback_read(raw_fd, 1, 0.2);
    }
    ASSERT_FALSE(got.empty()) << station_err(&s);
    sent.insert(sent.end(), frames.begin(), frames.end());
    send_all(feed, beast_of(frames, 0x50));
    Expected e = expected_of(sent);
    Expected main_part = expected_of(frames);
    // Everything accepted from the probe the client saw on: a tail of the sky's lines.
    EXPECT_TRUE(wait_until(
        [&] {
            // The client may have missed the first probes, so got need not be all of e.raw, but it
            // must be its exact end. If three probes went out and the client was taken at the
            // second, got starts with the second line. A lost or swapped line in the middle breaks
            // the match.
            got += loopback_read(raw_fd, e.raw.size(), 0.2);
            return got.size() >= main_part.raw.size() && e.raw.ends_with(got);
        },
        30))
        << got.size() << " bytes of " << e.raw.size();
    // The file is written from time to time, so it is read until the count is reached; the probes
    // count too.
    EXPECT_TRUE(
        wait_until([&] { return json_messages(dir.file("aircraft.json")) == e.decoded; }, 30));
    json doc = read_json(dir.file("aircraft.json"));
    std::set<std::string> listed;
    for (const json& a : doc["aircraft"]) {
        listed.insert(a["hex"].get<std::string>());
        // Every frame carried signal byte 0x50: (80/255)^2 of full scale.
        ASSERT_TRUE(a.contains("rssi")) << a.dump();
        // 20 * log10(80 / 255) is about -10.07. As all frames carry the same byte, the figure does
        // not depend on how many an aircraft sent.
        EXPECT_NEAR(a["rssi"].get<double>(), 20 * std::log10(80.0 / 255), 0.1) << a.dump();
    }
    EXPECT_EQ(listed, e.shown);

    EXPECT_EQ(station_stop(&s, SIGTERM), 0);
    EndCounts c = end_counts(&s);
    ASSERT_TRUE(c.found) << station_err(&s);
    EXPECT_EQ(c.in, sent.size());
    EXPECT_EQ(c.decoded, e.decoded);
    EXPECT_EQ(c.decoded + c.refused, c.in);
    EXPECT_EQ(c.lost, 0u);
    close(raw_fd);
    close(feed);
    close(receiver);
}

TEST(StationProgram, pushes_every_accepted_frame_to_a_collector_with_its_clock_and_signal) {
    std::vector<Sent> frames = recorded_frames("rs1090-short-flights-ts.txt");
    Expected e = expected_of(frames);
    int receiver = loopback_listener(), collector = loopback_listener();
    ASSERT_GE(receiver, 0);
    ASSERT_GE(collector, 0);
    TempDir dir;
    StationRun s;
    ASSERT_TRUE(station_start(&s, STATION,
                              {"beast,tcp:127.0.0.1:" + std::to_string(port_of(receiver)),
                               "--beast-push", "127.0.0.1:" + std::to_string(port_of(collector))},
                              dir.path));
    // The push is up before the receiver sends anything.
    int pushed = accept_within(collector, 30);
    ASSERT_GE(pushed, 0) << station_err(&s);
    // The accepted connection shows the collector's side alone; the station's own message shows
    // that it has noticed too, before frames are let in.
    ASSERT_NE(station_wait_err(&s, "Beast push"), "") << station_err(&s);
    int feed = accept_within(receiver, 30);
    ASSERT_GE(feed, 0) << station_err(&s);
    send_all(feed, beast_of(frames, 0x50));
    // One reader for all the reads, because a read may end in the middle of a record and the rest
    // comes with the next.
    BeastReader reader;
    std::vector<BeastRecord> records;
    wait_until(
        [&] {
            beast_read(&reader, loopback_read(pushed, 1, 0.2), &records);
            return records.size() >= e.decoded;
        },
        30);
    ASSERT_EQ(records.size(), e.decoded) << station_err(&s);
    // The records are the sky's accepted frames, in order, with their clocks and the
    // receiver's signal byte passed on.
    std::string raw;
    // Rebuilt in the format of expected_of, so that one comparison of text covers order, clocks
    // and bytes.
    for (const BeastRecord& r : records) {
        EXPECT_EQ(r.signal, 0x50);
        char clock[16];
        std::snprintf(clock, sizeof clock, "%012llX", static_cast<unsigned long long>(r.clock12));
        raw += '@';
        raw += clock;
        raw += bytes_hex(r.frame.data(), r.frame.size());
        raw += ";\n";
    }
    EXPECT_EQ(raw, e.raw);
    EXPECT_EQ(reader.bad, 0u);
    EXPECT_EQ(station_stop(&s, SIGTERM), 0);
    close(pushed);
    close(feed);
    close(collector);
    close(receiver);
}

// A receiver that is there before the station reads: it connects to the station's
// listen: port (or is connected to, for tcp:) and sends everything at once.
TEST(StationProgram, a_receiver_waiting_at_start_loses_nothing) {
    std::vector<Sent> frames = recorded_frames("rs1090-short-flights-ts.txt");
    std::string records = beast_of(frames, 0);
    Expected e = expected_of(frames);
    for (const char* transport : {"listen", "tcp"}) {
        SCOPED_TRACE(transport);
        TempDir dir;
        StationRun s;
        std::atomic<bool> sent{false};
        // The thread holds references to the locals of this round, so it must be joined before the
        // round ends; port is copied because its block closes sooner.
        std::thread feeder;
        int receiver = -1;
        std::string input;
        if (std::string(transport) == "listen") {
            // The feeder tries this port while the station is still starting, so it must be known
            // beforehand; port 0 would not do.
            uint16_t port = free_port();
            input = "beast,listen:127.0.0.1:" + std::to_string(port);
            // Connects the moment the port is bound, then sends.
            feeder = std::thread([&, port] {
                int fd = -1;
                wait_until(
                    [&] {
                        fd = connect_to(port);
                        return fd >= 0;
                    },
                    30);
                if (fd < 0) return;
                send_all(fd, records);
                sent = true;
                loopback_read(fd, 1, 60);  // held open until the station goes
                close(fd);
            });
        } else {
            receiver = loopback_listener();
            input = "beast,tcp:127.0.0.1:" + std::to_string(port_of(receiver));
            // Sends as soon as the connection is taken.
            feeder = std::thread([&] {
                int fd = accept_within(receiver, 30);
                if (fd < 0) return;
                send_all(fd, records);
                sent = true;
                loopback_read(fd, 1, 60);
                close(fd);
            });
        }
        ASSERT_TRUE(station_start(&s, STATION, {input, "--json", dir.path}, dir.path));
        // True means the bytes were handed over, not that the station read them; the message count
        // shows that.
        EXPECT_TRUE(wait_until([&] { return sent.load(); }, 30));
        EXPECT_TRUE(
            wait_until([&] { return json_messages(dir.file("aircraft.json")) == e.decoded; }, 30))
            << json_messages(dir.file("aircraft.json")) << " of " << e.decoded;
        EXPECT_EQ(station_stop(&s, SIGTERM), 0);
        // Joined after the stop: the feeder sits in a read until the station closes the
        // connection, and joining first would wait for that read to time out.
        feeder.join();
        EndCounts c = end_counts(&s);
        ASSERT_TRUE(c.found) << station_err(&s);
        EXPECT_EQ(c.in, frames.size());
        EXPECT_EQ(c.decoded, e.decoded);
        EXPECT_EQ(c.lost, 0u);
        if (receiver >= 0) close(receiver);
    }
}

TEST(StationProgram, sighup_makes_a_tcp_input_connect_again_and_says_so) {
    int receiver = loopback_listener();
    ASSERT_GE(receiver, 0);
    TempDir dir;
    StationRun s;
    ASSERT_TRUE(station_start(
        &s, STATION, {"beast,tcp:127.0.0.1:" + std::to_string(port_of(receiver))}, dir.path));
    int first = accept_within(receiver, 30);
    ASSERT_GE(first, 0) << station_err(&s);
    // Sent after the first connection is taken, so that there is one to drop.
    kill(s.p.pid, SIGHUP);
    EXPECT_NE(station_wait_err(&s, "SIGHUP"), "") << station_err(&s);
    // The old connection ends and a new one comes.
    EXPECT_EQ(loopback_read(first, 1, 30), "");
    int second = accept_within(receiver, 30);
    EXPECT_GE(second, 0) << station_err(&s);
    EXPECT_TRUE(station_running(&s));
    EXPECT_EQ(station_stop(&s, SIGINT), 0);
    std::string line = station_wait_err(&s, "modes-station: ended: ", 10);
    // The first connection is not a reconnect; the one after the signal is.
    EXPECT_NE(line.find("1 reconnects"), std::string::npos) << line;
    close(first);
    if (second >= 0) close(second);
    close(receiver);
}

TEST(StationProgram, a_port_that_cannot_be_bound_stops_it_with_status_2_before_reading) {
    // Holds the port until the cases have run, so that a bind to it fails.
    int taken = loopback_listener();
    ASSERT_GE(taken, 0);
    std::string port = std::to_string(port_of(taken));
    TempDir dir;
    // A file input would be read to its end and lead to an end line. That line missing from the
    // errors shows that the program stopped before it got there.
    write_file(dir.file("frames.txt"), read_file(DATA + "traffic-toulouse-2020-02-12.txt"));
    // The last case is no port but a --json folder that does not exist, held to the same rule.
    struct {
        std::vector<std::string> args;
    } const cases[] = {
        {{"raw,listen:127.0.0.1:" + port}},
        {{"raw,file:" + dir.file("frames.txt"), "beast,listen:127.0.0.1:" + port}},
        {{"raw,file:" + dir.file("frames.txt"), "--raw-out", port}},
        {{"raw,file:" + dir.file("frames.txt"), "--beast-out", "127.0.0.1:" + port}},
        {{"raw,file:" + dir.file("frames.txt"), "--http", port}},
        {{"raw,file:" + dir.file("frames.txt"), "--json", dir.file("missing")}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        RunResult r = run_program(STATION, c.args, "", dir.path, 30);
        EXPECT_EQ(r.status, 2) << line << r.err;
        EXPECT_EQ(r.err.find("ended:"), std::string::npos) << line << r.err;
        EXPECT_NE(r.err.find("modes-station: "), std::string::npos) << line << r.err;
    }
    close(taken);
}

TEST(StationProgram, finite_inputs_end_the_run_with_the_end_line) {
    TempDir dir;
    std::string text = read_file(DATA + "traffic-toulouse-2020-02-12.txt");
    write_file(dir.file("frames.txt"), text);
    std::vector<Sent> frames = recorded_frames("traffic-toulouse-2020-02-12.txt");
    write_file(dir.file("frames.beast"), beast_of(frames, 0));
    StationRun s;
    // The same frames come in three ways: raw text from a file, Beast records from a file and raw
    // text on standard input. One is named with --input=, which must work like a bare argument.
    ASSERT_TRUE(station_start(
        &s, STATION,
        {"raw,file:" + dir.file("frames.txt"), "--input=beast,file:" + dir.file("frames.beast"),
         "raw,-", "--json", dir.path},
        dir.path, text));
    EXPECT_TRUE(wait_until([&] { return !station_running(&s); }, 60)) << station_err(&s);
    EXPECT_EQ(station_stop(&s, SIGKILL), 0) << station_err(&s);
    EndCounts c = end_counts(&s);
    ASSERT_TRUE(c.found) << station_err(&s);
    EXPECT_EQ(c.in, 3 * frames.size());
    EXPECT_EQ(c.decoded + c.refused, c.in);
    EXPECT_GT(c.decoded, 0u);
    EXPECT_EQ(c.lost, 0u);
    // The last aircraft.json was written after the last frame.
    EXPECT_EQ(json_messages(dir.file("aircraft.json")), c.decoded);
}

TEST(StationProgram, serves_stats_json_and_metrics_with_its_end_lines_counts) {
    TempDir dir;
    std::vector<Sent> frames = recorded_frames("traffic-toulouse-2020-02-12.txt");
    // Two Mode A/C replies among the frames: skipped, and counted as such.
    std::string beast = beast_record_bytes({0x12, 0x34}, 0x100, 0) + beast_of(frames, 0) +
                        beast_record_bytes({0x07, 0x00}, 0x200, 0);
    StationRun s;
    ASSERT_TRUE(station_start(
        &s, STATION, {"beast,listen:0", "--json", dir.path, "--http", "0", "--fix"}, dir.path));
    uint16_t http = station_port(&s, "map page");
    uint16_t input = station_port(&s, "input beast,listen:0");
    ASSERT_NE(http, 0) << station_err(&s);
    ASSERT_NE(input, 0) << station_err(&s);
    int fd = connect_to(input);
    send_all(fd, beast);
    // Closing ends this client, not the listening input, so the station runs on and can be asked
    // over HTTP.
    close(fd);
    httplib::Client client("127.0.0.1", http);
    // The newlines on both sides make it a whole line, so that a count of 123 is not taken for 12.
    std::string metrics, want = "\nmodes_frames_total " + std::to_string(frames.size()) + "\n";
    EXPECT_TRUE(wait_until(
        [&] {
            auto r = client.Get("/metrics");
            if (r && r->status == 200) metrics = r->body;
            return metrics.find(want) != std::string::npos &&
                   metrics.find("\nmodes_modeac_frames_total 2\n") != std::string::npos;
        },
        30))
        << metrics;
    EXPECT_NE(metrics.find("\nmodes_cpu_seconds_total{part=\"input\"} "), std::string::npos);
    auto served = client.Get("/data/stats.json");
    ASSERT_TRUE(served && served->status == 200);
    EXPECT_TRUE(json::parse(served->body)["latest"].is_object());
    EXPECT_EQ(station_stop(&s, SIGTERM), 0) << station_err(&s);
    EndCounts c = end_counts(&s);
    ASSERT_TRUE(c.found) << station_err(&s);
    // The last stats.json was written after the last frame.
    json total = read_json(dir.file("stats.json"))["total"];
    EXPECT_EQ(total["remote"]["modes"], c.in);
    EXPECT_EQ(total["messages"], c.decoded);
    // The two reasons for refusal must add up to the end line's refused.
    EXPECT_EQ(
        total["remote"]["bad"].get<uint64_t>() + total["remote"]["unknown_icao"].get<uint64_t>(),
        c.refused);
    EXPECT_EQ(total["remote"]["modeac"], 2);
    ASSERT_EQ(total["remote"]["accepted"].size(), 2u) << "--fix: clean and repaired";
    // The end line has one figure for both entries, so their sum is compared.
    EXPECT_EQ(total["remote"]["accepted"][0].get<uint64_t>() +
                  total["remote"]["accepted"][1].get<uint64_t>(),
              c.decoded);
    for (const char* part : {"main", "input", "feeds", "page"})
        EXPECT_TRUE(total["cpu"][part].is_number_unsigned()) << part;
    EXPECT_GT(total["tracks"]["all"].get<uint64_t>(), 0u);
}

TEST(StationProgram, usage_errors_say_one_line_and_exit_2) {
    TempDir dir;
    // --beast is the start of both --beast-out and --beast-push, so it cannot be completed to one
    // option. --json= does give a value, but an empty one.
    const struct {
        std::vector<std::string> args;  // input
        std::string line;               // expected: the first line, "" for the prefix only
    } cases[] = {
        {{}, ""},
        {{"nonsense"}, ""},
        {{"raw,-", "--ttl", "0"}, "--ttl: expected a number of seconds above 0, got '0'"},
        {{"raw,-", "--raw-out", "x"}, "--raw-out: expected [HOST:]PORT, got 'x'"},
        {{"raw,-", "--beast-push", "30004"}, "--beast-push: expected HOST:PORT, got '30004'"},
        {{"raw,-", "--json="}, "--json: empty folder name"},
        {{"raw,-", "--unknown"}, "unknown option '--unknown'"},
        {{"raw,-", "--beast"}, "ambiguous option '--beast'"},
    };
    for (const auto& c : cases) {
        RunResult r = run_program(STATION, c.args, "", dir.path, 30);
        EXPECT_EQ(r.status, 2) << r.err;
        // With an empty line the prefix alone is wanted, for messages whose wording is left open.
        EXPECT_EQ(r.err.rfind("modes-station: " + c.line, 0), 0u) << r.err;
        if (!c.line.empty()) {
            EXPECT_EQ(r.err, "modes-station: " + c.line +
                                 "\nmodes-station: try 'modes-station --help' for the options\n");
        }
    }
    RunResult help = run_program(STATION, {"--help"}, "", dir.path, 30);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("beast,tcp:"), std::string::npos) << help.out;
}

}  // namespace

// dump1090-mutability in network-only mode: frames in on its raw input port, out on its
// Beast output port, its aircraft.json written each second into its own folder.
struct Dump1090 {
    TempDir json_dir;
    StationRun run;
    uint16_t raw_in = 0, beast_out = 0;
};

bool start_dump1090(Dump1090* d, const std::string& program) {
    // Chosen here, because the station and the test have to know them.
    d->raw_in = free_port();
    d->beast_out = free_port();
    // Port 0 turns a dump1090 service off, unlike in the station, where it asks for any free port.
    // The heartbeat is off so that the output carries frames alone.
    std::vector<std::string> args = {"--net-only",
                                     "--net-bind-address",
                                     "127.0.0.1",
                                     "--net-ri-port",
                                     std::to_string(d->raw_in),
                                     "--net-ro-port",
                                     "0",
                                     "--net-sbs-port",
                                     "0",
                                     "--net-bi-port",
                                     "0",
                                     "--net-bo-port",
                                     std::to_string(d->beast_out),
                                     "--net-heartbeat",
                                     "0",
                                     "--write-json",
                                     d->json_dir.path,
                                     "--quiet"};
    if (!station_start(&d->run, program, args, d->json_dir.path)) return false;
    // Ready means that the Beast port takes a connection. This one is closed at once and is not
    // used for frames.
    return wait_until(
        [&] {
            int fd = connect_to(d->beast_out);
            if (fd < 0) return false;
            close(fd);
            return true;
        },
        30);
}

// Haversine formula on a sphere with the earth's mean radius. One degree of latitude gives about
// 111,195 m, so the 100 m allowed below is about 0.0009 degree.
double metres_between(double lat1, double lon1, double lat2, double lon2) {
    const double r = 6371008.8, rad = M_PI / 180;
    double dlat = (lat2 - lat1) * rad, dlon = (lon2 - lon1) * rad;
    double a =
        std::sin(dlat / 2) * std::sin(dlat / 2) +
        std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2 * r * std::asin(std::sqrt(a));
}

// dump1090 pads a callsign with spaces to eight characters: "N1TEST  " becomes "N1TEST".
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(StationProgram, reads_dump1090s_beast_output_into_the_aircraft_dump1090_lists) {
    std::string dump1090 = find_program("dump1090-mutability");
    REQUIRE_TOOL(!dump1090.empty(), "dump1090-mutability");
    int positions = 0;  // compared, over both recordings (the Toulouse one places none)
    for (const char* name : {"rs1090-short-flights-ts.txt", "traffic-toulouse-2020-02-12-ts.txt"}) {
        SCOPED_TRACE(name);
        Dump1090 d;
        ASSERT_TRUE(start_dump1090(&d, dump1090));
        TempDir dir;
        StationRun s;
        ASSERT_TRUE(station_start(
            &s, STATION, {"beast,tcp:127.0.0.1:" + std::to_string(d.beast_out), "--json", dir.path},
            dir.path));
        // Frames that dump1090 sends out before the station is connected would be missing from the
        // station's list.
        ASSERT_NE(station_wait_err(&s, "connected"), "") << station_err(&s);
        // The frames with their recorded times as a receiver's clock ("@" lines): dump1090
        // passes the clock on in its Beast records, and the station times them by it.
        std::string lines;
        for (const Sent& f : recorded_frames(name)) {
            char clock[16];
            std::snprintf(clock, sizeof clock, "%012llX",
                          static_cast<unsigned long long>(f.clock12));
            lines += '@';
            lines += clock;
            lines += bytes_hex(f.bytes.data(), f.bytes.size());
            lines += ";\n";
        }
        int in = connect_to(d.raw_in);
        ASSERT_GE(in, 0);
        send_all(in, lines);
        // Both settled: the same message count in two writes a second apart.
        uint64_t last = 0;
        EXPECT_TRUE(wait_until(
            [&] {
                uint64_t ours = json_messages(dir.file("aircraft.json"));
                json theirs = read_json(d.json_dir.file("aircraft.json"));
                // Our count must be the same as a round ago, above 0 and no larger than
                // dump1090's. Rounds of 0, 310, 450 and 450 settle on the fourth; last starts at
                // 0, so the first cannot.
                bool settled = ours > 0 && ours == last && theirs.is_object() &&
                               theirs["messages"].get<uint64_t>() >= ours;
                last = ours;
                // Longer than the second between dump1090's writes, so the next round reads a
                // newer file.
                if (!settled) usleep(1100 * 1000);
                return settled;
            },
            60));
        // The station is stopped before its file is read, while dump1090 runs on and its file is
        // read live.
        EXPECT_EQ(station_stop(&s, SIGTERM), 0);
        json mine = read_json(dir.file("aircraft.json"));
        json theirs = read_json(d.json_dir.file("aircraft.json"));
        ASSERT_TRUE(mine.is_object());
        ASSERT_TRUE(theirs.is_object());
        // With an empty list the loop below would pass without comparing a thing.
        ASSERT_FALSE(theirs["aircraft"].empty());
        // Goes through dump1090's list alone: an aircraft that the station shows in addition is no
        // failure.
        for (const json& t : theirs["aircraft"]) {
            const json* a = nullptr;
            for (const json& m : mine["aircraft"])
                if (m["hex"] == t["hex"]) a = &m;
            ASSERT_NE(a, nullptr) << t["hex"] << " missing: " << t.dump();
            if (t.contains("flight")) {
                EXPECT_EQ(trimmed(t["flight"]), (*a)["flight"]) << t.dump() << a->dump();
            }
            if (t.contains("altitude")) {
                EXPECT_EQ(t["altitude"], (*a)["alt_baro"]) << t.dump() << a->dump();
            }
            if (t.contains("lat")) {
                ASSERT_TRUE(a->contains("lat")) << t.dump() << a->dump();
                EXPECT_LT(metres_between(t["lat"], t["lon"], (*a)["lat"], (*a)["lon"]), 100.0)
                    << t.dump() << a->dump();
                ++positions;
            }
        }
        close(in);
        EXPECT_EQ(station_stop(&d.run, SIGTERM), 0);
    }
    // Guards against a run in which hardly a position was compared.
    EXPECT_GE(positions, 5);
}
