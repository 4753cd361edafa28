// BDS 3,0 (ACAS resolution advisory): no recording here holds one, so encoder-made
// fields (receiver/adsb_commb.h), against the layout (modes/bds30.cpp).
#include <gtest/gtest.h>

#include "commb_frames.h"
#include "receiver/adsb_commb.h"

namespace {

TEST(Bds30, advisories_fit_by_their_number_and_threat) {
    const struct {
        AdsbAcasRa in;
        bool fit;  // expected
    } cases[] = {
        {{0x2000, 0, false, false, 1, 0x4840D6}, true},  // climb, against a Mode S threat
        {{0x0000, 0, true, false, 0, 0}, true},          // terminated, no threat
        {{0x1000, 2, false, true, 2, 0}, true},          // altitude/range/bearing threat
    };
    for (const auto& c : cases) EXPECT_EQ(fits(0x30, adsb_mb_acas_ra(c.in)), c.fit);
    AdsbMe none = adsb_mb_acas_ra({0x2000, 0, false, false, 0, 0});
    EXPECT_FALSE(fits(0x30, flipped(none, 40)));  // a threat identity with no threat
    EXPECT_TRUE(fits(0x30, flipped(none, 29)));   // threat types 2 and 1 fit ...
    EXPECT_TRUE(fits(0x30, flipped(none, 30)));   // ... type 3 is unused:
    EXPECT_FALSE(fits(0x30, flipped(flipped(none, 29), 30)));
    EXPECT_FALSE(fits(0x30, flipped(none, 8)));  // register 3,1
    // A Mode S threat's bits 55-56 are zero.
    AdsbMe one = adsb_mb_acas_ra({0x2000, 0, false, false, 1, 0x4840D6});
    EXPECT_FALSE(fits(0x30, flipped(one, 56)));
    ModesFields f;
    ASSERT_TRUE(read_as(0x30, one, &f));
    EXPECT_EQ(f.has, 0u);  // not part of the aircraft's state
}

}  // namespace
