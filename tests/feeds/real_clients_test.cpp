// The feeds read by programs written by others: Debian's dump1090-mutability decoding
// our raw and Beast feeds (and the Beast records our feeds push to it, with their signal
// levels), the npm sbs1 parser reading our SBS feed (tests/feeds/
// sbs_check.js), and the map page in headless Chromium driven by playwright-core
// (tests/feeds/page_check.js; page_replay_check.js after a replayed recording,
// page_demo_check.js after a minute of the built-in receiver). Without a tool a test is skipped, or
// failed when CI=true.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "feeds/aircraft_json.h"
#include "feeds/feeds.h"
#include "receiver/adsb_encoder.h"
#include "sky/sky.h"
#include "support/loopback.h"
#include "support/run_binary.h"
#include "support/station_run.h"
#include "support/timed_recording.h"

namespace {

using nlohmann::json;

double metres_between(double lat1, double lon1, double lat2, double lon2) {
    const double r = 6371008.8, rad = M_PI / 180;
    double dlat = (lat2 - lat1) * rad, dlon = (lon2 - lon1) * rad;
    double a =
        std::sin(dlat / 2) * std::sin(dlat / 2) +
        std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2 * r * std::asin(std::sqrt(a));
}

json read_json(const std::string& path) {
    bool exists = false;
    std::string text = read_file(path, &exists);
    if (!exists || text.empty()) return json();
    return json::parse(text, nullptr, false);
}

// A document's key, or fallback while the document is not there yet (or not an object).
template <typename T>
T key_of(const json& doc, const char* key, T fallback) {
    return doc.is_object() ? doc.value(key, fallback) : fallback;
}

size_t positioned(const json& doc) {
    size_t n = 0;
    if (!doc.is_object() || !doc["aircraft"].is_array()) return 0;
    for (const json& a : doc["aircraft"]) n += a.contains("lat") ? 1 : 0;
    return n;
}

bool node_module(const char* name) {
    return file_exists(std::string(modes_source_dir()) + "/node_modules/" + name + "/package.json");
}

// The demo's twelve aircraft all heard with a position: the sky is complete.
constexpr size_t DEMO_AIRCRAFT = 12;

// One dump1090-mutability in network-only mode, reading one input port, writing its
// aircraft.json each second into its own folder.
struct Dump1090 {
    TempDir json_dir;
    StationRun run;
    uint16_t port = 0;
};

bool start_dump1090(Dump1090* d, const std::string& program, const char* input_option) {
    d->port = free_port();
    std::vector<std::string> args = {"--net-only",
                                     "--net-bind-address",
                                     "127.0.0.1",
                                     "--net-ri-port",
                                     "0",
                                     "--net-ro-port",
                                     "0",
                                     "--net-sbs-port",
                                     "0",
                                     "--net-bi-port",
                                     "0",
                                     "--net-bo-port",
                                     "0",
                                     "--net-heartbeat",
                                     "0",
                                     "--write-json",
                                     d->json_dir.path,
                                     "--lat",
                                     "48.6",
                                     "--lon",
                                     "2.35",
                                     "--quiet"};
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == input_option) args[i + 1] = std::to_string(d->port);
    if (!station_start(&d->run, program, args, d->json_dir.path)) return false;
    // Listening once a connection goes through.
    return wait_until(
        [&] {
            int fd = connect_to(d->port);
            if (fd < 0) return false;
            close(fd);
            return true;
        },
        30);
}

