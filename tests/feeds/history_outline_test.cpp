// The history's ring and schedule, the range outline's sectors and buckets, and the saved
// state's format (feeds/history.h, feeds/outline.h, feeds/state_file.h), in-process.
// Bearings are worked by hand from the great-circle formula.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "feeds/history.h"
#include "feeds/http_page.h"
#include "feeds/outline.h"
#include "feeds/state_file.h"

namespace {

using nlohmann::json;

TEST(Outline, sectors_are_five_degrees_from_north_and_wrap_at_360) {
    struct {
        double bearing;  // input
        int sector;      // expected
    } cases[] = {
        {0, 0},        {4.999, 0}, {5, 1},   {90, 18}, {180, 36},    {270, 54},  {355, 71},
        {359.999, 71}, {360, 0},   {365, 1}, {-5, 71}, {-0.001, 71}, {720.5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outline_sector(c.bearing), c.sector) << "bearing " << c.bearing;
}

TEST(Outline, bearings_north_east_south_west_of_the_receiver) {
    struct {
        double from_lat, from_lon, to_lat, to_lon;  // input
        double bearing;                             // expected, degrees
        int sector;
    } cases[] = {
        {0, 0, 1, 0, 0, 0},      // north
        {0, 0, 0, 1, 90, 18},    // east
        {0, 0, -1, 0, 180, 36},  // south
        {0, 0, 0, -1, 270, 54},  // west
        // Along a parallel at 45 N the great circle starts a little north of east:
        // tan b = sin 1 cos 45 / (cos 45 sin 45 (1 - cos 1)) = 0.0123407 / 0.0000761
        {45, 0, 45, 1, 89.6464, 17},
        // Just west of north: 360 - atan(sin 0.01 cos 1 / sin 1) = 360 - 0.5729, the
        // last sector.
        {0, 0, 1, -0.01, 359.4271, 71},
        // Across the antimeridian: east of 179.5 E is 179.5 W.
        {0, 179.5, 0, -179.5, 90, 18},
    };
    for (const auto& c : cases) {
        double b = outline_bearing(c.from_lat, c.from_lon, c.to_lat, c.to_lon);
        EXPECT_NEAR(b, c.bearing, 1e-3) << c.to_lat << "," << c.to_lon;
        EXPECT_EQ(outline_sector(b), c.sector) << c.to_lat << "," << c.to_lon;
    }
    // One degree of a great circle: 3440.065 NM x pi / 180.
    EXPECT_NEAR(outline_range_nm(0, 0, 1, 0), 60.0405, 1e-3);
}

json points_of(const std::string& doc) {
    json j = json::parse(doc);
    return j["actualRange"]["last24h"]["points"];
}

TEST(Outline, keeps_the_farthest_point_of_each_sector_over_the_last_24_hours) {
    outline_configure(true, 0, 0);
    const double hour = 3600 * 490000.0;    // an hour's start, in seconds
    outline_add(hour + 10, 1, 0, 10000);    // north, 60 NM
    outline_add(hour + 20, 2, 0, 20000);    // north, 120 NM: farther, kept
    outline_add(hour + 30, 1.5, 0, 15000);  // north, nearer: not kept
    outline_add(hour + 40, 0, -1, 5000);    // west
    json p = points_of(outline_json());
    ASSERT_EQ(p.size(), 2u) << p;
    EXPECT_EQ(p[0], json::parse("[2.0,0.0,20000]"));  // by sector: north first
    EXPECT_EQ(p[1], json::parse("[0.0,-1.0,5000]"));
    // 23 hours on, both still count; 24 hours on, the first hour falls out.
    outline_add(hour + 23 * 3600, 0, 0.5, 1000);
    EXPECT_EQ(points_of(outline_json()).size(), 3u);
    outline_add(hour + 24 * 3600, 0, 0.5, 1000);
    p = points_of(outline_json());
    ASSERT_EQ(p.size(), 1u) << p;
    EXPECT_EQ(p[0], json::parse("[0.0,0.5,1000]"));
}

TEST(Outline, keeps_nothing_without_the_receivers_position) {
    outline_configure(false, 0, 0);
    outline_add(1000, 1, 0, 10000);
    EXPECT_FALSE(outline_kept());
    EXPECT_TRUE(points_of(outline_json()).empty());
}

std::string made_at(double now_s) {
    return "{\"now\":" + std::to_string(static_cast<long long>(now_s)) + "}";
}

double now_of(const HistorySnapshot& s) {
    std::string text;
    EXPECT_TRUE(history_gunzip(s.gzip, &text));
    return json::parse(text)["now"].get<double>();
}

TEST(History, a_snapshot_every_period_of_the_clock_the_ring_keeping_the_last) {
    history_configure(3, made_at);
    EXPECT_EQ(history_clock(-1), 0);       // not started: the next reading starts it
    EXPECT_EQ(history_clock(1000), 1030);  // the schedule starts
    EXPECT_EQ(history_clock(1029.9), 1030);
    EXPECT_EQ(history_count(), 0u);
    EXPECT_EQ(history_clock(1030), 1060);
    EXPECT_EQ(history_clock(1061), 1090);
    // A leap past several periods takes one snapshot, then goes on from there.
    EXPECT_EQ(history_clock(1200), 1230);
    EXPECT_EQ(history_count(), 3u);
    EXPECT_EQ(history_clock(1230), 1260);  // the fourth goes to slot 0
    EXPECT_EQ(history_count(), 3u);
    HistorySnapshot s;
    ASSERT_TRUE(history_get(0, &s));
    EXPECT_EQ(now_of(s), 1230);
    EXPECT_FALSE(history_get(3, &s));
    std::vector<HistorySnapshot> all = history_export();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(now_of(all[0]), 1061);
    EXPECT_EQ(now_of(all[1]), 1200);
    EXPECT_EQ(now_of(all[2]), 1230);
    // A clock that goes back (a recording after the host's clock) starts afresh.
    EXPECT_EQ(history_clock(500), 530);
    EXPECT_EQ(history_count(), 3u);
    EXPECT_EQ(history_clock(530), 560);
    ASSERT_TRUE(history_get(1, &s));
    EXPECT_EQ(now_of(s), 530);
}

TEST(History, none_kept_when_its_size_is_0) {
    history_configure(0, made_at);
    EXPECT_TRUE(std::isinf(history_clock(1000)));
    EXPECT_TRUE(std::isinf(history_clock(2000)));
    EXPECT_EQ(history_count(), 0u);
}

// A state with one of each record, the aircraft knowing a callsign and a position.
StateContents sample_state() {
    StateContents c;
    SkyAircraft a{};
    a.address = 0x4840D6;
    a.has = MF_CALLSIGN | MF_ALT_BARO | SKY_HAS_POSITION;
    std::strcpy(a.callsign, "KLM1023");
    a.alt_baro_ft = 38000;
    a.lat = 52.25;
    a.lon = 3.91;
    a.messages = 42;
    a.first_seen = 100;
    a.last_seen = 160;
    a.last_position = 150;
    a.clean_frames = 9;
    c.aircraft.push_back(a);
    c.history.push_back({130, http_page_gzip("{\"now\":130}")});
    OutlineBucket b{};
    b.hour = 490000;
    b.sector[18] = OutlinePoint{60, 0, 1, 12000};
    c.outline.push_back(b);
    return c;
}

void set_crc(std::string* bytes) {
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes->data()), bytes->size() - 4));
    std::memcpy(bytes->data() + bytes->size() - 4, &crc, 4);
}

