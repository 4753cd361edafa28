// What the encoder and the built-in receiver send, read back by the system's own
// decoder: positions within CPR precision, altitudes to the foot, identities as sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame_reader.h"
#include "decode/message.h"
#include "receiver/adsb_encoder.h"
#include "receiver/traffic_sim.h"
#include "state/message_state.h"
#include "support/cpr_local.h"
#include "support/hex_line.h"
#include "table/aircraft_table.h"

namespace {

// The decoder prints trace lines and the table dump is not wanted here: its console
// output is captured and dropped.
class RoundTrip : public ::testing::Test {
   protected:
    // Runs before each test. The capture starts ahead of the table reset, so anything the reset
    // prints is dropped as well.
    void SetUp() override {
        testing::internal::CaptureStdout();
        // The aircraft table is global and outlives a test. Records left by an earlier test would
        // break counts such as the twelve slots in use after the simulated minute.
        aircraft_table_op(TABLE_CLEAR, 0);
    }
    // Fetching the text is what ends the capture. googletest allows one stdout capture at a time,
    // so without this call the next SetUp would abort.
    void TearDown() override { testing::internal::GetCapturedStdout(); }
};

// Passes one frame through the decoder's globals: bytes and length go in through frame and
// frame_len, the outcome comes back in message_state. Returns the record of the slot the message
// was filed under, or null when the decoder did not accept the parity. The record is the live one
// in the table, so a later feed may change it.
AircraftRecord* feed(const AdsbFrame& f) {
    std::memcpy(frame, f.bytes, f.len);
    frame_len = f.len;
    decode_message();
    return message_state.crc_ok ? aircraft_record(message_state.slot) : nullptr;
}

// Stored positions stay in [0, 360): south and west are 360 + the signed value.
double unfolded(double deg) {
    // For example -33.9 becomes 326.1, while 48.6 stays as it is.
    return deg < 0 ? deg + 360.0 : deg;
}

// Walks a grid over the globe. At each point it sends an even and an odd half of the same position
// and compares the decoded pair with what was encoded.
TEST_F(RoundTrip, positions_come_back_within_cpr_precision) {
    const uint32_t address = 0x3C6586;
    int checked = 0;
    for (double lat = -84.3; lat < 85; lat += 3.1)
        for (double lon = -178.9; lon < 180; lon += 7.7) {
            // A pair on both sides of a zone-count change is refused by design.
            if (adsb_cpr_nl(lat - 0.01) != adsb_cpr_nl(lat + 0.01)) continue;
            // Each grid point starts with an empty table, so a half from the previous point cannot
            // be paired with one from this point. The all-call then introduces the address again.
            aircraft_table_op(TABLE_CLEAR, 0);
            ASSERT_NE(feed(adsb_all_call(5, address)), nullptr);
            // The even half goes first and its result is not looked at: a global CPR decode needs
            // both halves, so the position is checked only after the odd one.
            feed(adsb_extended_squitter(
                5, address, adsb_me_airborne_position(11, 35000, false, lat, lon, false)));
            AircraftRecord* r = feed(adsb_extended_squitter(
                5, address, adsb_me_airborne_position(11, 35000, false, lat, lon, true)));
            ASSERT_NE(r, nullptr);
            ASSERT_GE(r->latitude, 0.0);
            ASSERT_LT(r->latitude, 360.0);
            ASSERT_GE(r->longitude, 0.0);
            ASSERT_LT(r->longitude, 360.0);
            // An airborne even latitude zone is 6 degrees cut into 131072 steps, about 5.1 m each,
            // so rounding to the nearest step costs roughly 2.5 m and the 5 m limit leaves some
            // room.
            EXPECT_LT(cpr_north_m(r->latitude, unfolded(lat)), 5.0)
                << lat << ", " << lon << ": got " << r->latitude << ", " << r->longitude;
            EXPECT_LT(cpr_east_m(lat, r->longitude, unfolded(lon)), 10.0)
                << lat << ", " << lon << ": got " << r->latitude << ", " << r->longitude;
            // This difference is not wrapped, so it also catches a longitude that is off by a
            // whole turn. That works because no grid longitude lies at the 0/360 seam: the nearest
            // are -1.8 and 5.9.
            EXPECT_LT(std::fabs(r->longitude - unfolded(lon)), 0.01)
                << lat << ", " << lon << ": got " << r->longitude;
            ++checked;
        }
    // The grid has 55 latitudes by 47 longitudes, 2585 points. This bound keeps the skip above
    // from quietly emptying the test.
    EXPECT_GT(checked, 1000);
}

// Covers the full span of both altitude codes. The 25-ft code has 11 bits, so its top is 2047 * 25
// - 1000 = 50175 ft; anything higher needs the 100-ft Gillham code.
TEST_F(RoundTrip, airborne_altitudes_to_the_foot) {
    const uint32_t address = 0x4CA2D1;
    ASSERT_NE(feed(adsb_all_call(5, address)), nullptr);
    // Even halves only, so no position decode runs in between.
    for (int feet = -1000; feet <= 50175; feet += 25) {
        AircraftRecord* r = feed(adsb_extended_squitter(
            5, address, adsb_me_airborne_position(12, feet, false, 48.6, 2.35, false)));
        ASSERT_NE(r, nullptr);
        // Exact comparison is fine here, because a float holds whole numbers of this size without
        // rounding.
        ASSERT_EQ(r->altitude_ft, static_cast<float>(feet)) << "25-ft code";
    }
    for (int feet = -1000; feet <= 126700; feet += 100) {
        AircraftRecord* r = feed(adsb_extended_squitter(
            5, address, adsb_me_airborne_position(12, feet, true, 48.6, 2.35, false)));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->altitude_ft, static_cast<float>(feet)) << "Gillham";
    }
}

