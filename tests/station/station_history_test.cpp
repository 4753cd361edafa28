// The history, the range outline and --state through the real modes-station (the
// console shares them: tests/feeds/console_history_test.cpp): a timed recording read as
// fast as it can be (minutes of history in a moment), each snapshot against a sky fed
// in this process with the frames before its time, the files' layout against
// dump1090-mutability's, a restart that keeps everything, a version-1 state made by hand
// (tests/data/state-v1.bin), damaged states refused with their line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sky/sky.h"
#include "support/hex_bytes.h"
#include "support/loopback.h"
#include "support/run_binary.h"
#include "support/station_run.h"
#include "support/timed_recording.h"

namespace {

using nlohmann::json;

const std::string DATA = std::string(MODES_TEST_DATA) + "/data/";
const char* const STATION = MODES_STATION_BINARY;
constexpr double PERIOD_S = 30;

json read_json(const std::string& path) {
    bool exists = false;
    std::string text = read_file(path, &exists);
    return exists ? json::parse(text, nullptr, false) : json();
}

RunResult station(const std::vector<std::string>& args, const std::string& cwd) {
    return run_program(STATION, args, "", cwd, 120);
}

// hex -> messages of a document's aircraft.
std::map<std::string, uint64_t> messages_by_hex(const json& doc) {
    std::map<std::string, uint64_t> out;
    for (const json& a : doc["aircraft"]) out[a["hex"].get<std::string>()] = a["messages"];
    return out;
}

// The sky as the station had it when the clock reached t: every frame before the first
// of time t or later, expired at t.
std::map<std::string, uint64_t> sky_before(const std::vector<TimedFrame>& frames, double t) {
    SkyConfig config;
    config.max_range_nm = 0;
    Sky* sky = sky_create(config);
    for (const TimedFrame& f : frames) {
        if (f.t >= t) break;
        std::vector<uint8_t> b = hex_bytes(f.hex.c_str());
        sky_feed(sky, b.data(), static_cast<int>(b.size()), f.t, 0, nullptr);
    }
    sky_expire(sky, t);
    std::vector<SkyAircraft> shown;
    sky_snapshot(sky, &shown);
    sky_destroy(sky);
    std::map<std::string, uint64_t> out;
    char hex[8];
    for (const SkyAircraft& a : shown) {
        std::snprintf(hex, sizeof hex, "%06x", a.address);
        out[hex] = a.messages;
    }
    return out;
}

TEST(StationHistory, a_replayed_recording_gives_a_snapshot_every_30_s_of_its_own_time) {
    std::vector<TimedFrame> frames = long_recording(4);
    const double first = frames.front().t, last = frames.back().t;
    const size_t taken = static_cast<size_t>((last - first) / PERIOD_S);  // 8 for 246 s
    ASSERT_GE(taken, 4u);
    struct {
        const char* history;  // input: --history
        size_t held;          // expected: receiver.json's "history"
    } cases[] = {{"120", taken}, {"3", 3}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--history ") + c.history);
        TempDir dir;
        write_file(dir.file("rec.txt"), recording_text(frames));
        RunResult r = station({"raw,file:" + dir.file("rec.txt"), "--json", dir.path, "--history",
                               c.history, "--max-range", "0"},
                              dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        json receiver = read_json(dir.file("receiver.json"));
        if (c.held == 0) {
            EXPECT_FALSE(receiver.contains("history")) << receiver;
            EXPECT_FALSE(file_exists(dir.file("history_0.json")));
            continue;
        }
        ASSERT_EQ(receiver["history"], c.held) << receiver;
        EXPECT_FALSE(file_exists(dir.file("history_" + std::to_string(c.held) + ".json")));
        // The slots in time order: the last `held` of the snapshots taken, 30 s apart, the
        // first 30 s into the recording.
        std::map<double, json> by_time;
        for (size_t k = 0; k < c.held; ++k) {
            json h = read_json(dir.file("history_" + std::to_string(k) + ".json"));
            ASSERT_TRUE(h.is_object()) << k;
            by_time[h["now"].get<double>()] = h;
        }
        ASSERT_EQ(by_time.size(), c.held);
        size_t index = taken - c.held;  // of the snapshot taken first among those held
        for (const auto& [now, h] : by_time) {
            double due = first + PERIOD_S * static_cast<double>(index + 1);
            EXPECT_GE(now, due - 0.1) << index;
            EXPECT_LT(now, due + 2) << index;  // the first frame at or after it (%.1f)
            // The sky of that moment, not of the end of the file.
            EXPECT_EQ(messages_by_hex(h), sky_before(frames, due)) << index;
            ++index;
        }
    }
}

// JSON's kind of a value, as the layout compares them.
std::string kind(const json& v) {
    if (v.is_number()) return "number";
    return v.type_name();
}

TEST(StationHistory, history_files_have_the_layout_dump1090_mutability_writes) {
    std::string dump1090 = find_program("dump1090-mutability");
    REQUIRE_TOOL(!dump1090.empty(), "dump1090-mutability");
    std::vector<TimedFrame> frames = long_recording(2);
    // dump1090-mutability, its history and aircraft.json (a history file is a copy of it).
    TempDir theirs;
    StationRun d;
    uint16_t port = free_port();
    std::vector<std::string> args = {
        "--net-only", "--quiet", "--write-json", theirs.path,     "--lat",
        "33.8",       "--lon",   "-84.4",        "--net-ri-port", std::to_string(port)};
    for (const char* unused :
         {"--net-ro-port", "--net-sbs-port", "--net-bi-port", "--net-bo-port", "--net-heartbeat"})
        args.insert(args.end(), {unused, "0"});
    args.insert(args.end(), {"--net-bind-address", "127.0.0.1"});
    ASSERT_TRUE(station_start(&d, dump1090, args, theirs.path));
    int fd = -1;
    ASSERT_TRUE(wait_until([&] { return (fd = connect_to(port)) >= 0; }, 30));
    std::string raw;
    for (const TimedFrame& f : frames) raw += "*" + f.hex + ";\n";
    ASSERT_EQ(write(fd, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    json their_aircraft;
    ASSERT_TRUE(wait_until(
        [&] {
            their_aircraft = read_json(theirs.file("aircraft.json"));
            return their_aircraft.is_object() && their_aircraft["aircraft"].size() >= 5;
        },
        30));
    json their_history = read_json(theirs.file("history_0.json"));
    json their_receiver = read_json(theirs.file("receiver.json"));
    close(fd);
    station_stop(&d, SIGTERM);

    TempDir ours;
    write_file(ours.file("rec.txt"), recording_text(frames));
    RunResult r = station({"raw,file:" + ours.file("rec.txt"), "--json", ours.path, "--receiver",
                           "33.8,-84.4", "--max-range", "0"},
                          ours.path);
    ASSERT_EQ(r.status, 0) << r.err;
    json our_history = read_json(ours.file("history_0.json"));
    json our_receiver = read_json(ours.file("receiver.json"));
    ASSERT_TRUE(their_history.is_object() && our_history.is_object());
    // The document: the same keys of the same kinds.
    ASSERT_EQ(our_history.size(), their_history.size()) << our_history;
    for (const auto& [key, value] : their_history.items()) {
        ASSERT_TRUE(our_history.contains(key)) << key;
        EXPECT_EQ(kind(our_history[key]), kind(value)) << key;
    }
    EXPECT_EQ(kind(our_receiver["history"]), kind(their_receiver["history"]));
    // An aircraft: every key both write of the same kind, and the main ones in both.
    std::map<std::string, std::string> their_kinds, our_kinds;
    for (const json& a : their_aircraft["aircraft"])
        for (const auto& [key, value] : a.items()) their_kinds[key] = kind(value);
    for (const json& a : our_history["aircraft"])
        for (const auto& [key, value] : a.items()) our_kinds[key] = kind(value);
    size_t shared = 0;
    for (const auto& [key, k] : our_kinds)
        if (their_kinds.count(key)) {
            EXPECT_EQ(k, their_kinds[key]) << key;
            ++shared;
        }
    // (Its older names, "altitude" and "speed", are its own; the names both use agree.)
    for (const char* key : {"hex", "flight", "lat", "lon", "seen", "seen_pos", "messages"}) {
        EXPECT_TRUE(their_kinds.count(key)) << key;
        EXPECT_TRUE(our_kinds.count(key)) << key;
    }
    EXPECT_GE(shared, 6u);
}

TEST(StationHistory, the_state_survives_a_restart) {
    std::vector<TimedFrame> frames = long_recording(3);
    TempDir state, first, second;
    write_file(first.file("rec.txt"), recording_text(frames));
    write_file(second.file("none.txt"), "");
    // A time to live past the host's clock keeps the recording's aircraft in the sky.
    const std::vector<std::string> common = {"--state",     state.path,   "--ttl",
                                             "1000000000",  "--receiver", "33.8,-84.4",
                                             "--max-range", "0"};
    std::vector<std::string> a = {"raw,file:" + first.file("rec.txt"), "--json", first.path};
    a.insert(a.end(), common.begin(), common.end());
    RunResult r1 = station(a, first.path);
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_TRUE(file_exists(state.file("modes-station.state")));
    EXPECT_FALSE(file_exists(state.file(".modes-station.state.tmp")));

    std::vector<std::string> b = {"raw,file:" + second.file("none.txt"), "--json", second.path};
    b.insert(b.end(), common.begin(), common.end());
    RunResult r2 = station(b, second.path);
    ASSERT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(r2.err.find("--state"), std::string::npos) << r2.err;
    json before = read_json(first.file("aircraft.json")),
         after = read_json(second.file("aircraft.json"));
    EXPECT_FALSE(before["aircraft"].empty());
    EXPECT_EQ(messages_by_hex(after), messages_by_hex(before));
    // What the aircraft knew: callsigns and positions.
    std::map<std::string, json> known;
    for (const json& x : before["aircraft"]) known[x["hex"]] = x;
    for (const json& x : after["aircraft"])
        for (const char* key : {"flight", "squawk", "alt_baro", "lat", "lon", "track"})
            EXPECT_EQ(x.value(key, json()), known[x["hex"]].value(key, json())) << key;
    // The history goes on from where it was (the host's clock then adds its own).
    size_t held = read_json(first.file("receiver.json"))["history"];
    ASSERT_GE(held, 4u);
    EXPECT_GE(read_json(second.file("receiver.json"))["history"].get<size_t>(), held);
    for (size_t k = 0; k < held; ++k) {
        std::string name = "history_" + std::to_string(k) + ".json";
        EXPECT_EQ(read_file(second.file(name)), read_file(first.file(name))) << name;
    }
    EXPECT_EQ(read_file(second.file("outline.json")), read_file(first.file("outline.json")));
    EXPECT_GE(read_json(second.file("outline.json"))["actualRange"]["last24h"]["points"].size(),
              10u);
}

TEST(StationHistory, a_version_1_state_is_read) {
    TempDir state, out;
    write_file(state.file("modes-station.state"), read_file(DATA + "state-v1.bin"));
    write_file(out.file("none.txt"), "");
    RunResult r = station({"raw,file:" + out.file("none.txt"), "--json", out.path, "--state",
                           state.path, "--ttl", "1000000000", "--receiver", "33.8,-84.4"},
                          out.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("--state"), std::string::npos) << r.err;
    json aircraft = read_json(out.file("aircraft.json"))["aircraft"];
    ASSERT_EQ(aircraft.size(), 1u) << aircraft;
    EXPECT_EQ(aircraft[0]["hex"], "a5aa20");
    EXPECT_EQ(aircraft[0]["flight"], "N464T");
    EXPECT_EQ(aircraft[0]["alt_baro"], 1050);
    EXPECT_EQ(aircraft[0]["lat"], 33.864349);
    EXPECT_EQ(aircraft[0]["messages"], 7);
    EXPECT_EQ(read_file(out.file("history_0.json")),
              "{\"now\":1753827790.0,\"messages\":5,\"aircraft\":[\n"
              "{\"hex\":\"a5aa20\",\"flight\":\"N464T\",\"messages\":5}\n]}\n");
    EXPECT_EQ(read_json(out.file("outline.json"))["actualRange"]["last24h"]["points"],
              json::parse("[[33.8643,-84.3059,1050]]"));
}

TEST(StationHistory, a_damaged_or_foreign_state_is_refused_in_one_line_and_the_run_starts_empty) {
    const std::string good = read_file(DATA + "state-v1.bin");
    std::string flipped = good, newer = good;
    flipped[40] ^= 1;
    newer[8] = 9;
    struct {
        const char* what;
        std::string bytes;  // input
        const char* why;    // expected
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "bad checksum (damaged or cut short)"},
        {"a flipped bit", flipped, "bad checksum (damaged or cut short)"},
        {"a newer version", newer, "version 9 (this program reads 1 to 1)"},
        {"another program's file", "\x89PNG\r\n\x1a\n0000000000000000", "not a state file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir state, out;
        std::string path = state.file("modes-station.state");
        write_file(path, c.bytes);
        write_file(out.file("none.txt"), "");
        RunResult r = station({"raw,file:" + out.file("none.txt"), "--json", out.path, "--state",
                               state.path, "--ttl", "1000000000"},
                              out.path);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string line = "modes-station: --state: " + path + ": " + c.why + "; starting empty\n";
        EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("--state", line.size()), std::string::npos) << r.err;
        EXPECT_TRUE(read_json(out.file("aircraft.json"))["aircraft"].empty());
        EXPECT_FALSE(read_json(out.file("receiver.json"))["history"].get<int>() > 1);
    }
}

}  // namespace
