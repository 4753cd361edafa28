// How the sky reads Comm-B replies (sky/sky_commb.h): a field several registers fit is
// read by what the aircraft's own ADS-B says, one the aircraft contradicts is read as
// none, both counted; temperatures from Mach and TAS; trusted addresses.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "modes/commb.h"
#include "receiver/adsb_commb.h"
#include "receiver/adsb_encoder.h"
#include "sky/sky.h"
#include "support/sky_ptr.h"

namespace {

constexpr uint32_t PLANE = 0x4840D6;
constexpr uint32_t OTHER = 0x3C6586;

SkyFrameResult feed(Sky* s, const AdsbFrame& f, double t) {
    SkyFrameResult r;
    sky_feed(s, f.bytes, f.len, t, 0, &r);
    return r;
}

AdsbFrame commb(const AdsbMe& mb, uint32_t address = PLANE, int alt_ft = 36000) {
    return adsb_commb_altitude(0, address, adsb_ac13(alt_ft, false), mb);
}

// An aircraft heard in two DF 11 (so shown, with nothing else known), and by ADS-B
// velocity when gs_kt is given.
SkyPtr sky_with_plane(double gs_kt = -1, double track_deg = 0) {
    SkyPtr s(sky_create(SkyConfig{}));
    feed(s.get(), adsb_all_call(5, PLANE), 0);
    feed(s.get(), adsb_all_call(5, PLANE), 0.5);
    if (gs_kt >= 0)
        feed(s.get(),
             adsb_extended_squitter(5, PLANE, adsb_me_airborne_velocity(gs_kt, track_deg, 0, 0)),
             1);
    return s;
}

uint64_t read_as(Sky* s, uint8_t bds) {
    return sky_stats(s).commb_per_register[modes_commb_index(bds)];
}

TEST(SkyCommb, a_field_two_registers_fit_is_read_by_the_aircrafts_adsb) {
    // Roll 5, track 250.3, ground speed 404 as 5,0; as 6,0 the same bits are heading
    // 10.0, IAS 400 and Mach 0.808: both fit the frame alone.
    const AdsbMe mb = adsb_mb_track_turn({{true, 5}, {true, 250.3}, {true, 404}, {}, {}});
    {
        SkyPtr s = sky_with_plane(404, 250);
        SkyFrameResult r = feed(s.get(), commb(mb), 2);
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ(r.fields.commb_fits,
                  (1u << modes_commb_index(0x50)) | (1u << modes_commb_index(0x60)));
        EXPECT_EQ(r.fields.bds, 0x50);
        EXPECT_TRUE(r.aircraft.has & MF_ROLL);
        EXPECT_NEAR(r.aircraft.roll_deg, 5, 45.0 / 512);
        EXPECT_EQ(read_as(s.get(), 0x50), 1u);
        EXPECT_EQ(sky_stats(s.get()).commb_ambiguous, 0u);
    }
    {
        // Nothing known to weigh them by: not read, counted.
        SkyPtr s = sky_with_plane();
        SkyFrameResult r = feed(s.get(), commb(mb), 2);
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ(r.fields.bds, 0);
        EXPECT_EQ(r.aircraft.has & MODES_COMMB_FIELDS, 0u);
        EXPECT_EQ(sky_stats(s.get()).commb_ambiguous, 1u);
        EXPECT_EQ(read_as(s.get(), 0x50) + read_as(s.get(), 0x60), 0u);
    }
}

TEST(SkyCommb, a_register_the_aircraft_contradicts_is_not_read) {
    SkyPtr s = sky_with_plane(404, 250);
    feed(s.get(), adsb_extended_squitter(5, PLANE, adsb_me_identification(4, 0, "KLM1023")), 1.5);
    const struct {
        const char* name;
        AdsbMe mb;    // input
        uint8_t bds;  // expected: 0 none
    } cases[] = {
        {"its callsign", adsb_mb_identification("KLM1023"), 0x20},
        {"another callsign", adsb_mb_identification("AFR123"), 0},
        {"its track and speed", adsb_mb_track_turn({{}, {true, 252}, {true, 410}, {}, {true, 420}}),
         0x50},
        {"a ground speed 70 kt off",
         adsb_mb_track_turn({{}, {true, 252}, {true, 474}, {}, {true, 460}}), 0},
        {"a track 60 degrees off", adsb_mb_track_turn({{}, {true, 310}, {true, 404}, {}, {}}), 0},
        {"an empty field", AdsbMe{}, 0},
    };
    uint64_t none = 0;
    for (const auto& c : cases) {
        SkyFrameResult r = feed(s.get(), commb(c.mb), 2);
        ASSERT_TRUE(r.accepted) << c.name;
        EXPECT_EQ(r.fields.bds, c.bds) << c.name;
        none += c.bds == 0;
        EXPECT_EQ(sky_stats(s.get()).commb_none, none) << c.name;
    }
    SkyAircraft a;
    ASSERT_TRUE(sky_find(s.get(), PLANE, &a));
    EXPECT_STREQ(a.callsign, "KLM1023");
    EXPECT_EQ(a.gs_kt, 410);  // the 5,0 read, not the ones refused
}

TEST(SkyCommb, mach_and_airspeed_heard_together_give_the_temperatures) {
    // 5,0 with TAS 460 kt, then 6,0 with Mach 0.8 (IAS 265 kt: Mach 0.8 at 36,000 ft):
    // the speed of sound is 460 / 0.8 = 575 kt = 38.967854 * sqrt(T): T = 217.73 K,
    // -55.42 C; total 217.73 * (1 + 0.2 * 0.64) = 245.60 K, -27.55 C.
    const AdsbMe track = adsb_mb_track_turn({{}, {true, 90}, {true, 460}, {}, {true, 460}});
    const AdsbMe heading = adsb_mb_heading_speed({{true, 90}, {true, 265}, {true, 0.8}, {}, {}});
    {
        SkyPtr s = sky_with_plane(460, 90);
        EXPECT_EQ(feed(s.get(), commb(track), 2).fields.bds, 0x50);
        SkyFrameResult r = feed(s.get(), commb(heading), 3);
        EXPECT_EQ(r.fields.bds, 0x60);
        ASSERT_EQ(r.aircraft.has & (MF_OAT | MF_TAT), MF_OAT | MF_TAT);
        EXPECT_NEAR(r.aircraft.oat_c, -55.42, 0.01);
        EXPECT_NEAR(r.aircraft.tat_c, -27.55, 0.01);
    }
    {
        // 14 s apart: too far to put together.
        SkyPtr s = sky_with_plane(460, 90);
        feed(s.get(), commb(track), 2);
        SkyFrameResult r = feed(s.get(), commb(heading), 16);
        EXPECT_EQ(r.fields.bds, 0x60);
        EXPECT_EQ(r.aircraft.has & (MF_OAT | MF_TAT), 0u);
    }
}

TEST(SkyCommb, trusted_addresses_take_replies_no_clean_frame_announced) {
    const AdsbMe mb = adsb_mb_identification("KLM1023");
    const struct {
        const char* name;
        bool all;
        std::vector<uint32_t> list;
        bool plane, other;  // expected: accepted
    } cases[] = {
        {"by default", false, {}, false, false},
        {"a list", false, {0x100000, PLANE}, true, false},
        {"all", true, {}, true, true},
    };
    for (const auto& c : cases) {
        SkyConfig config;
        config.trust_all_addresses = c.all;
        config.trusted_addresses = c.list;
        SkyPtr s(sky_create(config));
        EXPECT_EQ(feed(s.get(), commb(mb, PLANE), 1).accepted, c.plane) << c.name;
        EXPECT_EQ(feed(s.get(), commb(mb, OTHER), 1).accepted, c.other) << c.name;
        // A trusted reply is a clean frame of its aircraft: two show it.
        feed(s.get(), commb(mb, PLANE), 2);
        std::vector<SkyAircraft> shown;
        sky_snapshot(s.get(), &shown);
        EXPECT_EQ(shown.size(), c.plane ? 1u : 0u) << c.name;
        if (c.plane) {
            EXPECT_STREQ(shown[0].callsign, "KLM1023") << c.name;
        }
    }
}

}  // namespace