TEST(StateFile, what_is_written_reads_back) {
    StateContents c = sample_state(), back;
    std::string why;
    ASSERT_TRUE(state_decode(state_encode(c), &back, &why)) << why;
    ASSERT_EQ(back.aircraft.size(), 1u);
    const SkyAircraft& a = back.aircraft[0];
    EXPECT_EQ(a.address, 0x4840D6u);
    EXPECT_EQ(a.has, c.aircraft[0].has);
    EXPECT_STREQ(a.callsign, "KLM1023");
    EXPECT_EQ(a.alt_baro_ft, 38000);
    EXPECT_EQ(a.lat, 52.25);
    EXPECT_EQ(a.lon, 3.91);
    EXPECT_EQ(a.messages, 42u);
    EXPECT_EQ(a.last_seen, 160);
    EXPECT_EQ(a.clean_frames, 9u);
    ASSERT_EQ(back.history.size(), 1u);
    EXPECT_EQ(back.history[0].now_s, 130);
    EXPECT_EQ(back.history[0].gzip, c.history[0].gzip);
    ASSERT_EQ(back.outline.size(), 1u);
    EXPECT_EQ(back.outline[0].hour, 490000);
    EXPECT_EQ(back.outline[0].sector[18].alt_ft, 12000);
}

// A record appended with a valid checksum.
std::string with_record(std::string bytes, uint16_t tag, const std::string& payload) {
    bytes.resize(bytes.size() - 4);
    uint32_t len = static_cast<uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&tag), 2);
    bytes.append(reinterpret_cast<const char*>(&len), 4);
    bytes += payload;
    bytes.append(4, '\0');
    set_crc(&bytes);
    return bytes;
}

