// The built-in receiver's traffic through a sky configured as the console's (the demo's
// centre as the receiver): ten seconds of simulated time show every aircraft with a
// callsign and a squawk, a velocity for each one in the air, a position and a ground
// speed for each one on the ground. Simulated time only: no clock in the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/frame_text.h"
#include "receiver/traffic_sim.h"
#include "sky/sky.h"

namespace {

constexpr uint64_t STEP_US = 10000;
constexpr uint64_t TEN_S_US = 10000000;
constexpr size_t DEMO_AIRCRAFT = 12;

TEST(SkyDemo, ten_seconds_of_the_demo_show_every_aircraft_complete) {
    std::vector<TrafficSimConfig> skies = {
        {-33.9, 151.2, 7}, {40.64, -73.78, 11}, {1.35, 103.99, 12}, {64.13, -21.94, 3}};
    for (uint32_t seed = 1; seed <= 20; ++seed) skies.push_back({48.60, 2.35, seed});
    for (const TrafficSimConfig& cfg : skies) {
        SCOPED_TRACE("centre " + std::to_string(cfg.center_lat) + "," +
                     std::to_string(cfg.center_lon) + " seed " + std::to_string(cfg.seed));
        SkyConfig c;
        c.have_receiver = true;
        c.receiver_lat = cfg.center_lat;
        c.receiver_lon = cfg.center_lon;
        Sky* s = sky_create(c);
        const uint64_t start_us = 1000000;
        traffic_sim_start(cfg, start_us);
        FrameText t;
        uint8_t buf[4096];
        for (uint64_t now = start_us; now <= start_us + TEN_S_US; now += STEP_US) {
            size_t n;
            while ((n = traffic_sim_read(now, buf, sizeof buf)) > 0) {
                for (size_t i = 0; i < n; ++i) {
                    if (frame_text_step(&t, buf[i]) == FrameTextStep::accepted)
                        sky_feed(s, t.bytes, t.len, now / 1e6, 0, nullptr);
                }
            }
        }
        std::vector<SkyAircraft> shown;
        sky_snapshot(s, &shown);
        EXPECT_EQ(shown.size(), DEMO_AIRCRAFT);
        int on_ground = 0;
        for (const SkyAircraft& a : shown) {
            SCOPED_TRACE(std::to_string(a.address));
            EXPECT_TRUE(a.has & MF_CALLSIGN);
            EXPECT_NE(a.callsign[0], '\0');
            EXPECT_TRUE(a.has & MF_SQUAWK);
            ASSERT_TRUE(a.has & MF_ON_GROUND);
            if (a.on_ground) {
                ++on_ground;
                EXPECT_TRUE(a.has & SKY_HAS_POSITION);
                EXPECT_TRUE(a.has & MF_GS);
            } else {
                EXPECT_TRUE(a.has & MF_GS);
                EXPECT_TRUE(a.has & MF_TRACK);
                EXPECT_TRUE(a.has & SKY_HAS_POSITION);
            }
        }
        EXPECT_EQ(on_ground, 2);
        SkyStats st = sky_stats(s);
        EXPECT_EQ(st.positions_discarded, 0u);
        sky_destroy(s);
    }
}

}  // namespace
