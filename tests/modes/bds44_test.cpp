// BDS 4,4 (meteorological routine report): no recording here holds one, so encoder-made
// fields (receiver/adsb_commb.h), against the layout (modes/bds44.cpp).
#include <gtest/gtest.h>

#include "commb_frames.h"
#include "receiver/adsb_commb.h"

namespace {

TEST(Bds44, wind_and_temperature_round_trip_to_their_steps) {
    const AdsbMetRoutine cases[] = {
        {2, 285.5, 64, -52.25, {true, 12}},
        {1, 0, 0, 15, {false, 0}},
        {4, 359.5, 250, -80, {true, 100}},  // 359.5 is 511 steps of 180/256: 359.3
        {3, 10, 5, 60, {false, 0}},
    };
    for (const auto& m : cases) {
        ModesFields f;
        ASSERT_TRUE(read_as(0x44, adsb_mb_met_routine(m), &f)) << m.wind_dir_deg;
        EXPECT_EQ(f.has, MF_WIND | MF_OAT);
        EXPECT_NEAR(f.wind_dir_deg, m.wind_dir_deg, 90.0 / 256 + 1e-9);
        EXPECT_EQ(f.wind_kt, m.wind_kt);
        EXPECT_NEAR(f.oat_c, m.temperature_c, 0.125 + 1e-9);
    }
}

TEST(Bds44, sources_ranges_and_status_bits_decide_the_fit) {
    const AdsbMetRoutine good{2, 90, 40, -40, {false, 0}};
    EXPECT_TRUE(fits(0x44, adsb_mb_met_routine(good)));
    for (uint8_t source : {0, 5, 15}) {
        AdsbMetRoutine m = good;
        m.source = source;
        EXPECT_FALSE(fits(0x44, adsb_mb_met_routine(m))) << int(source);
    }
    AdsbMetRoutine m = good;
    m.wind_kt = 251;
    EXPECT_FALSE(fits(0x44, adsb_mb_met_routine(m)));
    m = good;
    m.temperature_c = -80.25;
    EXPECT_FALSE(fits(0x44, adsb_mb_met_routine(m)));
    m.temperature_c = 60.25;
    EXPECT_FALSE(fits(0x44, adsb_mb_met_routine(m)));
    const AdsbMe mb = adsb_mb_met_routine(good);
    EXPECT_FALSE(fits(0x44, flipped(mb, 5)));   // wind status clear
    EXPECT_FALSE(fits(0x44, flipped(mb, 40)));  // a pressure with its status clear
    EXPECT_FALSE(fits(0x44, flipped(mb, 53)));  // humidity with its status clear
}

}  // namespace
