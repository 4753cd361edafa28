// BDS 5,0 (track and turn): recorded replies worked from the layout (modes/bds50.cpp),
// encoder round trips and the limits of a fit.
#include <gtest/gtest.h>

#include "commb_frames.h"
#include "receiver/adsb_commb.h"

namespace {

TEST(Bds50, recorded_replies) {
    const struct {
        const char* hex;                    // input
        double roll, track, gs, rate, tas;  // expected
    } cases[] = {
        // junzis/pyModeS sample_data_commb_df21.csv (GPL-3.0). MB FF FD 73 32 BF FC D7:
        // roll known, sign 1, 111111111 = -1 * 45/256 = -0.18; track known, sign 1,
        // 1010111001 = 697 - 1024 = -327 * 90/512 = -57.48 = 302.52; GS known 0011001010
        // = 202 * 2 = 404; rate known, sign 1, ones = -1 * 8/256; TAS known 0011010111
        // = 215 * 2 = 430.
        {"A80001AAFFFD7332BFFCD73D2593", -0.17578125, 302.51953125, 404, -0.03125, 430},
        // xoolive/traffic's Toulouse sample (tests/data). MB 80 7F BB 31 A0 0C DB: roll
        // known, +000000011 = 3 * 45/256 = 0.53; track known, sign 1, 1111011101 = 989 -
        // 1024 = -35 * 90/512 = -6.15 = 353.85; GS 0011000110 = 198 * 2 = 396; rate
        // +000000001 = 1 * 8/256; TAS 0011011011 = 219 * 2 = 438.
        {"A0001838807FBB31A00CDB296E52", 0.52734375, 353.84765625, 396, 0.03125, 438},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const ModesFields f = decode_reply(c.hex);
        EXPECT_EQ(f.commb_fits, register_bit(0x50));
        EXPECT_EQ(f.bds, 0x50);
        EXPECT_EQ(f.has & MODES_COMMB_FIELDS, MF_ROLL | MF_TRACK | MF_GS | MF_TRACK_RATE | MF_TAS);
        EXPECT_NEAR(f.roll_deg, c.roll, 1e-9);
        EXPECT_NEAR(f.track_deg, c.track, 1e-9);
        EXPECT_EQ(f.gs_kt, c.gs);
        EXPECT_NEAR(f.track_rate_dps, c.rate, 1e-9);
        EXPECT_EQ(f.tas_kt, c.tas);
    }
}

TEST(Bds50, encoder_round_trips_to_the_steps) {
    const AdsbTrackTurn cases[] = {
        {{true, -25.3}, {true, 181}, {true, 452}, {true, -1.5}, {true, 460}},
        {{true, 49.9}, {true, 0}, {false, 0}, {false, 0}, {true, 130}},
        {{false, 0}, {true, 359.9}, {true, 0}, {true, 3.0}, {false, 0}},
    };
    for (const auto& t : cases) {
        ModesFields f;
        ASSERT_TRUE(read_as(0x50, adsb_mb_track_turn(t), &f));
        EXPECT_EQ((f.has & MF_ROLL) != 0, t.roll_deg.known);
        EXPECT_EQ((f.has & MF_TRACK) != 0, t.track_deg.known);
        EXPECT_EQ((f.has & MF_GS) != 0, t.gs_kt.known);
        EXPECT_EQ((f.has & MF_TRACK_RATE) != 0, t.track_rate_dps.known);
        EXPECT_EQ((f.has & MF_TAS) != 0, t.tas_kt.known);
        if (t.roll_deg.known) {
            EXPECT_NEAR(f.roll_deg, t.roll_deg.value, 45.0 / 512 + 1e-9);
        }
        if (t.track_deg.known) {
            EXPECT_NEAR(angle_apart(f.track_deg, t.track_deg.value), 0, 90.0 / 1024 + 1e-9);
        }
        if (t.gs_kt.known) {
            EXPECT_NEAR(f.gs_kt, t.gs_kt.value, 1 + 1e-9);
        }
        if (t.track_rate_dps.known) {
            EXPECT_NEAR(f.track_rate_dps, t.track_rate_dps.value, 4.0 / 256 + 1e-9);
        }
        if (t.tas_kt.known) {
            EXPECT_NEAR(f.tas_kt, t.tas_kt.value, 1 + 1e-9);
        }
    }
}

TEST(Bds50, a_value_without_its_status_or_out_of_range_does_not_fit) {
    const AdsbMe good = adsb_mb_track_turn({{true, 10}, {true, 90}, {true, 400}, {}, {true, 420}});
    EXPECT_TRUE(fits(0x50, good));
    EXPECT_FALSE(fits(0x50, flipped(good, 40)));  // a rate bit with its status clear
    EXPECT_FALSE(fits(0x50, adsb_mb_track_turn({{true, 51}, {}, {}, {}, {}})));
    EXPECT_TRUE(fits(0x50, adsb_mb_track_turn({{true, -50}, {}, {}, {}, {}})));
    EXPECT_FALSE(fits(0x50, adsb_mb_track_turn({{}, {}, {true, 702}, {}, {}})));
    EXPECT_FALSE(fits(0x50, adsb_mb_track_turn({{}, {}, {}, {}, {true, 602}})));
    // Ground speed and airspeed 202 kt apart: no wind blows that hard.
    EXPECT_FALSE(fits(0x50, adsb_mb_track_turn({{}, {}, {true, 600}, {}, {true, 398}})));
    EXPECT_TRUE(fits(0x50, adsb_mb_track_turn({{}, {}, {true, 600}, {}, {true, 400}})));
}

}  // namespace