TEST_F(RoundTrip, altitude_replies_to_the_foot) {
    const uint32_t address = 0x39AC47;
    // Replies carry their address only combined with the parity, so the all-call makes the address
    // known before the first reply arrives.
    ASSERT_NE(feed(adsb_all_call(5, address)), nullptr);
    for (int feet = -1000; feet <= 50175; feet += 25) {
        AircraftRecord* r = feed(adsb_altitude_reply(0, address, adsb_ac13(feet, false)));
        ASSERT_NE(r, nullptr) << feet;
        ASSERT_EQ(r->altitude_ft, static_cast<float>(feet)) << "25-ft code";
    }
    for (int feet = -1000; feet <= 126700; feet += 100) {
        AircraftRecord* r = feed(adsb_altitude_reply(0, address, adsb_ac13(feet, true)));
        ASSERT_NE(r, nullptr) << feet;
        ASSERT_EQ(r->altitude_ft, static_cast<float>(feet)) << "Gillham";
    }
}

TEST_F(RoundTrip, identity_replies_keep_the_raw_field) {
    struct {
        uint32_t address;
        unsigned squawk;
    } cases[] = {{0x3C4DD2, 1000}, {0x4B1A2C, 7700}, {0x400F3E, 5516}, {0x380A01, 2000}};
    for (const auto& c : cases) {
        ASSERT_NE(feed(adsb_all_call(5, c.address)), nullptr);
        AircraftRecord* r = nullptr;
        // The same reply is repeated because the test also expects the confirmed flag, and seven
        // equal replies in a row have to be enough to set it.
        for (int i = 0; i < 7; ++i)
            r = feed(adsb_identity_reply(0, c.address, adsb_identity_field(c.squawk)));
        ASSERT_NE(r, nullptr);
        // The record holds the field as transmitted, with its interleaved bits, so it is compared
        // with the encoded field and not with the decimal squawk.
        EXPECT_EQ(r->identity, adsb_identity_field(c.squawk)) << c.squawk;
        EXPECT_TRUE(r->status_bits & STATUS_IDENT_CONFIRMED) << c.squawk;
    }
}

TEST_F(RoundTrip, surface_track_and_speed) {
    const uint32_t address = 0x3985A1;
    // Speeds go in as knots and come back as km/h, for instance 70 * 1.852 = 129.64. The tracks
    // are multiples of the field's step of 360 / 128 = 2.8125 degrees, 357.1875 being 127 steps,
    // so they survive encoding unchanged.
    struct {
        double kt, track_deg;
        double speed_kmh, track;  // expected
    } cases[] = {
        {5, 0, 10.0, 0.0},
        {15, 180, 27.78, 180.0},
        {20, 90, 27.78 + 5 * 1.852, 90.0},
        {70, 357.1875, 129.64, 357.1875},
        {100, 45, 185.2, 45.0},
    };
    for (const auto& c : cases) {
        AircraftRecord* r = feed(adsb_extended_squitter(
            4, address, adsb_me_surface_position(7, c.kt, c.track_deg, 49.0, 2.5, false)));
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->speed, c.speed_kmh, 1e-9) << c.kt << " kt";
        EXPECT_NEAR(r->track, c.track, 1e-9) << c.track_deg << " degrees";
    }
}

TEST_F(RoundTrip, a_minute_of_the_built_in_receiver_fills_the_table) {
    const TrafficSimConfig cfg = {-33.9, 151.2, 4};
    traffic_sim_start(cfg, 0);
    std::string text;
    uint8_t buf[4096];
    for (uint64_t t = 0; t <= 60000000; t += 20000) {
        size_t n;
        // Reads until nothing more is due at this time. A line may be split between two reads,
        // which is why the text is collected first and cut into lines afterwards.
        while ((n = traffic_sim_read(t, buf, sizeof buf)) > 0)
            text.append(reinterpret_cast<char*>(buf), n);
    }
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        AdsbFrame f;
        // Frames the simulator has damaged are still well-formed lines, so parsing must succeed
        // for them too. Their parity is left to the decoder, and the result of feed is ignored.
        ASSERT_TRUE(parse_hex_line(text.substr(start, i - start), &f));
        feed(f);
        start = i + 1;
    }
    int in_use = 0, placed = 0, confirmed = 0;
    // The index is a uint8_t, so the loop ends only while AIRCRAFT_TABLE_SIZE is at most 255.
    for (uint8_t i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) {
        const AircraftRecord* r = aircraft_record(i);
        ASSERT_NE(r, nullptr);
        // Address 0 marks a slot that is not in use.
        if (r->address == 0) continue;
        ++in_use;
        if (r->status_bits & STATUS_IDENT_CONFIRMED) ++confirmed;
        // Both coordinates at exactly zero are taken as no position yet. The simulated sky is
        // centred far from that point.
        if (r->latitude == 0.0 && r->longitude == 0.0) continue;
        ++placed;
        // Folds the stored range back to signed degrees before measuring, so 326.1 becomes -33.9
        // again.
        double lat = r->latitude > 180 ? r->latitude - 360 : r->latitude;
        double lon = r->longitude > 180 ? r->longitude - 360 : r->longitude;
        double d =
            std::hypot(cpr_north_m(lat, cfg.center_lat), cpr_east_m(lat, lon, cfg.center_lon));
        EXPECT_LT(d, 110000.0) << std::hex << r->address << std::dec << ": " << r->latitude << ", "
                               << r->longitude;
    }
    EXPECT_EQ(in_use, 12);
    EXPECT_EQ(confirmed, 12);
    EXPECT_EQ(placed, 10);  // the two on the ground send surface positions only
}

}  // namespace
