// Positions in the sky: global CPR from a pair no more than 10 s apart (the newest half's
// position), local CPR against the aircraft's last position or the receiver, surface
// positions, and the range and speed checks that discard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "receiver/adsb_encoder.h"
#include "sky/sky.h"
#include "support/sky_frames.h"

namespace {

constexpr uint32_t PLANE = 0x4840D6;
constexpr double RX_LAT = 48.60, RX_LON = 2.35;

struct SkyDeleter {
    void operator()(Sky* s) const { sky_destroy(s); }
};
using SkyPtr = std::unique_ptr<Sky, SkyDeleter>;

SkyPtr make_sky(SkyConfig c = {}) {
    return SkyPtr(sky_create(c));
}

SkyConfig with_receiver(double lat = RX_LAT, double lon = RX_LON) {
    SkyConfig c;
    c.have_receiver = true;
    c.receiver_lat = lat;
    c.receiver_lon = lon;
    return c;
}

// Great-circle metres, written here from the haversine so the check does not lean on
// the sky's own distance.
double metres(double lat1, double lon1, double lat2, double lon2) {
    const double r = std::numbers::pi / 180;
    double a =
        std::pow(std::sin((lat2 - lat1) * r / 2), 2) +
        std::cos(lat1 * r) * std::cos(lat2 * r) * std::pow(std::sin((lon2 - lon1) * r / 2), 2);
    return 2 * 6371000.0 * std::asin(std::sqrt(a));
}

AdsbFrame airborne(double lat, double lon, bool odd, uint32_t address = PLANE) {
    return adsb_extended_squitter(5, address,
                                  adsb_me_airborne_position(11, 35000, false, lat, lon, odd));
}

AdsbFrame surface(double lat, double lon, bool odd, double kt = 15, double track = 90) {
    return adsb_extended_squitter(6, PLANE, adsb_me_surface_position(7, kt, track, lat, lon, odd));
}

AdsbFrame from_hex(const char* hex) {
    AdsbFrame f{};
    f.len = 14;
    for (int i = 0; i < 14; ++i) {
        unsigned v = 0;
        std::sscanf(hex + 2 * i, "%2x", &v);
        f.bytes[i] = static_cast<uint8_t>(v);
    }
    return f;
}

SkyFrameResult feed(Sky* s, const AdsbFrame& f, double t) {
    SkyFrameResult r;
    sky_feed(s, f.bytes, f.len, t, 0, &r);
    return r;
}

// The frame resolved a position within within_m of lat, lon.
::testing::AssertionResult at(const SkyFrameResult& r, double lat, double lon, double within_m) {
    if (!r.position) return ::testing::AssertionFailure() << "no position resolved";
    if (!(r.aircraft.has & SKY_HAS_POSITION))
        return ::testing::AssertionFailure() << "the aircraft holds no position";
    double d = metres(r.aircraft.lat, r.aircraft.lon, lat, lon);
    if (d > within_m)
        return ::testing::AssertionFailure() << r.aircraft.lat << ", " << r.aircraft.lon << " is "
                                             << d << " m from " << lat << ", " << lon;
    return ::testing::AssertionSuccess();
}

// A published pair of address 40621D, type code 11:
//   even 8D40621D58C382D690C8AC2863A7: YZ 93000, XZ 51372
//   odd  8D40621D58C386435CC412692AD6: YZ 74158, XZ 50194
// j = floor((59 * 93000 - 60 * 74158) / 2^17 + 1/2) = floor(7.9156 + 0.5) = 8
// even latitude 6 * (8 + 93000 / 2^17) = 52.25720; odd 360/59 * (8 + 74158 / 2^17) =
// 52.26578; NL 36 for both.
// Even newest: m = floor((51372 * 35 - 50194 * 36) / 2^17 + 1/2) = 0, longitude
// 360/36 * (0 + 51372 / 2^17) = 3.91937. Odd newest: n = 35, 360/35 * 50194 / 2^17 =
// 3.93891.
const char* const PUBLISHED_EVEN = "8D40621D58C382D690C8AC2863A7";
const char* const PUBLISHED_ODD = "8D40621D58C386435CC412692AD6";

TEST(SkyPosition, global_decode_gives_the_newest_halfs_position) {
    {
        SkyPtr s = make_sky();
        EXPECT_FALSE(feed(s.get(), from_hex(PUBLISHED_EVEN), 0).position);
        SkyFrameResult r = feed(s.get(), from_hex(PUBLISHED_ODD), 1);
        EXPECT_TRUE(at(r, 52.26578, 3.93891, 10));
        EXPECT_EQ(r.aircraft.last_position, 1);
    }
    {
        SkyPtr s = make_sky();
        feed(s.get(), from_hex(PUBLISHED_ODD), 0);
        SkyFrameResult r = feed(s.get(), from_hex(PUBLISHED_EVEN), 1);
        EXPECT_TRUE(at(r, 52.25720, 3.91937, 10));
        EXPECT_EQ(sky_stats(s.get()).positions, 1u);
    }
}

TEST(SkyPosition, halves_more_than_ten_seconds_apart_are_not_paired) {
    SkyPtr s = make_sky();
    feed(s.get(), from_hex(PUBLISHED_EVEN), 0);
    EXPECT_FALSE(feed(s.get(), from_hex(PUBLISHED_ODD), 10.5).position);
    SkyPtr edge = make_sky();
    feed(edge.get(), from_hex(PUBLISHED_EVEN), 0);
    EXPECT_TRUE(feed(edge.get(), from_hex(PUBLISHED_ODD), 10).position);
}

TEST(SkyPosition, without_times_any_two_halves_pair) {
    SkyPtr s = make_sky();
    feed(s.get(), from_hex(PUBLISHED_EVEN), -1);
    SkyFrameResult r = feed(s.get(), from_hex(PUBLISHED_ODD), -1);
    EXPECT_TRUE(at(r, 52.26578, 3.93891, 10));
    EXPECT_EQ(r.aircraft.last_position, -1);
}

TEST(SkyPosition, one_half_is_decoded_against_the_aircrafts_last_position) {
    SkyConfig c;
    c.ttl_s = 3600;
    SkyPtr s = make_sky(c);
    feed(s.get(), airborne(52.0, 4.0, false), 0);
    ASSERT_TRUE(feed(s.get(), airborne(52.0, 4.0, true), 1).position);
    // 29 s later the odd half is too old for a pair: local decode, 0.1 degree on.
    SkyFrameResult r = feed(s.get(), airborne(52.1, 4.05, false), 30);
    EXPECT_TRUE(at(r, 52.1, 4.05, 50));
    // A reference more than 10 minutes old is not used (and there is no receiver).
    SkyFrameResult late = feed(s.get(), airborne(52.2, 4.1, true), 30 + 600.5);
    EXPECT_TRUE(late.accepted);
    EXPECT_FALSE(late.position);
    EXPECT_FALSE(late.position_discarded);
}

TEST(SkyPosition, one_half_is_decoded_against_the_receiver_within_180_nm) {
    SkyConfig c = with_receiver();
    c.max_range_nm = 180;
    SkyPtr s = make_sky(c);
    // 2 degrees north: 120 NM.
    SkyFrameResult r = feed(s.get(), airborne(50.6, 2.35, false), 0);
    EXPECT_TRUE(at(r, 50.6, 2.35, 50));
    // 2 degrees north and 4 east: within half a zone both ways (3 degrees of latitude,
    // 4.9 of longitude at NL 37), so the decode is right, but 196 NM from the receiver.
    SkyPtr far = make_sky(c);
    SkyFrameResult f = feed(far.get(), airborne(50.6, 6.35, false), 0);
    EXPECT_TRUE(f.accepted);
    EXPECT_FALSE(f.position);
    EXPECT_FALSE(f.position_discarded);
}

TEST(SkyPosition, receiver_decodes_stop_at_360_nm_less_max_range) {
    // Default max range 300 NM: an aircraft 310 NM north would decode one zone (360 NM)
    // south, 50 NM from the receiver, so only decodes within 60 NM are sure.
    const struct {
        double lat;     // input, due north of the receiver
        bool resolved;  // expected
    } cases[] = {{48.6 + 50 / 60.0, true},
                 {48.6 + 59 / 60.0, true},
                 {48.6 + 61 / 60.0, false},
                 {48.6 + 170 / 60.0, false}};
    for (const auto& c : cases) {
        SkyPtr s = make_sky(with_receiver());
        SkyFrameResult r = feed(s.get(), airborne(c.lat, 2.35, true), 0);
        EXPECT_EQ(r.position, c.resolved) << c.lat;
        if (c.resolved) {
            EXPECT_TRUE(at(r, c.lat, 2.35, 50));
        }
    }
    SkyConfig unlimited = with_receiver();
    unlimited.max_range_nm = 0;
    SkyPtr s = make_sky(unlimited);
    EXPECT_FALSE(feed(s.get(), airborne(48.7, 2.35, true), 0).position);
}

TEST(SkyPosition, positions_beyond_max_range_are_discarded_and_counted) {
    SkyConfig c = with_receiver();
    c.max_range_nm = 100;
    SkyPtr s = make_sky(c);
    // 120 NM: past 100, whether decoded against the receiver or from the pair.
    SkyFrameResult first = feed(s.get(), airborne(50.6, 2.35, false), 0);
    EXPECT_TRUE(first.position_discarded);
    SkyFrameResult r = feed(s.get(), airborne(50.6, 2.35, true), 1);
    EXPECT_FALSE(r.position);
    EXPECT_TRUE(r.position_discarded);
    EXPECT_FALSE(r.aircraft.has & SKY_HAS_POSITION);
    EXPECT_EQ(sky_stats(s.get()).positions_discarded, 2u);
    // The default: 300 NM. 56.1 N is 7.5 degrees, 450 NM, north of the receiver (too far
    // for its first half to be decoded against the receiver).
    SkyPtr d = make_sky(with_receiver());
    EXPECT_FALSE(feed(d.get(), airborne(56.1, 2.35, false), 0).position);
    EXPECT_TRUE(feed(d.get(), airborne(56.1, 2.35, true), 1).position_discarded);
    // 52.0 N, 204 NM: in range.
    feed(d.get(), airborne(52.0, 2.35, false), 2);
    EXPECT_TRUE(feed(d.get(), airborne(52.0, 2.35, true), 3).position);
    EXPECT_EQ(sky_stats(d.get()).positions_discarded, 1u);
}

TEST(SkyPosition, a_position_past_1000_kt_from_the_last_is_discarded) {
    SkyConfig c;
    c.ttl_s = 3600;
    SkyPtr s = make_sky(c);
    feed(s.get(), airborne(50.0, 4.0, false), 0);
    ASSERT_TRUE(feed(s.get(), airborne(50.0, 4.0, true), 1).position);
    // 0.5 degree north, 30 NM: in 19 s (local) and 20 s (pair) that is 5,400 kt.
    EXPECT_TRUE(feed(s.get(), airborne(50.5, 4.0, false), 20).position_discarded);
    EXPECT_TRUE(feed(s.get(), airborne(50.5, 4.0, true), 21).position_discarded);
    SkyAircraft a;
    ASSERT_TRUE(sky_find(s.get(), PLANE, &a));
    EXPECT_LE(metres(a.lat, a.lon, 50.0, 4.0), 50);
    // In 299 s the same 30 NM is 361 kt.
    SkyFrameResult r = feed(s.get(), airborne(50.5, 4.0, false), 300);
    EXPECT_TRUE(at(r, 50.5, 4.0, 50));
    EXPECT_EQ(sky_stats(s.get()).positions_discarded, 2u);
}

TEST(SkyPosition, surface_positions_resolve_against_the_receiver) {
    // Receiver at an airport; the aircraft 300 m east of it.
    SkyPtr s = make_sky(with_receiver(49.0097, 2.5479));
    feed(s.get(), surface(49.0097, 2.5520, false), 0);
    SkyFrameResult r = feed(s.get(), surface(49.0097, 2.5520, true), 1);
    EXPECT_TRUE(at(r, 49.0097, 2.5520, 10));
    EXPECT_TRUE(r.aircraft.on_ground);
    EXPECT_TRUE(r.aircraft.has & MF_GS);
    EXPECT_TRUE(r.aircraft.has & MF_TRACK);
    EXPECT_NEAR(r.aircraft.track_deg, 90, 3);
    // A single half 8 s after the pair is paired again; 20 s later it is local.
    SkyFrameResult local = feed(s.get(), surface(49.0098, 2.5522, false), 25);
    EXPECT_TRUE(at(local, 49.0098, 2.5522, 10));
}

TEST(SkyPosition, surface_pairs_need_a_reference) {
    SkyPtr s = make_sky();
    feed(s.get(), surface(49.0097, 2.5520, false), 0);
    SkyFrameResult r = feed(s.get(), surface(49.0097, 2.5520, true), 1);
    EXPECT_FALSE(r.position);
    EXPECT_FALSE(r.position_discarded);
}

TEST(SkyPosition, a_landing_aircraft_resolves_against_its_last_airborne_position) {
    SkyPtr s = make_sky();
    feed(s.get(), airborne(49.02, 2.56, false), 0);
    ASSERT_TRUE(feed(s.get(), airborne(49.02, 2.56, true), 1).position);
    // 0.8 NM on in 10 s (the airborne limit holds until two surface positions).
    SkyFrameResult r = feed(s.get(), surface(49.0097, 2.5520, false, 60), 11);
    EXPECT_TRUE(at(r, 49.0097, 2.5520, 10));
    EXPECT_TRUE(r.aircraft.on_ground);
    // Then surface to surface: 0.5 NM in 5 s is 360 kt, past 100.
    EXPECT_TRUE(feed(s.get(), surface(49.0180, 2.5520, true), 16).position_discarded);
    // 0.05 NM in 10 s is 18 kt.
    SkyFrameResult taxi = feed(s.get(), surface(49.0105, 2.5520, true), 21);
    EXPECT_TRUE(at(taxi, 49.0105, 2.5520, 10));
}

TEST(SkyPosition, encoder_round_trips_across_latitudes) {
    // Positions the encoder makes, read back through a pair: every latitude band, both
    // hemispheres, both sides of the antimeridian.
    const struct {
        double lat, lon;  // input and expected
    } cases[] = {{0.5, 0.5},    {-33.9, 151.2}, {48.6, 2.35}, {64.1, -21.9},  {-54.8, -68.3},
                 {10.0, 179.9}, {10.0, -179.9}, {86.5, 45.0}, {-86.5, -45.0}, {35.55, 139.78}};
    for (const auto& c : cases) {
        for (bool odd_last : {false, true}) {
            SkyPtr s = make_sky();
            feed(s.get(), airborne(c.lat, c.lon, !odd_last), 0);
            SkyFrameResult r = feed(s.get(), airborne(c.lat, c.lon, odd_last), 1);
            EXPECT_TRUE(r.position) << c.lat << ", " << c.lon;
            EXPECT_LE(metres(r.aircraft.lat, r.aircraft.lon, c.lat, c.lon), 50)
                << c.lat << ", " << c.lon << " -> " << r.aircraft.lat << ", " << r.aircraft.lon;
        }
    }
}

}  // namespace

