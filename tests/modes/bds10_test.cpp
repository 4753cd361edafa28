// BDS 1,0 (data link capability): recorded replies worked from the layout
// (modes/bds10.cpp), encoder round trips and what does not fit.
#include <gtest/gtest.h>

#include "commb_frames.h"
#include "receiver/adsb_commb.h"

namespace {

TEST(Bds10, recorded_replies) {
    const char* const cases[] = {
        // junzis/pyModeS sample_data_commb_df21.csv (GPL-3.0). MB 10 01 00 80 F5 00 00:
        // register 0001 0000; bit 9 0, 10-14 reserved zero, 16 ACAS; 17-23 version 0;
        // 25 specific services; 33-36 identification, squitter, SIC, GICB report.
        "A800178D10010080F50000D5893C",
        // antirez/dump1090's modes1 (tests/data). MB 10 01 00 80 E6 00 00: the same, 36
        // clear.
        "A0200E9910010080E60000A90752",
    };
    for (const char* hex : cases) {
        const ModesFields f = decode_reply(hex);
        EXPECT_EQ(f.commb_fits, register_bit(0x10)) << hex;
        EXPECT_EQ(f.bds, 0x10) << hex;
        EXPECT_EQ(f.has & MODES_COMMB_FIELDS, 0u) << hex;
    }
}

TEST(Bds10, reserved_bits_and_unpublished_versions_do_not_fit) {
    const AdsbMe good = adsb_mb_data_link_capability({5, true, true, true, true, true});
    EXPECT_TRUE(fits(0x10, good));
    EXPECT_FALSE(fits(0x10, adsb_mb_data_link_capability({6, true, true, true, true, true})));
    for (int bit = 10; bit <= 14; ++bit) EXPECT_FALSE(fits(0x10, flipped(good, bit))) << bit;
    EXPECT_FALSE(fits(0x10, flipped(good, 4)));  // register number 1,8
}

}  // namespace
