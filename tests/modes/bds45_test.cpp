// BDS 4,5 (meteorological hazard report): encoder-made fields (receiver/adsb_commb.h)
// against the layout (modes/bds45.cpp); the recorded ones that fit it fit 1,7 as well
// (bds17_test).
#include <gtest/gtest.h>

#include "commb_frames.h"
#include "receiver/adsb_commb.h"

namespace {

TEST(Bds45, the_temperature_round_trips_to_its_step) {
    const AdsbMetHazard cases[] = {
        {{true, 1}, {true, 2}, -56.5, {false, 0}},
        {{false, 0}, {false, 0}, 0, {true, 2496}},
        {{false, 0}, {true, 3}, 60, {false, 0}},
        {{false, 0}, {false, 0}, -80, {false, 0}},
    };
    for (const auto& m : cases) {
        ModesFields f;
        ASSERT_TRUE(read_as(0x45, adsb_mb_met_hazard(m), &f)) << m.temperature_c;
        EXPECT_EQ(f.has, MF_OAT);
        EXPECT_NEAR(f.oat_c, m.temperature_c, 1e-9);
    }
}

TEST(Bds45, ranges_and_status_bits_decide_the_fit) {
    const AdsbMetHazard good{{true, 1}, {false, 0}, -20, {false, 0}};
    const AdsbMe mb = adsb_mb_met_hazard(good);
    EXPECT_TRUE(fits(0x45, mb));
    EXPECT_FALSE(fits(0x45, flipped(mb, 16)));  // temperature unknown: nothing to read
    EXPECT_FALSE(fits(0x45, flipped(mb, 11)));  // icing with its status clear
    EXPECT_FALSE(fits(0x45, flipped(mb, 30)));  // a pressure with its status clear
    EXPECT_FALSE(fits(0x45, flipped(mb, 54)));  // reserved
    AdsbMetHazard hot = good;
    hot.temperature_c = 60.25;
    EXPECT_FALSE(fits(0x45, adsb_mb_met_hazard(hot)));
}

}  // namespace
