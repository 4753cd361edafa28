/*
 * Checks how an even and an odd CPR half are combined into one latitude and longitude. The helpers
 * for the modulo and the zone count are tested alone first, then whole pairs go through
 * cpr_global_decode. That call takes its target record from message_state.slot, prints a trace
 * line and writes the position to aircraft_table, so the tests set the slot first and then compare
 * both the text and the record.
 */
#include "decode/cpr.h"

#include <gtest/gtest.h>

#include <string>

#include "state/message_state.h"
#include "support/test_frames.h"
#include "table/aircraft_table.h"

namespace {

class Cpr : public ::testing::Test {
   protected:
    void SetUp() override { reset_decoder_state(); }

    // Arguments are even latitude, even longitude, odd latitude, odd longitude, as raw 17-bit
    // fields. The flush pushes buffered text to the captured stream before it is read back.
    static std::string decode_printing(uint32_t el, uint32_t eo, uint32_t ol, uint32_t oo) {
        testing::internal::CaptureStdout();
        cpr_global_decode(el, eo, ol, oo);
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

// The C remainder keeps the sign of x, so -52 over 60 would stay -52. Zone indexes need 8 there,
// and 7 over 59, the even and odd latitude zone counts.
TEST(CprMod, result_lies_in_0_to_y_for_negative_x) {
    const struct {
        double x, y;    // input
        double result;  // expected
    } cases[] = {
        {-59, 59, 0}, {-59, 60, 1}, {-1, 34, 33}, {-52, 60, 8}, {-52, 59, 7},
        {-1, 39, 38}, {9, 60, 9},   {0, 34, 0},   {60, 60, 0},  {-0.25, 1, 0.75},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cpr_mod(c.x, c.y), c.result) << "cpr_mod(" << c.x << ", " << c.y << ")";
    }
}

// Pairs such as 10.4704 and 10.4706 straddle a zone boundary closely enough to catch a wrong
// constant. Southern latitudes arrive as 360 minus the angle: 311.5 is 48.5 S and must give 39
// zones, as 48.5 N does.
TEST(CprNl, zone_counts_change_at_the_published_latitudes) {
    const struct {
        double lat;  // input
        double nl;   // expected
    } cases[] = {
        {0.0, 59},     {1e-9, 59},    {10.4704, 59},  {10.4706, 58}, {46.8672, 41}, {46.8674, 40},
        {48.1603, 40}, {48.1605, 39}, {49.4277, 39},  {49.4279, 38}, {54.2781, 35}, {54.2783, 34},
        {55.4437, 34}, {55.4439, 33}, {86.5353, 3},   {86.5355, 2},  {86.9999, 2},  {87.0, 1},
        {89.5, 1},     {90.0, 1},     {311.5, 39},    {326.1, 49},   {273.0, 1},    {272.0, 1},
        {180.0, 59},   {100.0, 10},   {359.9999, 59},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cpr_nl(c.lat), c.nl) << "lat " << c.lat;
    }
}

// Worked through: j = floor((59 * 21302 - 60 * 1908) / 131072 + 0.5) = 9, and the even latitude is
// 6 * (9 + 21302 / 131072) = 54.9751. With 34 zones the even longitude step is 360 / 34 and the
// odd one 360 / 33.
TEST_F(Cpr, fixed_pair_prints_its_trace_line_and_stores_the_even_position) {
    message_state.slot = 1;
    const std::string out = decode_printing(21302, 32684, 1908, 31430);
    EXPECT_EQ(out,
              "\n j 9.00  RLAT0 54.9751 RLAT1 55.0041 NL0 34.00 NL1 34.00  DLON0 10.5882 "
              "DLON1 10.9091 m 0.00 RLON0 2.64 RLON1 2.62 \n");
    EXPECT_NEAR(aircraft_table.records[1].latitude, 54.975128173828125, 1e-12);
    EXPECT_NEAR(aircraft_table.records[1].longitude, 2.640273150275735, 1e-12);
}

// The trace shows j and m before the modulo. j = -52 becomes 8 for the even half, giving 6 * (8 +
// 10923 / 131072) = 48.5; m = -1 becomes 38 of 39 zones, which puts the longitude at 358.5 rather
// than -1.5.
TEST_F(Cpr, negative_indexes_give_48_5_north_1_5_west_as_358_5) {
    message_state.slot = 4;
    const std::string out = decode_printing(10923, 109773, 124336, 110319);
    EXPECT_EQ(out,
              "\n j -52.00  RLAT0 48.5000 RLAT1 48.5000 NL0 39.00 NL1 39.00  DLON0 9.2308 "
              "DLON1 9.4737 m -1.00 RLON0 358.50 RLON1 358.50 \n");
    EXPECT_NEAR(aircraft_table.records[4].latitude, 48.50001525878906, 1e-12);
    EXPECT_NEAR(aircraft_table.records[4].longitude, 358.500014085036, 1e-9);
}

// 33.9 S stays 360 - 33.9 = 326.1 in the record, so readers of latitude have to expect values
// above 90.
TEST_F(Cpr, southern_latitude_is_stored_unfolded) {
    message_state.slot = 0;
    // 33.9 S 151.2 E
    const std::string out = decode_printing(45875, 76022, 58218, 20972);
    EXPECT_EQ(out,
              "\n j -6.00  RLAT0 326.1000 RLAT1 326.1000 NL0 49.00 NL1 49.00  DLON0 7.3469 "
              "DLON1 7.5000 m 20.00 RLON0 151.20 RLON1 151.20 \n");
    EXPECT_NEAR(aircraft_table.records[0].latitude, 326.1, 1e-4);
    EXPECT_NEAR(aircraft_table.records[0].longitude, 151.2, 1e-4);
}

// With one zone the odd half would have 1 - 1 = 0 zones. The count is held at 1, so both steps are
// 360 degrees and no division by zero occurs.
TEST_F(Cpr, polar_pair_uses_one_longitude_zone) {
    const struct {
        uint32_t el, eo, ol, oo;  // input
        double lat, lon;          // expected
    } cases[] = {
        {87381, 3641, 55342, 3641, 88.0, 10.0},      // 88 N 10 E
        {43691, 72818, 75730, 72818, 272.0, 200.0},  // 88 S 160 W
    };
    for (const auto& c : cases) {
        message_state.slot = 2;
        const std::string out = decode_printing(c.el, c.eo, c.ol, c.oo);
        EXPECT_NE(out.find("NL0 1.00 NL1 1.00  DLON0 360.0000 DLON1 360.0000"), std::string::npos)
            << out;
        EXPECT_NEAR(aircraft_table.records[2].latitude, c.lat, 1e-3) << out;
        EXPECT_NEAR(aircraft_table.records[2].longitude, c.lon, 1e-3) << out;
    }
}

// Halves from different zone counts cannot share a longitude index. The trace is still printed,
// followed by the message, but the record must keep the values set here, hence the exact
// comparisons.
TEST_F(Cpr, zone_count_mismatch_prints_erreur_nl_and_keeps_the_position) {
    message_state.slot = 6;
    aircraft_table.records[6].latitude = 43.6;
    aircraft_table.records[6].longitude = 1.4;
    // Even half at 48.17 N (39 zones), odd half at 48.15 N (40 zones).
    const std::string out = decode_printing(3714, 33369, 116818, 33369);
    EXPECT_EQ(out,
              "\n j -52.00  RLAT0 48.1700 RLAT1 48.1500 NL0 39.00 NL1 40.00  DLON0 9.2308 "
              "DLON1 9.2308 m -1.00 RLON0 353.12 RLON1 353.12 \n"
              "\n  erreur NL \n");
    EXPECT_EQ(aircraft_table.records[6].latitude, 43.6);
    EXPECT_EQ(aircraft_table.records[6].longitude, 1.4);
}

TEST_F(Cpr, no_record_slot_prints_the_trace_and_writes_nothing) {
    message_state.slot = NO_RECORD;
    const std::string out = decode_printing(21302, 32684, 1908, 31430);
    EXPECT_NE(out.find(" j 9.00 "), std::string::npos) << out;
    for (int i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) {
        EXPECT_EQ(aircraft_table.records[i].latitude, 0.0) << "record " << i;
        EXPECT_EQ(aircraft_table.records[i].longitude, 0.0) << "record " << i;
    }
}

// The values are the ends and the middle of the 17-bit range. A pair refused for its zone counts
// leaves the position of an earlier pair in record 0, which must still be in range. Southern
// latitudes are unfolded, so the limit is 360 for both.
TEST_F(Cpr, extreme_fields_decode_without_failing) {
    message_state.slot = 0;
    const uint32_t values[] = {0, 1, 65536, 131071};
    for (uint32_t el : values)
        for (uint32_t eo : values)
            for (uint32_t ol : values)
                for (uint32_t oo : values) {
                    const std::string out = decode_printing(el, eo, ol, oo);
                    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
                    const double lat = aircraft_table.records[0].latitude;
                    const double lon = aircraft_table.records[0].longitude;
                    EXPECT_TRUE(lat >= 0.0 && lat <= 360.0) << out;
                    EXPECT_TRUE(lon >= 0.0 && lon <= 360.0) << out;
                }
}

}  // namespace
