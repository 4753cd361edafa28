/*
 * Checks the SBS text line made from a decoded frame, 22 comma-separated columns long. Each test
 * takes a result that would be written, changes the parts it is about and formats it with one
 * fixed time stamp. Lines are compared whole, so a column that moves, fills or empties by mistake
 * fails. The fixture holds the process's time zone at UTC around each test, because the expected
 * times are written for it.
 */
#include "feeds/sbs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// 2020-02-12 10:15:30.250 UTC.
constexpr double STAMP = 1581502530.25;
// Columns 7 to 10. The fraction .25 is exact in binary, so the milliseconds come out as 250
// without rounding.
const char* const TIME_FIELDS = "2020/02/12,10:15:30.250,2020/02/12,10:15:30.250";

class Sbs : public ::testing::Test {
   protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied, because the setenv below may overwrite the storage getenv points into.
        saved_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved_tz_;
    // Whether TZ existed at all, which saved_tz_ alone cannot tell; if it did not, TearDown
    // removes the variable.
    bool had_tz_ = false;
};

// An accepted frame of 4840D6, shown (two clean frames), positioned at 43.5/1.25.
SkyFrameResult result(uint8_t df, uint8_t tc, uint64_t has) {
    SkyFrameResult r;
    std::memset(&r, 0, sizeof r);
    r.accepted = true;
    r.fields.df = df;
    r.fields.tc = tc;
    r.fields.len = df >= 16 ? 14 : 7;
    r.fields.has = has;
    r.aircraft.address = 0x4840D6;
    r.aircraft.clean_frames = 2;
    r.aircraft.lat = 43.5;
    r.aircraft.lon = 1.25;
    return r;
}

std::string line_of(const SkyFrameResult& r) {
    char out[SBS_LINE_MAX];
    // The returned length bounds the string, so a length of 0 becomes the empty line the refusal
    // tests expect.
    size_t n = sbs_line(r, STAMP, out);
    return std::string(out, n);
}

std::string expected(int type, const char* rest) {
    // Six columns here, four in TIME_FIELDS and twelve in rest make 22, so rest must hold 11
    // commas.
    return "MSG," + std::to_string(type) + ",1,1,4840D6,1," + TIME_FIELDS + "," + rest + "\r\n";
}

TEST_F(Sbs, each_transmission_type_carries_its_fields_in_22_columns) {
    struct Case {
        const char* what;
        SkyFrameResult r;
        int type;          // expected
        const char* rest;  // expected fields 11 to 22
    };
    SkyFrameResult ident = result(17, 4, MF_CALLSIGN | MF_CATEGORY);
    std::strcpy(ident.fields.callsign, "KLM1023");
    SkyFrameResult surface = result(17, 7, MF_GS | MF_TRACK | MF_CPR | MF_ON_GROUND);
    // 14.5 is expected as 14 but the track 272.8125 as 273: rounding to nearest with ties to even,
    // not cutting off.
    surface.fields.gs_kt = 14.5;
    surface.fields.track_deg = 272.8125;
    surface.fields.on_ground = true;
    surface.position = true;
    SkyFrameResult airborne = result(17, 11, MF_ALT_BARO | MF_CPR | MF_ON_GROUND);
    airborne.fields.alt_baro_ft = 38000;
    airborne.position = true;
    // The aircraft still holds 43.5/1.25 from result(), so the blank coordinates expected here
    // show that position decides, not MF_CPR.
    SkyFrameResult half = airborne;  // one CPR half, no position yet
    half.position = false;
    SkyFrameResult velocity = result(17, 19, MF_GS | MF_TRACK | MF_BARO_RATE);
    velocity.fields.gs_kt = 159.2;
    velocity.fields.track_deg = 182.9;
    velocity.fields.baro_rate_fpm = -832;
    SkyFrameResult geom_rate = result(17, 19, MF_GS | MF_TRACK | MF_GEOM_RATE);
    geom_rate.fields.gs_kt = 400;
    geom_rate.fields.track_deg = 90;
    geom_rate.fields.geom_rate_fpm = 64;
    SkyFrameResult df4 = result(4, 0, MF_ALT_BARO | MF_FLAGS | MF_ON_GROUND);
    df4.fields.alt_baro_ft = 25000;
    df4.fields.spi = true;
    SkyFrameResult df21 = result(21, 0, MF_SQUAWK | MF_FLAGS);
    // This squawk sets the emergency column to -1, the format's true; 2113 below leaves it 0.
    df21.fields.squawk = 7700;
    df21.fields.alert = true;
    SkyFrameResult df5 = result(5, 0, MF_SQUAWK | MF_FLAGS | MF_ON_GROUND);
    df5.fields.squawk = 2113;
    df5.fields.on_ground = true;
    SkyFrameResult df0 = result(0, 0, MF_ALT_BARO);
    df0.fields.alt_baro_ft = 36975;
    SkyFrameResult df11 = result(11, 0, MF_ON_GROUND);
    SkyFrameResult df11_unknown = result(11, 0, 0);

    const Case cases[] = {
        {"identification", ident, 1, "KLM1023,,,,,,,,,,,"},
        {"surface position", surface, 2, ",,14,273,43.500000,1.250000,,,,,,-1"},
        {"airborne position", airborne, 3, ",38000,,,43.500000,1.250000,,,,,,0"},
        {"airborne half without a position", half, 3, ",38000,,,,,,,,,,0"},
        {"velocity, barometric rate", velocity, 4, ",,159,183,,,-832,,,,,0"},
        {"velocity, geometric rate", geom_rate, 4, ",,400,90,,,64,,,,,0"},
        {"DF 4 altitude with SPI, airborne", df4, 5, ",25000,,,,,,,0,,-1,0"},
        {"DF 21 emergency squawk with alert", df21, 6, ",,,,,,,7700,-1,-1,0,"},
        {"DF 5 squawk on the ground", df5, 6, ",,,,,,,2113,0,0,0,-1"},
        {"DF 0 air-to-air altitude", df0, 7, ",36975,,,,,,,,,,"},
        {"DF 11 airborne", df11, 8, ",,,,,,,,,,,0"},
        {"DF 11, state unknown", df11_unknown, 8, ",,,,,,,,,,,"},
    };
    for (const Case& c : cases) {
        std::string line = line_of(c.r);
        EXPECT_EQ(line, expected(c.type, c.rest)) << c.what;
        // Counted separately, so a rest with the wrong number of columns is caught even when the
        // line agrees with it.
        int commas = 0;
        for (char ch : line) commas += ch == ',';
        EXPECT_EQ(commas, 21) << c.what << ": 22 fields";
    }
}

TEST_F(Sbs, frames_without_a_transmission_type_give_no_line) {
    const struct { uint8_t df, tc; } none[] = {{17, 28}, {17, 31}, {17, 23}, {18, 0}, {24, 0}};
    for (auto c : none) {
        EXPECT_EQ(line_of(result(c.df, c.tc, 0)), "") << int(c.df) << "/" << int(c.tc);
        EXPECT_EQ(sbs_type(result(c.df, c.tc, 0).fields), 0);
    }
}

TEST_F(Sbs, an_aircraft_not_yet_shown_or_a_refused_frame_gives_no_line) {
    // A DF 11 result with has at 0 otherwise gives a type 8 line, as the table above shows, so the
    // one change made here is what suppresses it.
    SkyFrameResult once = result(11, 0, 0);
    once.aircraft.clean_frames = 1;
    EXPECT_EQ(line_of(once), "");
    SkyFrameResult refused = result(11, 0, 0);
    refused.accepted = false;
    EXPECT_EQ(line_of(refused), "");
}

}  // namespace