TEST(RealClients, dump1090_fed_from_our_raw_and_beast_feeds_lists_our_aircraft_where_we_do) {
    std::string dump1090 = find_program("dump1090-mutability");
    std::string socat = find_program("socat");
    REQUIRE_TOOL(!dump1090.empty(), "dump1090-mutability");
    REQUIRE_TOOL(!socat.empty(), "socat");

    Dump1090 from_raw, from_beast;
    ASSERT_TRUE(start_dump1090(&from_raw, dump1090, "--net-ri-port"));
    ASSERT_TRUE(start_dump1090(&from_beast, dump1090, "--net-bi-port"));
    TempDir dir;
    StationRun ours;
    ASSERT_TRUE(station_start(&ours, modes_binary(),
                              {"--live", "--raw-out", "0", "--beast-out", "0", "--json", dir.path},
                              dir.path));
    uint16_t raw = station_port(&ours, "raw feed");
    uint16_t beast = station_port(&ours, "Beast feed");
    ASSERT_NE(raw, 0);
    ASSERT_NE(beast, 0);
    StationRun raw_link, beast_link;
    auto link = [&](StationRun* r, uint16_t from, uint16_t to) {
        return station_start(
            r, socat,
            {"-u", "TCP:127.0.0.1:" + std::to_string(from), "TCP:127.0.0.1:" + std::to_string(to)},
            dir.path);
    };
    ASSERT_TRUE(link(&raw_link, raw, from_raw.port));
    ASSERT_TRUE(link(&beast_link, beast, from_beast.port));

    // Until both decoders have a position for every aircraft our sky shows.
    auto complete = [&](const std::string& path) {
        return positioned(read_json(path)) >= DEMO_AIRCRAFT;
    };
    EXPECT_TRUE(wait_until(
        [&] {
            return complete(dir.file("aircraft.json")) &&
                   complete(from_raw.json_dir.file("aircraft.json")) &&
                   complete(from_beast.json_dir.file("aircraft.json"));
        },
        60));

    // Stopped, our last aircraft.json and the frames the decoders got end together: the
    // last position of each aircraft is of the same frame on both sides.
    EXPECT_EQ(station_stop(&ours, SIGTERM), 0);
    // socat ends by itself once it has passed on the last byte of our closed feed.
    for (StationRun* l : {&raw_link, &beast_link}) {
        EXPECT_TRUE(wait_until([&] { return !station_running(l); }, 30));
        EXPECT_EQ(station_stop(l, SIGTERM, 10), 0) << station_err(l);
    }
    json mine = read_json(dir.file("aircraft.json"));
    double stopped = mine["now"].get<double>();
    for (Dump1090* d : {&from_raw, &from_beast}) {
        // Its next write after our end holds everything it was sent.
        EXPECT_TRUE(wait_until(
            [&] {
                json theirs = read_json(d->json_dir.file("aircraft.json"));
                return theirs.is_object() && theirs["now"].get<double>() > stopped + 1.5;
            },
            30));
    }
    ASSERT_GE(mine["aircraft"].size(), DEMO_AIRCRAFT);
    int level_or_close = 0;
    for (Dump1090* d : {&from_raw, &from_beast}) {
        const char* which = d == &from_raw ? "raw" : "Beast";
        json theirs = read_json(d->json_dir.file("aircraft.json"));
        ASSERT_TRUE(theirs.is_object()) << which;
        for (const json& a : mine["aircraft"]) {
            const json* match = nullptr;
            for (const json& t : theirs["aircraft"])
                if (t["hex"] == a["hex"]) match = &t;
            ASSERT_NE(match, nullptr) << which << ": " << a["hex"] << " missing";
            // Level aircraft: the same altitude. dump1090-mutability keeps an extended
            // squitter's altitude over a newer one from a surveillance reply (DF 0, 4,
            // 16, 20: seen fed by hand, 38000 kept against a DF 4 saying 38025), where
            // our sky takes the newest; so a climbing or descending aircraft may differ
            // by what it climbed between its last squitter and its last reply.
            if (a.contains("alt_baro") && a["alt_baro"].is_number()) {
                int rate = a.contains("baro_rate")   ? a["baro_rate"].get<int>()
                           : a.contains("geom_rate") ? a["geom_rate"].get<int>()
                                                     : 0;
                ASSERT_TRUE((*match)["altitude"].is_number()) << which << " " << match->dump();
                int diff = std::abs((*match)["altitude"].get<int>() - a["alt_baro"].get<int>());
                if (rate == 0) {
                    EXPECT_EQ(diff, 0)
                        << which << " ours " << a.dump() << " theirs " << match->dump();
                } else {
                    EXPECT_LE(diff, 100)
                        << which << " ours " << a.dump() << " theirs " << match->dump();
                }
                ++level_or_close;
            }
            ASSERT_TRUE(a.contains("lat")) << a["hex"];
            ASSERT_TRUE(match->contains("lat")) << which << ": no position for " << a["hex"];
            double m = metres_between(a["lat"], a["lon"], (*match)["lat"], (*match)["lon"]);
            EXPECT_LT(m, 100.0) << which << " " << a["hex"] << ": ours " << a["lat"] << ","
                                << a["lon"] << " theirs " << (*match)["lat"] << ","
                                << (*match)["lon"];
        }
    }
    // Every airborne aircraft's altitude was compared, on both decoders.
    EXPECT_GE(level_or_close, 2 * static_cast<int>(DEMO_AIRCRAFT - 2));
    station_stop(&from_raw.run, SIGTERM);
    station_stop(&from_beast.run, SIGTERM);
}

