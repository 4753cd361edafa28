// The statistics: stats.json's rolling windows over samples of known counters, the
// console's /metrics read by Prometheus's own checker and growing with the built-in
// receiver's traffic, and stats.json laid out as dump1090-mutability's own (the real
// program run beside ours: same keys, same types). Without a tool a test is skipped, or
// failed when CI=true.
#include "feeds/stats.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/loopback.h"
#include "support/run_binary.h"
#include "support/station_run.h"

namespace {

using nlohmann::json;

constexpr double T0 = 1800000000;

// A minute's traffic: 600 frames, 500 taken clean, 10 repaired, 20 positions.
StatsSample sample_at(double seconds) {
    StatsSample s;
    s.time = T0 + seconds;
    auto per_s = [&](double per_minute) {
        return static_cast<uint64_t>(seconds * per_minute / 60);
    };
    s.sky.frames = per_s(600);
    s.sky.corrected = per_s(10);
    s.sky.accepted = per_s(500) + s.sky.corrected;
    s.sky.cpr.global_ok = per_s(20);
    s.cpu_known[static_cast<size_t>(StatsCpuPart::main)] = true;
    s.cpu_s[static_cast<size_t>(StatsCpuPart::main)] = seconds / 100;  // 1 % of a core
    return s;
}

TEST(Stats, windows_cover_the_last_whole_minutes_and_stay_right_for_hours) {
    struct Case {
        int seconds;  // run so far, sampled once a second
        // Expected: frames in last1min, last5min, last15min, total; latest's length.
        uint64_t last1, last5, last15, total;
        double latest_s;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {59, 0, 0, 0, 590, 59},
        {60, 600, 600, 600, 600, 0},
        {150, 600, 1200, 1200, 1500, 30},
        {330, 600, 3000, 3000, 3300, 30},
        {1000, 600, 3000, 9000, 10000, 40},
        {3 * 3600 + 15, 600, 3000, 9000, 108150, 15},
    };
    for (const Case& c : cases) {
        StatsWindows w;
        for (int t = 0; t <= c.seconds; ++t) stats_windows_add(&w, sample_at(t));
        json doc = json::parse(stats_json(w, sample_at(c.seconds), false));
        std::string at = "after " + std::to_string(c.seconds) + " s";
        EXPECT_EQ(doc["last1min"]["remote"]["modes"], c.last1) << at;
        EXPECT_EQ(doc["last5min"]["remote"]["modes"], c.last5) << at;
        EXPECT_EQ(doc["last15min"]["remote"]["modes"], c.last15) << at;
        EXPECT_EQ(doc["total"]["remote"]["modes"], c.total) << at;
        EXPECT_DOUBLE_EQ(doc["latest"]["end"].get<double>() - doc["latest"]["start"].get<double>(),
                         c.latest_s)
            << at;
        EXPECT_EQ(doc["last15min"]["end"], doc["latest"]["start"]) << at;
        // The window's other counters agree with its length.
        const json& m5 = doc["last5min"];
        double len = m5["end"].get<double>() - m5["start"].get<double>();
        EXPECT_EQ(m5["messages"], static_cast<uint64_t>(len * 510 / 60 + 0.5)) << at;
        EXPECT_EQ(m5["cpr"]["global_ok"], static_cast<uint64_t>(len * 20 / 60 + 0.5)) << at;
        EXPECT_EQ(m5["cpu"]["main"], static_cast<uint64_t>(len * 10 + 0.5)) << at;
    }
}

TEST(Stats, accepted_has_a_second_entry_for_repaired_frames_only_with_fix) {
    StatsWindows w;
    for (int t = 0; t <= 120; ++t) stats_windows_add(&w, sample_at(t));
    json plain = json::parse(stats_json(w, sample_at(120), false));
    json fixed = json::parse(stats_json(w, sample_at(120), true));
    EXPECT_EQ(plain["last1min"]["remote"]["accepted"], json::array({500}));
    EXPECT_EQ(fixed["last1min"]["remote"]["accepted"], json::array({500, 10}));
    EXPECT_EQ(fixed["last1min"]["messages"], 510);
}

// A running console with the built-in receiver and the page, its JSON folder in dir.
struct Console {
    TempDir dir;
    StationRun run;
    uint16_t http = 0;
    bool start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--live", "--http", "0", "--json", dir.path};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!station_start(&run, modes_binary(), args, dir.path, "", true)) return false;
        http = station_port(&run, "map page");
        return http != 0;
    }
};

// A counter's value in Prometheus text ("name{labels} value" or "name value"), -1 if absent.
double metric(const std::string& text, const std::string& series) {
    size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) return -1;
    return std::stod(text.substr(at + series.size() + 2));
}

