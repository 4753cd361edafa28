// The encoder's Comm-B registers against recorded fields: the values a recorded reply
// holds (worked by hand in tests/modes/bds*_test.cpp), encoded from the layouts, give
// back the same 56 bits.
#include "receiver/adsb_commb.h"

#include <gtest/gtest.h>

#include <string>

#include "support/hex_bytes.h"

namespace {

std::string hex(const AdsbMe& mb) {
    return bytes_hex(mb.bytes, sizeof mb.bytes);
}

TEST(AdsbCommb, recorded_fields_encode_to_the_same_bits) {
    // 4,0: MCP 2188 steps of 16 ft, barometric setting 2133 tenths over 800 hPa.
    EXPECT_EQ(hex(adsb_mb_selected_intention(
                  {{true, 35008}, {false, 0}, {true, 1013.3}, false, false, false, false})),
              "C4600030AA0000");
    // 5,0: roll -1 step, track -327 steps (302.52), GS 404, rate -1 step, TAS 430.
    EXPECT_EQ(hex(adsb_mb_track_turn({{true, -45.0 / 256},
                                      {true, 360 - 327 * 90.0 / 512},
                                      {true, 404},
                                      {true, -8.0 / 256},
                                      {true, 430}})),
              "FFFD7332BFFCD7");
    // 6,0: heading 597 steps, IAS 257, Mach 182 steps, baro -32, inertial 0.
    EXPECT_EQ(hex(adsb_mb_heading_speed(
                  {{true, 597 * 90.0 / 512}, {true, 257}, {true, 0.728}, {true, -32}, {true, 0}})),
              "A55A032DBFFC00");
    // 1,7: 0,5 to 0,9, 2,0, 4,0, 5,0, 5,F, 6,0.
    const uint8_t offered[] = {0x05, 0x06, 0x07, 0x08, 0x09, 0x20, 0x40, 0x50, 0x5F, 0x60};
    EXPECT_EQ(hex(adsb_mb_gicb_capability(offered, sizeof offered)), "FA810300000000");
}

TEST(AdsbCommb, values_past_a_field_are_held_at_its_ends) {
    // IAS 1023 is the largest 10-bit value; a 9-bit rate magnitude with its sign holds
    // -16384 to +16352 ft/min.
    EXPECT_EQ(hex(adsb_mb_heading_speed(
                  {{false, 0}, {true, 5000}, {false, 0}, {true, -1e6}, {false, 0}})),
              "000FFE00300000");
    // Unknown values leave their status and value bits zero.
    EXPECT_EQ(hex(adsb_mb_track_turn({})), "00000000000000");
}

}  // namespace
