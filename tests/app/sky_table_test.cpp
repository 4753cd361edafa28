// The table view's lines: columns, blanks for what is not known, the status line, and
// what does not fit.
#include "app/sky_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Compares the text that sky_table_lines makes from a list of aircraft, a status and the current
// time with the exact lines expected, so a shifted column or a changed width fails. The bits in
// has decide what is known: airborne() fills a zeroed aircraft and sets a bit for each optional
// value, including MF_ON_GROUND with on_ground left false, which means known to be flying. The
// first test uses a screen large enough for everything; the second shrinks it to check the count
// of hidden rows and the cutting of lines.
SkyAircraft airborne() {
    SkyAircraft a{};
    a.address = 0x4840D6;
    std::strcpy(a.identity.country, "NL");
    std::strcpy(a.callsign, "KLM1023");
    a.squawk = 2113;
    a.alt_baro_ft = 38000;
    a.gs_kt = 450.4;
    a.track_deg = 123.6;
    a.baro_rate_fpm = -1024;
    a.nav_altitude_mcp_ft = 36992;
    a.lat = 52.2572;
    a.lon = 3.91937;
    a.messages = 42;
    a.last_seen = 100;
    a.has = MF_CALLSIGN | MF_SQUAWK | MF_ALT_BARO | MF_GS | MF_TRACK | MF_BARO_RATE | MF_ON_GROUND |
            MF_NAV_ALT_MCP | SKY_HAS_POSITION;
    return a;
}

// Filled by position, in the order the status line prints the figures. All the numbers differ, so
// two swapped counters would show. The rate of 101.6 is printed rounded, as 102.
const SkyTableStatus STATUS = {101.6, 12, 345, 2, 7, 3, 1, 4, 9, 5};

TEST(SkyTable, rows_hold_every_column_and_blanks_for_what_is_unknown) {
    SkyAircraft ground{};
    ground.address = 0xABCDEF | SKY_ADDRESS_NON_ICAO;
    std::strcpy(ground.identity.country, "US");  // not shown: the address is of another plan
    ground.on_ground = true;
    ground.gs_kt = 15;
    ground.lat = -33.94612;
    ground.lon = -151.17701;
    ground.messages = 3;
    ground.last_seen = -1;  // no time
    ground.has = MF_ON_GROUND | MF_GS | SKY_HAS_POSITION;
    SkyAircraft bare{};
    bare.address = 0x00A001;
    bare.messages = 2;
    bare.last_seen = 110;  // newer than "now": 0
    bare.alt_geom_ft = 1500;
    bare.geom_rate_fpm = 64;
    bare.nav_altitude_fms_ft = 4992;  // no MCP/FCU altitude: the FMS's
    bare.has = MF_ALT_GEOM | MF_GEOM_RATE | MF_NAV_ALT_FMS;
    // At 103.4 the first aircraft, last seen at 100, has an age of 3.4 s and shows 3. The 24 lines
    // and 200 columns leave nothing out.
    std::vector<std::string> lines =
        sky_table_lines({airborne(), ground, bare}, STATUS, 103.4, 24, 200);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              "frames/s 102  aircraft 12  positions 345  corrected 2  COM2 dropped 7  discarded 3"
              "  aircraft dropped 1  table full 4  Comm-B fit none 9  fit several 5");
    EXPECT_EQ(lines[1],
              "Hex     Cc Flight   Squawk Altitude Sel alt    GS Track  V/rate        Lat        Lon "
              "  Msgs  Seen");
    EXPECT_EQ(lines[2],
              "4840D6  NL KLM1023    2113    38000   36992   450   124   -1024   52.25720    3.91937 "
              "    42     3");
    EXPECT_EQ(lines[3],
              "~ABCDEF                      ground            15                -33.94612 -151.17701 "
              "     3      ");
    EXPECT_EQ(lines[4],
              "00A001                         1500    4992                  64                       "
              "     2     0");
}

TEST(SkyTable, what_does_not_fit_is_counted_and_lines_are_cut_to_the_width) {
    std::vector<SkyAircraft> many(10, airborne());
    // Of 5 lines the status and the heading take two, leaving three for ten aircraft. The last of
    // these becomes the count, so two are shown and 8 remain.
    std::vector<std::string> lines = sky_table_lines(many, STATUS, 103, 5, 30);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].substr(0, 6), "4840D6");
    EXPECT_EQ(lines[3].substr(0, 6), "4840D6");
    EXPECT_EQ(lines[4], "... 8 more");
    for (const std::string& l : lines) EXPECT_LE(l.size(), 30u) << l;
    // Exactly as many as fit: no count line.
    EXPECT_EQ(sky_table_lines(std::vector<SkyAircraft>(3, airborne()), STATUS, 103, 5, 200).size(),
              5u);
    // A terminal of two lines has room for the status line alone.
    EXPECT_EQ(sky_table_lines(many, STATUS, 103, 2, 200).size(), 1u);
}

}  // namespace
