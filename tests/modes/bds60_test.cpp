// BDS 6,0 (heading and speed): recorded replies worked from the layout (modes/bds60.cpp),
// encoder round trips and the limits of a fit.
#include <gtest/gtest.h>

#include <cmath>

#include "commb_frames.h"
#include "receiver/adsb_commb.h"

namespace {

TEST(Bds60, recorded_replies) {
    const struct {
        const char* hex;  // input
        double heading, ias, mach;
        int baro, inertial;  // expected
    } cases[] = {
        // junzis/pyModeS sample_data_commb_df21.csv (GPL-3.0). MB A5 5A 03 2D BF FC 00:
        // 1 heading known, sign 0, 3-12 1001010101 = 597 * 90/512 = 104.94; 13 known,
        // 14-23 0100000001 = 257 kt; 24 known, 25-34 0010110110 = 182 * 0.004 = 0.728;
        // 35 known, sign 1, 37-45 all ones = -1 * 32; 46 known, 47-56 zero.
        {"A8000D9FA55A032DBFFC000D8123", 104.94140625, 257, 0.728, -32, 0},
        // xoolive/traffic's Toulouse sample (tests/data). MB F8 99 EB 30 A0 27 FF: sign
        // 1, 1110001001 = 905 - 1024 = -119 * 90/512 = -20.92 = 339.08; IAS 0011110101 =
        // 245; Mach 0011000010 = 194 * 0.004 = 0.776; baro +000000100 = 4 * 32; inertial
        // sign 1, 111111111 = -1 * 32.
        {"A80018A7F899EB30A027FF961F62", 339.08203125, 245, 0.776, 128, -32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const ModesFields f = decode_reply(c.hex);
        EXPECT_EQ(f.commb_fits, register_bit(0x60));
        EXPECT_EQ(f.bds, 0x60);
        const uint64_t all = MF_HEADING | MF_IAS | MF_MACH | MF_BARO_RATE | MF_GEOM_RATE;
        EXPECT_EQ(f.has & MODES_COMMB_FIELDS, all);
        EXPECT_NEAR(f.heading_deg, c.heading, 1e-9);
        EXPECT_EQ(f.ias_kt, c.ias);
        EXPECT_NEAR(f.mach, c.mach, 1e-9);
        EXPECT_EQ(f.baro_rate_fpm, c.baro);
        EXPECT_EQ(f.geom_rate_fpm, c.inertial);
    }
}

TEST(Bds60, encoder_round_trips_to_the_steps) {
    const AdsbHeadingSpeed cases[] = {
        {{true, 271.3}, {true, 280}, {true, 0.78}, {true, -1504}, {true, -1472}},
        {{true, 0}, {true, 140}, {true, 0.22}, {true, 0}, {false, 0}},
        {{false, 0}, {false, 0}, {true, 0.5}, {true, 6016}, {false, 0}},  // 6016: past 6000
        {{true, 359.9}, {false, 0}, {false, 0}, {false, 0}, {true, 5984}},
    };
    for (const auto& h : cases) {
        ModesFields f;
        const bool fit = read_as(0x60, adsb_mb_heading_speed(h), &f);
        EXPECT_EQ(fit, h.baro_rate_fpm.value <= 6000) << h.baro_rate_fpm.value;
        if (!fit) continue;
        EXPECT_EQ((f.has & MF_HEADING) != 0, h.heading_deg.known);
        EXPECT_EQ((f.has & MF_IAS) != 0, h.ias_kt.known);
        EXPECT_EQ((f.has & MF_MACH) != 0, h.mach.known);
        EXPECT_EQ((f.has & MF_BARO_RATE) != 0, h.baro_rate_fpm.known);
        EXPECT_EQ((f.has & MF_GEOM_RATE) != 0, h.inertial_rate_fpm.known);
        // 359.9 is sent as -0.1, one step below 0: 359.82.
        if (h.heading_deg.known) {
            EXPECT_NEAR(angle_apart(f.heading_deg, h.heading_deg.value), 0, 90.0 / 1024 + 1e-9);
        }
        if (h.ias_kt.known) {
            EXPECT_EQ(f.ias_kt, h.ias_kt.value);
        }
        if (h.mach.known) {
            EXPECT_NEAR(f.mach, h.mach.value, 0.002 + 1e-9);
        }
        if (h.baro_rate_fpm.known) {
            EXPECT_EQ(f.baro_rate_fpm, h.baro_rate_fpm.value);
        }
        if (h.inertial_rate_fpm.known) {
            EXPECT_EQ(f.geom_rate_fpm, h.inertial_rate_fpm.value);
        }
    }
}

TEST(Bds60, a_value_without_its_status_or_out_of_range_does_not_fit) {
    const AdsbMe good = adsb_mb_heading_speed({{true, 90}, {true, 250}, {true, 0.5}, {}, {}});
    EXPECT_TRUE(fits(0x60, good));
    EXPECT_FALSE(fits(0x60, flipped(good, 13)));  // IAS value with its status clear
    EXPECT_FALSE(fits(0x60, flipped(good, 40)));  // a rate bit with its status clear
    EXPECT_FALSE(fits(0x60, adsb_mb_heading_speed({{}, {true, 501}, {}, {}, {}})));
    EXPECT_TRUE(fits(0x60, adsb_mb_heading_speed({{}, {true, 500}, {}, {}, {}})));
    EXPECT_FALSE(fits(0x60, adsb_mb_heading_speed({{}, {}, {true, 1.004}, {}, {}})));
    // Airspeed and Mach of no altitude up to 50,000 ft: Mach 0.5 is 331 kt at sea level.
    EXPECT_FALSE(fits(0x60, adsb_mb_heading_speed({{}, {true, 360}, {true, 0.5}, {}, {}})));
    EXPECT_FALSE(fits(0x60, adsb_mb_heading_speed({{}, {true, 60}, {true, 0.8}, {}, {}})));
    EXPECT_FALSE(fits(0x60, AdsbMe{}));  // nothing known
}

TEST(Bds60, calibrated_airspeed_of_mach_in_the_standard_atmosphere) {
    // Sea level: the speed of sound, 661.48 kt, times Mach for low speeds (Mach 0.3:
    // 198.4; compressibility adds nothing at the second decimal there).
    EXPECT_NEAR(modes_cas_kt(0.3, 0), 198.44, 0.05);
    EXPECT_NEAR(modes_cas_kt(1.0, 0), 661.48, 0.05);
    // At 36,089 ft (pressure ratio 0.22336), Mach 0.8: impact pressure ratio
    // 0.22336 * ((1 + 0.2 * 0.64)^3.5 - 1) = 0.22336 * 0.52431 = 0.11711, and
    // 661.48 * sqrt(5 * (1.11711^(2/7) - 1)) = 661.48 * 0.40093 = 265.2 kt.
    EXPECT_NEAR(modes_cas_kt(0.8, 36089.24), 265.2, 0.2);
}

}  // namespace
