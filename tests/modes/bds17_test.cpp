// BDS 1,7 (common usage GICB capability): recorded replies worked from the layout
// (modes/bds17.cpp), encoder round trips and what does not fit.
#include <gtest/gtest.h>

#include "commb_frames.h"
#include "receiver/adsb_commb.h"

namespace {

TEST(Bds17, recorded_replies_fit_and_may_fit_the_hazard_report_too) {
    // antirez/dump1090's modes1 (tests/data). MB FA 81 03 00 00 00 00: bits 1-5 (0,5 to
    // 0,9), 7 (2,0), 9 (4,0), 16 (5,0), 23 and 24 (5,F, 6,0); 25-56 zero. Read as 4,5
    // the same bits are known turbulence, shear and microburst, and a temperature of
    // +000001100 = 12 * 0.25 = 3 degrees C: both fit, the frame alone cannot choose
    // (the sky can: sky_commb_test).
    ModesFields f = decode_reply("A8201024FA8103000000004DA3BC");
    EXPECT_EQ(f.commb_fits, register_bit(0x17) | register_bit(0x45));
    EXPECT_EQ(f.bds, 0);
    EXPECT_EQ(f.has & MODES_COMMB_FIELDS, 0u);
    // xoolive/traffic's Toulouse sample (tests/data): MB FE 81 C3 00 00 00 00, 0,A and
    // 2,1 also; as 4,5, sign 1, 100001100 = 268 - 512 = -244 * 0.25 = -61 degrees C.
    f = decode_reply("A0001838FE81C3000000006F3AC4");
    EXPECT_EQ(f.commb_fits, register_bit(0x17) | register_bit(0x45));
}

TEST(Bds17, encoder_reports_fit_when_they_offer_identification) {
    const uint8_t offered[] = {0x20, 0x40, 0x50, 0x60};
    const AdsbMe mb = adsb_mb_gicb_capability(offered, 4);
    // Bits 7, 9, 16, 24: 02 81 01.
    EXPECT_EQ(mb.bytes[0], 0x02);
    EXPECT_EQ(mb.bytes[1], 0x81);
    EXPECT_EQ(mb.bytes[2], 0x01);
    EXPECT_TRUE(fits(0x17, mb));
    EXPECT_FALSE(fits(0x17, flipped(mb, 7)));   // no 2,0
    EXPECT_FALSE(fits(0x17, flipped(mb, 30)));  // reserved
}

}  // namespace