TEST(StateFile, damaged_or_foreign_bytes_are_refused_with_a_reason) {
    const std::string good = state_encode(sample_state());
    std::string many;
    {
        StateContents c;
        c.aircraft.assign(SKY_MAX_AIRCRAFT + 1, sample_state().aircraft[0]);
        many = state_encode(c);
    }
    std::string wrong_version = good;
    wrong_version[8] = 2;
    set_crc(&wrong_version);
    std::string flipped = good;
    flipped[20] ^= 0x40;
    std::string sectors(8, '\0');
    uint16_t n = 1000;
    sectors.append(reinterpret_cast<const char*>(&n), 2);
    std::string long_record = good;
    long_record.resize(long_record.size() - 4);
    long_record += std::string("\x01\x00\xff\xff\xff\x0f", 6);
    long_record.append(4, '\0');
    set_crc(&long_record);
    std::string field_past_end = std::string("\x07", 1) + "address" + std::string("\x40", 1);
    struct {
        const char* what;
        std::string bytes;  // input
        const char* why;    // expected, the start of the reason
    } cases[] = {
        {"empty", "", "not a state file"},
        {"another file", "{\"now\":1}\n", "not a state file"},
        {"magic alone", good.substr(0, 8), "cut short"},
        {"truncated", good.substr(0, good.size() - 7), "bad checksum"},
        {"a byte flipped", flipped, "bad checksum"},
        {"a newer version", wrong_version, "version 2"},
        {"too many aircraft", many, "more aircraft than a sky holds"},
        {"a record longer than the file", long_record, "record cut short"},
        {"an outline of 1000 sectors", with_record(good, 3, sectors), "outline record of 1000"},
        {"a field past its record", with_record(good, 1, field_past_end),
         "aircraft record cut short"},
    };
    for (const auto& c : cases) {
        StateContents out;
        std::string why;
        EXPECT_FALSE(state_decode(c.bytes, &out, &why)) << c.what;
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.what << ": " << why;
        EXPECT_TRUE(out.aircraft.empty() && out.history.empty()) << c.what;
    }
}

TEST(StateFile, unknown_records_and_fields_read_as_unknown) {
    // A later version's additions: a record of a tag not known, a field of a name not known.
    std::string field = std::string("\x07", 1) + "address" + std::string("\x04", 1) +
                        std::string("\x01\x02\x03\x00", 4) + std::string("\x0b", 1) + "wind_speed" +
                        "x" + std::string("\x02", 1) + "ab";
    std::string bytes = with_record(with_record(state_encode({}), 77, "later"), 1, field);
    StateContents out;
    std::string why;
    ASSERT_TRUE(state_decode(bytes, &out, &why)) << why;
    ASSERT_EQ(out.aircraft.size(), 1u);
    EXPECT_EQ(out.aircraft[0].address, 0x030201u);
    EXPECT_EQ(out.aircraft[0].has, 0u);
}

}  // namespace