TEST(RealClients, dump1090_pushed_our_beast_records_shows_the_level_our_sky_gives) {
    std::string dump1090 = find_program("dump1090-mutability");
    REQUIRE_TOOL(!dump1090.empty(), "dump1090-mutability");
    Dump1090 d;
    ASSERT_TRUE(start_dump1090(&d, dump1090, "--net-bi-port"));
    FeedsConfig c;
    ASSERT_TRUE(feeds_parse_push(("127.0.0.1:" + std::to_string(d.port)).c_str(), FeedFormat::beast,
                                 &c.push.emplace_back()));
    ASSERT_TRUE(feeds_start(c));
    ASSERT_TRUE(wait_until([] { return feeds_stats().push_connected == 1; }, 30));

    // Eight identifications of one aircraft, signal bytes 255 and 128 in turn: a mean
    // power of 0.62598, -2.0 dBFS.
    AdsbFrame f = adsb_extended_squitter(5, 0x4840D6, adsb_me_identification(4, 0, "KLM1023"));
    std::vector<SkyInputFrame> frames(8);
    for (size_t i = 0; i < frames.size(); ++i) {
        std::memcpy(frames[i].bytes, f.bytes, f.len);
        frames[i].len = f.len;
        frames[i].signal = i % 2 == 0 ? 255 : 128;
        frames[i].clock12 = 1200000 * (i + 1);
        frames[i].time_s = 100 + i * 0.1;
    }
    Sky* sky = sky_create(SkyConfig{});
    std::vector<SkyFrameResult> results(frames.size());
    ASSERT_EQ(sky_feed_block(sky, frames.data(), frames.size(), results.data()), frames.size());
    feeds_offer_block(frames.data(), results.data(), frames.size());
    std::vector<SkyAircraft> shown;
    sky_snapshot(sky, &shown);
    sky_destroy(sky);
    ASSERT_EQ(shown.size(), 1u);
    json mine = json::parse(aircraft_json(shown, 0, -1, 8))["aircraft"][0];

    json match;
    EXPECT_TRUE(wait_until(
        [&] {
            json theirs = read_json(d.json_dir.file("aircraft.json"));
            if (!theirs.is_object()) return false;
            for (const json& a : theirs["aircraft"])
                if (a["hex"] == "4840d6" && a["messages"] == 8) match = a;
            return match.is_object();
        },
        30));
    feeds_stop();
    station_stop(&d.run, SIGTERM);
    ASSERT_TRUE(match.is_object());
    EXPECT_EQ(mine["rssi"].get<double>(), -2.0);
    EXPECT_EQ(match["rssi"].get<double>(), mine["rssi"].get<double>()) << match.dump();
}

TEST(RealClients, the_sbs1_parser_reads_every_line_and_its_fields_match_aircraft_json) {
    std::string node = find_program("node");
    REQUIRE_TOOL(!node.empty(), "node");
    REQUIRE_TOOL(node_module("sbs1"), "the npm package sbs1 (npm ci)");
    TempDir dir;
    StationRun ours;
    ASSERT_TRUE(station_start(&ours, modes_binary(),
                              {"--live", "--sbs-out", "0", "--json", dir.path}, dir.path));
    uint16_t sbs = station_port(&ours, "SBS feed");
    ASSERT_NE(sbs, 0);
    StationRun check;
    ASSERT_TRUE(station_start(&check, node,
                              {std::string(modes_source_dir()) + "/tests/feeds/sbs_check.js",
                               std::to_string(sbs), dir.file("aircraft.json")},
                              dir.path));
    // A sky with every demo aircraft placed, then the end: the feed closes after the
    // last aircraft.json is written.
    EXPECT_TRUE(wait_until(
        [&] { return positioned(read_json(dir.file("aircraft.json"))) >= DEMO_AIRCRAFT; }, 60));
    EXPECT_EQ(station_stop(&ours, SIGTERM), 0);
    // It ends by itself when the feed closes.
    EXPECT_TRUE(wait_until([&] { return !station_running(&check); }, 60));
    EXPECT_EQ(station_stop(&check, SIGTERM, 10), 0) << station_out(&check) << station_err(&check);
    json summary = json::parse(station_out(&check), nullptr, false);
    ASSERT_TRUE(summary.is_object()) << station_out(&check);
    EXPECT_GE(summary["aircraft"].get<int>(), static_cast<int>(DEMO_AIRCRAFT));
    EXPECT_GE(summary["compared"].get<int>(), static_cast<int>(4 * DEMO_AIRCRAFT));
    EXPECT_TRUE(summary["faults"].empty()) << summary["faults"].dump(1);
}

// Runs one of the page's checks (tests/feeds/SCRIPT ARGS... CHROMIUM ARTIFACTS) in
// headless Chromium to its end and reads its JSON summary; skips (or fails under CI)
// without the tools. The screenshots stay beside the program, in build/test-artifacts/.
void run_page_check(const char* script, std::vector<std::string> args, json* summary,
                    std::string* artifacts) {
    std::string node = find_program("node");
    std::string chromium = find_program("chromium");
    REQUIRE_TOOL(!node.empty(), "node");
    REQUIRE_TOOL(!chromium.empty(), "chromium");
    REQUIRE_TOOL(node_module("playwright-core"), "the npm package playwright-core (npm ci)");
    std::string binary = modes_binary();
    *artifacts = binary.substr(0, binary.rfind('/')) + "/test-artifacts";
    args.insert(args.begin(), std::string(modes_source_dir()) + "/tests/feeds/" + script);
    args.push_back(chromium);
    args.push_back(*artifacts);
    TempDir dir;
    StationRun check;
    ASSERT_TRUE(station_start(&check, node, args, dir.path));
    EXPECT_TRUE(wait_until([&] { return !station_running(&check); }, 150));
    EXPECT_EQ(station_stop(&check, SIGTERM, 10), 0) << station_out(&check) << station_err(&check);
    *summary = json::parse(station_out(&check), nullptr, false);
    ASSERT_TRUE(summary->is_object()) << station_out(&check) << station_err(&check);
    EXPECT_TRUE((*summary)["faults"].empty()) << (*summary)["faults"].dump(1);
}