namespace {

// The CPR counters as one line, to compare whole.
std::string cpr_counts(const SkyCprStats& c) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "airborne %llu surface %llu | global ok %llu bad %llu skipped %llu range %llu "
                  "speed %llu | local aircraft %llu receiver %llu skipped %llu range %llu speed "
                  "%llu",
                  (unsigned long long)c.airborne, (unsigned long long)c.surface,
                  (unsigned long long)c.global_ok, (unsigned long long)c.global_bad,
                  (unsigned long long)c.global_skipped, (unsigned long long)c.global_range,
                  (unsigned long long)c.global_speed, (unsigned long long)c.local_aircraft,
                  (unsigned long long)c.local_receiver, (unsigned long long)c.local_skipped,
                  (unsigned long long)c.local_range, (unsigned long long)c.local_speed);
    return buf;
}

TEST(SkyPosition, each_half_is_counted_by_the_decode_that_placed_or_discarded_it) {
    struct Half {
        double lat, lon, t;
        bool odd;
    };
    struct Case {
        const char* what;
        SkyConfig config;
        std::vector<Half> halves;
        const char* counts;  // expected
    };
    SkyConfig near = with_receiver(), short_range = with_receiver(), none;
    short_range.max_range_nm = 100;
    none.ttl_s = 3600;
    const Case cases[] = {
        {"receiver, then the pair, then the aircraft's own position 30 s on",
         near,
         {{48.7, 2.35, 0, false}, {48.7, 2.35, 1, true}, {48.71, 2.35, 30, false}},
         "airborne 3 surface 0 | global ok 1 bad 0 skipped 2 range 0 speed 0 | local aircraft 1 "
         "receiver 1 skipped 0 range 0 speed 0"},
        {"120 NM with a 100 NM limit: against the receiver, then from the pair",
         short_range,
         {{50.6, 2.35, 0, false}, {50.6, 2.35, 1, true}},
         "airborne 2 surface 0 | global ok 0 bad 0 skipped 1 range 1 speed 0 | local aircraft 0 "
         "receiver 0 skipped 0 range 1 speed 0"},
        {"no reference: one half alone, then 30 NM in 19 s and 20 s",
         none,
         {{50.0, 4.0, 0, false},
          {50.0, 4.0, 1, true},
          {50.5, 4.0, 20, false},
          {50.5, 4.0, 21, true}},
         "airborne 4 surface 0 | global ok 1 bad 0 skipped 2 range 0 speed 1 | local aircraft 0 "
         "receiver 0 skipped 1 range 0 speed 1"},
    };
    for (const Case& c : cases) {
        SkyPtr s = make_sky(c.config);
        for (const Half& h : c.halves) feed(s.get(), airborne(h.lat, h.lon, h.odd), h.t);
        SkyStats st = sky_stats(s.get());
        EXPECT_EQ(cpr_counts(st.cpr), c.counts) << c.what;
        EXPECT_EQ(st.cpr.global_ok + st.cpr.local_aircraft + st.cpr.local_receiver, st.positions)
            << c.what;
        EXPECT_EQ(
            st.cpr.global_range + st.cpr.global_speed + st.cpr.local_range + st.cpr.local_speed,
            st.positions_discarded)
            << c.what;
    }
    // Surface halves count apart; without a reference they cannot be placed at all.
    SkyPtr s = make_sky();
    feed(s.get(), surface(48.6, 2.35, false), 0);
    feed(s.get(), surface(48.6, 2.35, true), 1);
    SkyStats st = sky_stats(s.get());
    EXPECT_EQ(cpr_counts(st.cpr),
              "airborne 0 surface 2 | global ok 0 bad 0 skipped 2 range 0 speed 0 | local "
              "aircraft 0 receiver 0 skipped 2 range 0 speed 0");
}

TEST(SkyPosition, tracks_count_every_aircraft_created_and_those_forgotten_after_one_frame) {
    SkyConfig c;
    c.ttl_s = 10;
    SkyPtr s = make_sky(c);
    feed(s.get(), airborne(50.0, 4.0, false, 0x111111), 0);  // heard once
    feed(s.get(), airborne(50.0, 4.0, false, 0x222222), 0);
    feed(s.get(), airborne(50.0, 4.0, true, 0x222222), 1);
    feed(s.get(), airborne(50.0, 4.0, true, 0x333333), 100);  // the other two expire
    SkyStats st = sky_stats(s.get());
    EXPECT_EQ(st.tracks, 3u);
    EXPECT_EQ(st.aircraft_expired, 2u);
    EXPECT_EQ(st.tracks_single, 1u);
}

}  // namespace
