// BDS 2,0 (identification): recorded replies worked from the layout (modes/bds20.cpp),
// encoder round trips and what does not fit.
#include <gtest/gtest.h>

#include "commb_frames.h"
#include "receiver/adsb_commb.h"

namespace {

TEST(Bds20, recorded_replies) {
    const struct {
        const char* hex;       // input
        const char* callsign;  // expected
    } cases[] = {
        // junzis/pyModeS sample_data_commb_df21.csv (GPL-3.0). MB 20 | 10 C2 39 5C 18 20
        // = 000100 001100 001000 111001 010111 000001 100000 100000 = D L H 9 W A _ _.
        {"A800079E2010C2395C1820041476", "DLH9WA"},
        // antirez/dump1090's modes1 (tests/data): 20 | 04 D0 F4 CB 18 20 = A M C 4 2 1.
        {"A0000D912004D0F4CB1820CC1BB2", "AMC421"},
        // xoolive/traffic's Toulouse sample: 20 | 50 A5 36 C8 30 A0 = T J T 6 2 C B _.
        {"A0000CA82050A536C830A07AC1B3", "TJT62CB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const ModesFields f = decode_reply(c.hex);
        EXPECT_EQ(f.commb_fits, register_bit(0x20));
        EXPECT_EQ(f.bds, 0x20);
        EXPECT_EQ(f.has & MODES_COMMB_FIELDS, MF_CALLSIGN);
        EXPECT_STREQ(f.callsign, c.callsign);
    }
}

TEST(Bds20, outside_the_character_set_or_blank_it_does_not_fit) {
    ModesFields f;
    ASSERT_TRUE(read_as(0x20, adsb_mb_identification("KLM1023"), &f));
    EXPECT_STREQ(f.callsign, "KLM1023");
    // Character 1 (bits 9-14) 000000 is no character of the set.
    AdsbMe bad = adsb_mb_identification("KLM1023");
    bad.bytes[1] &= 0x03;
    EXPECT_FALSE(fits(0x20, bad));
    EXPECT_FALSE(fits(0x20, adsb_mb_identification("")));                     // eight spaces
    EXPECT_FALSE(fits(0x20, flipped(adsb_mb_identification("KLM1023"), 3)));  // 0x20 no more
}

}  // namespace