// One run of the built-in receiver: the page at once (tests/feeds/page_check.js), then,
// after a minute (two snapshots), in both themes at desktop and phone width with altitude
// colours, the legend, a selected aircraft's panel and trails from the minute before
// (tests/feeds/page_demo_check.js).
TEST(RealClients, headless_chromium_shows_the_sky_on_the_page_moving_and_selectable) {
    TempDir dir;
    StationRun ours;
    ASSERT_TRUE(station_start(&ours, modes_binary(), {"--live", "--http", "0"}, dir.path));
    uint16_t http = station_port(&ours, "map page");
    ASSERT_NE(http, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(http) + "/";
    json summary, later;
    std::string artifacts;
    run_page_check("page_check.js", {url}, &summary, &artifacts);
    if (!IsSkipped() && !HasFatalFailure())
        run_page_check("page_demo_check.js", {url}, &later, &artifacts);
    EXPECT_EQ(station_stop(&ours, SIGTERM), 0);
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_GE(summary["counts"]["rows"].get<int>(), static_cast<int>(DEMO_AIRCRAFT));
    for (const char* shot :
         {"page-1.png", "page-2.png", "page-selected.png", "page-dark.png", "page-phone.png",
          "page-phone-dark.png", "page-demo.png", "page-demo-dark.png", "page-demo-phone.png",
          "page-demo-phone-dark.png"})
        EXPECT_TRUE(file_exists(artifacts + "/" + shot)) << shot;
}

// Two minutes of a timed recording played in a few seconds (its snapshots on its own
// clock), with the test's aircraft database: the page opened after them draws the
// trails of those two minutes and names the aircraft of the database
// (tests/feeds/page_replay_check.js). The live aircraft.json is on the recording's clock
// too: the page's trails and ages run on one.
TEST(RealClients, headless_chromium_shows_two_minutes_of_replayed_history_and_who_flies) {
    TempDir dir;
    std::vector<TimedFrame> frames = long_recording(2);
    write_file(dir.file("rec.txt"), recording_text(frames));
    const int taken = static_cast<int>((frames.back().t - frames.front().t) / 30);  // 4
    StationRun ours;
    ASSERT_TRUE(station_start(
        &ours, modes_binary(),
        {"--live", "--com1", "file:" + dir.file("rec.txt"), "--http", "0", "--json", dir.path,
         "--receiver", "33.8,-84.4", "--max-range", "0", "--ttl", "1000000000", "--aircraft-db",
         std::string(MODES_TEST_DATA) + "/data/aircraft-db-test.csv"},
        dir.path, "", true));
    uint16_t http = station_port(&ours, "map page");
    ASSERT_NE(http, 0);
    ASSERT_TRUE(wait_until(
        [&] { return key_of(read_json(dir.file("receiver.json")), "history", 0) == taken; }, 60));
    double now = key_of(read_json(dir.file("aircraft.json")), "now", 0.0);
    EXPECT_GE(now, frames[frames.size() / 2].t);
    EXPECT_LT(now, frames.back().t + 60);
    json summary;
    std::string artifacts;
    run_page_check("page_replay_check.js", {"http://127.0.0.1:" + std::to_string(http) + "/"},
                   &summary, &artifacts);
    EXPECT_EQ(station_stop(&ours, SIGTERM), 0);
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(summary["history"]["snapshots"], taken);
    for (const char* shot : {"page-replay-history.png", "page-replay-identity.png"})
        EXPECT_TRUE(file_exists(artifacts + "/" + shot)) << shot;
}

// The documents our sky does not give yet (history snapshots, the range outline,
// registrations and types), from the check's own loopback server.
TEST(RealClients, headless_chromium_draws_history_outline_and_identities_from_fixture_documents) {
    REQUIRE_TOOL(file_exists("/usr/share/javascript/leaflet/leaflet.js"), "libjs-leaflet");
    json summary;
    std::string artifacts;
    run_page_check("page_fixture_check.js", {modes_source_dir()}, &summary, &artifacts);
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_TRUE(file_exists(artifacts + "/page-fixture.png"));
}

}  // namespace