TEST(Stats, metrics_pass_promtool_and_their_counters_grow_with_the_traffic) {
    std::string promtool = find_program("promtool");
    REQUIRE_TOOL(!promtool.empty(), "promtool (Debian's prometheus)");
    Console c;
    ASSERT_TRUE(c.start()) << station_err(&c.run);
    httplib::Client client("127.0.0.1", c.http);
    std::string first;
    ASSERT_TRUE(wait_until(
        [&] {
            auto r = client.Get("/metrics");
            if (!r || r->status != 200) return false;
            first = r->body;
            return metric(first, "modes_frames_total") > 0;
        },
        30));
    auto r = client.Get("/metrics");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    write_file(c.dir.file("metrics.txt"), first);
    std::string cmd = promtool + " check metrics < " + c.dir.file("metrics.txt") + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) said += buf;
    EXPECT_EQ(pclose(p), 0) << said << first;
    EXPECT_EQ(said, "") << first;

    const char* growing[] = {"modes_frames_total",
                             "modes_frames_accepted_total{repair=\"none\"}",
                             "modes_frames_by_df_total{df=\"17\"}",
                             "modes_cpr_messages_total{kind=\"airborne\"}",
                             "modes_cpu_seconds_total{part=\"main\"}",
                             "modes_cpu_seconds_total{part=\"feeds\"}"};
    for (const char* series : growing) {
        double before = metric(first, series);
        EXPECT_GE(before, 0) << series << " absent:\n" << first;
        EXPECT_TRUE(wait_until(
            [&] {
                auto again = client.Get("/metrics");
                return again && metric(again->body, series) > before;
            },
            30))
            << series << " stayed at " << before;
    }
    EXPECT_EQ(station_stop(&c.run, SIGTERM), 0);
}

// Every key of a document with its JSON type, by path ("total.remote.accepted": array).
void key_types(const json& j, const std::string& at, std::vector<std::string>* out) {
    if (!j.is_object()) return;
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string path = at.empty() ? it.key() : at + "." + it.key();
        const json& v = it.value();
        out->push_back(path + ": " + (v.is_number() ? "number" : v.type_name()));
        key_types(v, path, out);
    }
}

TEST(Stats, stats_json_has_dump1090_mutabilitys_keys_and_types) {
    std::string dump1090 = find_program("dump1090-mutability");
    REQUIRE_TOOL(!dump1090.empty(), "dump1090-mutability");
    TempDir theirs;
    StationRun d;
    ASSERT_TRUE(station_start(
        &d, dump1090,
        {"--net-only", "--net-bind-address", "127.0.0.1", "--net-ri-port", "0", "--net-ro-port",
         "0", "--net-sbs-port", "0", "--net-bi-port", "0", "--net-bo-port", "0", "--net-http-port",
         "0", "--write-json", theirs.path, "--quiet"},
        theirs.path));
    // It writes stats.json as it starts, then once a minute.
    json reference;
    ASSERT_TRUE(wait_until(
        [&] {
            bool exists = false;
            std::string text = read_file(theirs.file("stats.json"), &exists);
            reference = json::parse(text, nullptr, false);
            return exists && reference.is_object() && reference.contains("total");
        },
        30));
    station_stop(&d, SIGTERM);

    Console c;
    ASSERT_TRUE(c.start()) << station_err(&c.run);
    json ours;
    ASSERT_TRUE(wait_until(
        [&] {
            bool exists = false;
            std::string text = read_file(c.dir.file("stats.json"), &exists);
            ours = json::parse(text, nullptr, false);
            return exists && ours.is_object() && ours["total"]["messages"].is_number() &&
                   ours["total"]["messages"].get<uint64_t>() > 0;
        },
        30));
    httplib::Client client("127.0.0.1", c.http);
    auto served = client.Get("/data/stats.json");
    ASSERT_TRUE(served && served->status == 200);
    EXPECT_TRUE(json::parse(served->body).contains("last15min"));
    EXPECT_EQ(station_stop(&c.run, SIGTERM), 0);

    std::vector<std::string> want, have;
    key_types(reference, "", &want);
    key_types(ours, "", &have);
    for (const std::string& k : want) {
        // The processor's parts are each program's own: dump1090's are its demodulator,
        // its reader and the rest; ours are named after our threads.
        if (k.find(".cpu.") != std::string::npos) continue;
        EXPECT_NE(std::find(have.begin(), have.end(), k), have.end()) << k << " in dump1090's";
    }
    for (const char* window : {"latest", "last1min", "last5min", "last15min", "total"})
        for (const char* part : {"main", "input", "feeds", "page"})
            EXPECT_TRUE(ours[window]["cpu"][part].is_number_unsigned()) << window << " " << part;
    // The same numbers say the same things: every frame is "modes", taken or refused.
    const json& total = ours["total"];
    EXPECT_GE(total["remote"]["modes"].get<uint64_t>(),
              total["messages"].get<uint64_t>() + total["remote"]["bad"].get<uint64_t>());
    EXPECT_EQ(total["remote"]["accepted"].size(), 1u);
}

}  // namespace
