// BDS 4,0 (selected vertical intention): recorded replies worked from the layout
// (modes/bds40.cpp), encoder round trips and the limits of a fit.
#include <gtest/gtest.h>

#include "commb_frames.h"
#include "receiver/adsb_commb.h"

namespace {

TEST(Bds40, recorded_replies) {
    const struct {
        const char* hex;  // input
        int mcp_ft;
        double qnh;  // expected (no FMS altitude, no modes in either)
    } cases[] = {
        // junzis/pyModeS sample_data_commb_df21.csv (GPL-3.0). MB C4 60 00 30 AA 00 00:
        // 1 MCP known, 2-13 100010001100 = 2188 * 16 = 35008 ft; 14 FMS unknown, 15-26
        // zero; 27 known, 28-39 100001010101 = 2133 * 0.1 + 800 = 1013.3 hPa; 40-56 zero.
        {"A8001719C4600030AA0000F6C26A", 35008, 1013.3},
        // xoolive/traffic's Toulouse sample (tests/data), a DF 20 at 38000 ft. MB CA 38
        // 00 30 A8 00 00: MCP 100101000111 = 2375 * 16 = 38000 ft; baro 100001010100 =
        // 2132: 1013.2 hPa.
        {"A0001838CA380030A80000D1F024", 38000, 1013.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const ModesFields f = decode_reply(c.hex);
        EXPECT_EQ(f.commb_fits, register_bit(0x40));
        EXPECT_EQ(f.bds, 0x40);
        EXPECT_EQ(f.has & MODES_COMMB_FIELDS, MF_NAV_ALT_MCP | MF_NAV_QNH);
        EXPECT_EQ(f.nav_altitude_mcp_ft, c.mcp_ft);
        EXPECT_NEAR(f.nav_qnh_hpa, c.qnh, 1e-9);
    }
}

TEST(Bds40, encoder_round_trips_with_the_modes) {
    const struct {
        AdsbSelectedIntention in;
        uint8_t modes;  // expected
    } cases[] = {
        {{{true, 24000}, {true, 23008}, {true, 1020.4}, true, true, false, false}, MODES_NAV_VNAV},
        {{{true, 3000}, {false, 0}, {true, 998.0}, true, false, true, true},
         MODES_NAV_ALTHOLD | MODES_NAV_APPROACH},
        {{{false, 0}, {true, 49984}, {false, 0}, false, false, false, false}, 0},
    };
    for (const auto& c : cases) {
        ModesFields f;
        ASSERT_TRUE(read_as(0x40, adsb_mb_selected_intention(c.in), &f));
        EXPECT_EQ((f.has & MF_NAV_ALT_MCP) != 0, c.in.mcp_ft.known);
        EXPECT_EQ((f.has & MF_NAV_ALT_FMS) != 0, c.in.fms_ft.known);
        EXPECT_EQ((f.has & MF_NAV_QNH) != 0, c.in.qnh_hpa.known);
        EXPECT_EQ((f.has & MF_NAV_MODES) != 0, c.in.modes_known);
        // 24000 and 3000 are not multiples of 16: the nearest steps, 8 ft off.
        if (c.in.mcp_ft.known) {
            EXPECT_NEAR(f.nav_altitude_mcp_ft, c.in.mcp_ft.value, 8);
        }
        if (c.in.fms_ft.known) {
            EXPECT_EQ(f.nav_altitude_fms_ft, c.in.fms_ft.value);
        }
        if (c.in.qnh_hpa.known) {
            EXPECT_NEAR(f.nav_qnh_hpa, c.in.qnh_hpa.value, 0.05 + 1e-9);
        }
        if (c.in.modes_known) {
            EXPECT_EQ(f.nav_modes, c.modes);
        }
    }
}

TEST(Bds40, a_value_without_its_status_or_out_of_range_does_not_fit) {
    const AdsbMe good =
        adsb_mb_selected_intention({{true, 35008}, {}, {true, 1013.2}, false, false, false, false});
    EXPECT_TRUE(fits(0x40, good));
    EXPECT_FALSE(fits(0x40, flipped(good, 20)));  // an FMS bit with its status clear
    EXPECT_FALSE(fits(0x40, flipped(good, 44)));  // reserved
    EXPECT_FALSE(fits(0x40, flipped(good, 50)));  // a mode with the modes' status clear
    EXPECT_FALSE(fits(
        0x40, adsb_mb_selected_intention({{true, 50016}, {}, {}, false, false, false, false})));
    EXPECT_FALSE(fits(
        0x40, adsb_mb_selected_intention({{}, {}, {true, 869.9}, false, false, false, false})));
    EXPECT_TRUE(
        fits(0x40, adsb_mb_selected_intention({{}, {}, {true, 870}, false, false, false, false})));
    EXPECT_FALSE(fits(
        0x40, adsb_mb_selected_intention({{}, {}, {true, 1090.1}, false, false, false, false})));
    // Modes alone say nothing of the intention.
    EXPECT_FALSE(fits(0x40, adsb_mb_selected_intention({{}, {}, {}, true, true, false, false})));
}

}  // namespace
