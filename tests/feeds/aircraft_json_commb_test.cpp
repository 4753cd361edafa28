// aircraft.json's keys for what Comm-B registers give (and the temperatures the sky
// works out from them), in readsb's units: knots, Mach, degrees, degrees a second,
// degrees C; absent when unknown.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "feeds/aircraft_json.h"

namespace {

using nlohmann::json;

TEST(AircraftJsonCommb, airspeeds_attitude_wind_and_temperatures_under_their_keys) {
    SkyAircraft a;
    std::memset(&a, 0, sizeof a);
    a.address = 0x4840D6;
    a.last_seen = a.last_position = -1;
    a.messages = 5;
    a.has = MF_IAS | MF_TAS | MF_MACH | MF_HEADING | MF_ROLL | MF_TRACK_RATE | MF_WIND | MF_OAT |
            MF_TAT;
    a.ias_kt = 265;
    a.tas_kt = 460;
    a.mach = 0.8;
    a.heading_deg = 271.40625;
    a.roll_deg = -12.3046875;
    a.track_rate_dps = -0.40625;
    a.wind_dir_deg = 285.46875;
    a.wind_kt = 64;
    a.oat_c = -55.4178;
    a.tat_c = -27.548;
    json j = json::parse(aircraft_json({a}, 0, -1, 5))["aircraft"][0];
    EXPECT_EQ(j["ias"], 265);
    EXPECT_EQ(j["tas"], 460);
    EXPECT_NEAR(j["mach"].get<double>(), 0.8, 1e-9);
    EXPECT_NEAR(j["mag_heading"].get<double>(), 271.4, 1e-9);
    EXPECT_NEAR(j["roll"].get<double>(), -12.30, 1e-9);
    EXPECT_NEAR(j["track_rate"].get<double>(), -0.41, 1e-9);
    EXPECT_EQ(j["wd"], 285);
    EXPECT_EQ(j["ws"], 64);
    EXPECT_NEAR(j["oat"].get<double>(), -55.4, 1e-9);
    EXPECT_NEAR(j["tat"].get<double>(), -27.5, 1e-9);

    a.has = 0;
    j = json::parse(aircraft_json({a}, 0, -1, 5))["aircraft"][0];
    for (const char* key :
         {"ias", "tas", "mach", "mag_heading", "roll", "track_rate", "wd", "ws", "oat", "tat"})
        EXPECT_FALSE(j.contains(key)) << key;
}

}  // namespace
