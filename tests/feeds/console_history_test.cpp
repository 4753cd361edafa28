// The console's history, range outline and --state (the station's are tested at length
// in tests/station/station_history_test.cpp): a timed recording on COM1, played at the
// line's rate, makes minutes of history in about a second; the page's server gives each
// snapshot as the file has it; the state written at SIGTERM comes back in the next run.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/run_binary.h"
#include "support/station_run.h"
#include "support/timed_recording.h"

namespace {

using nlohmann::json;

json read_json(const std::string& path) {
    bool exists = false;
    std::string text = read_file(path, &exists);
    return exists ? json::parse(text, nullptr, false) : json();
}

TEST(ConsoleHistory, a_replayed_recording_makes_history_served_as_written_and_kept_by_state) {
    TempDir dir, state;
    // Every third frame of four copies: 4 minutes of the recording in 30 KB, a few
    // seconds at 115200 baud.
    std::vector<TimedFrame> frames = long_recording(4, 3);
    write_file(dir.file("rec.txt"), recording_text(frames));
    const size_t taken = static_cast<size_t>((frames.back().t - frames.front().t) / 30);
    StationRun s;
    ASSERT_TRUE(station_start(&s, modes_binary(),
                              {"--live", "--com1", "file:" + dir.file("rec.txt"), "--http", "0",
                               "--json", dir.path, "--receiver", "33.8,-84.4", "--max-range", "0",
                               "--state", state.path, "--ttl", "1000000000"},
                              dir.path, "", true));
    uint16_t http = station_port(&s, "map page");
    ASSERT_NE(http, 0);
    ASSERT_TRUE(wait_until(
        [&] {
            json r = read_json(dir.file("receiver.json"));
            return r.is_object() && r.value("history", 0) == static_cast<int>(taken);
        },
        60))
        << read_file(dir.file("receiver.json"));
    httplib::Client client("127.0.0.1", http);
    for (size_t k = 0; k < taken; ++k) {
        std::string name = "history_" + std::to_string(k) + ".json";
        ASSERT_TRUE(wait_until([&] { return file_exists(dir.file(name)); }, 30)) << name;
        auto res = client.Get("/data/" + name);
        ASSERT_TRUE(res) << name;
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, read_file(dir.file(name))) << name;
    }
    auto gz = client.Get("/data/history_0.json", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(gz);
    EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(client.Get("/data/history_" + std::to_string(taken) + ".json")->status, 404);
    EXPECT_EQ(client.Get("/data/history_x.json")->status, 404);
    auto outline = client.Get("/data/outline.json");
    ASSERT_TRUE(outline);
    json points = json::parse(outline->body)["actualRange"]["last24h"]["points"];
    EXPECT_GE(points.size(), 5u) << outline->body;
    EXPECT_EQ(station_stop(&s, SIGTERM), 0) << station_err(&s);
    json before = read_json(dir.file("aircraft.json"));
    ASSERT_FALSE(before["aircraft"].empty());

    // The next run, with nothing on COM1, starts with the sky, the history and the outline.
    TempDir again;
    StationRun t;
    ASSERT_TRUE(station_start(&t, modes_binary(),
                              {"--live", "--com1", "none", "--json", again.path, "--receiver",
                               "33.8,-84.4", "--state", state.path, "--ttl", "1000000000"},
                              again.path, "", true));
    ASSERT_TRUE(wait_until([&] { return file_exists(again.file("receiver.json")); }, 30));
    EXPECT_EQ(station_stop(&t, SIGTERM), 0) << station_err(&t);
    json after = read_json(again.file("aircraft.json"));
    ASSERT_EQ(after["aircraft"].size(), before["aircraft"].size()) << after;
    for (size_t i = 0; i < after["aircraft"].size(); ++i) {
        EXPECT_EQ(after["aircraft"][i]["hex"], before["aircraft"][i]["hex"]);
        EXPECT_EQ(after["aircraft"][i]["messages"], before["aircraft"][i]["messages"]);
    }
    EXPECT_GE(read_json(again.file("receiver.json"))["history"].get<size_t>(), taken);
    EXPECT_EQ(read_file(again.file("history_0.json")), read_file(dir.file("history_0.json")));
    EXPECT_EQ(read_file(again.file("outline.json")), read_file(dir.file("outline.json")));
}

}  // namespace
