/*
 * Checks the JSON written for a list of aircraft and for the receiver, mostly by parsing it back
 * and comparing keys. Some tests fill in a SkyAircraft by hand, where the bits in has decide which
 * fields count as known. Others feed encoded frames to a Sky, take a snapshot and write that out,
 * so they also cover decoding and the choice between conflicting reports. Each such case gets a
 * new Sky, so nothing heard in one case reaches the next, and the snapshot is used after its Sky
 * is destroyed. Times are plain seconds given by the tests, not read from a clock.
 */
#include "feeds/aircraft_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "receiver/adsb_encoder.h"

namespace {

using nlohmann::json;

// An aircraft of which only the address is known: zeroing clears has, so no field counts. The two
// times need -1 for "none", since 0 would be a time like another. Clearing with memset requires
// SkyAircraft to stay a plain struct.
SkyAircraft blank(uint32_t address) {
    SkyAircraft a;
    std::memset(&a, 0, sizeof a);
    a.address = address;
    a.last_seen = -1;
    a.last_position = -1;
    return a;
}

TEST(AircraftJson, every_known_field_under_its_usual_key) {
    SkyAircraft a = blank(0x4840D6);
    // MF_ON_GROUND says that the ground state is known, not that the aircraft is on the ground;
    // on_ground stays false here, so alt_baro is written as a number.
    a.has = MF_CALLSIGN | MF_CATEGORY | MF_SQUAWK | MF_ALT_BARO | MF_ALT_GEOM | MF_GS | MF_TRACK |
            MF_BARO_RATE | MF_GEOM_RATE | MF_VERSION | MF_EMERGENCY | MF_ON_GROUND |
            SKY_HAS_POSITION;
    std::strcpy(a.callsign, "KLM1023");
    std::strcpy(a.category, "A3");
    a.squawk = 2113;
    a.alt_baro_ft = 38000;
    a.alt_geom_ft = 38350;
    a.gs_kt = 421.25;
    a.track_deg = 93.5;
    a.baro_rate_fpm = -64;
    a.geom_rate_fpm = 128;
    a.lat = 43.123456;
    a.lon = -1.5;
    a.messages = 42;
    a.adsb_version = 2;
    a.emergency = 5;
    a.last_seen = 100.0;
    a.last_position = 97.5;
    // The first time is only passed on as "now". Ages are measured against the second, which
    // shares its scale with last_seen and last_position: 101.25 - 100 gives seen 1.25, and 101.25
    // - 97.5 gives seen_pos 3.75.
    json doc = json::parse(aircraft_json({a}, 1581502530.0, 101.25, 777));
    EXPECT_DOUBLE_EQ(doc["now"].get<double>(), 1581502530.0);
    EXPECT_EQ(doc["messages"], 777);
    ASSERT_EQ(doc["aircraft"].size(), 1u);
    json j = doc["aircraft"][0];
    EXPECT_EQ(j["hex"], "4840d6");
    EXPECT_EQ(j["flight"], "KLM1023");
    EXPECT_EQ(j["category"], "A3");
    EXPECT_EQ(j["squawk"], "2113");
    EXPECT_EQ(j["alt_baro"], 38000);
    EXPECT_EQ(j["alt_geom"], 38350);
    // 421.25 lies halfway between two tenths, so rounding either way is 0.05 off; the extra 0.001
    // leaves room for floating-point error.
    EXPECT_NEAR(j["gs"].get<double>(), 421.25, 0.051);
    EXPECT_NEAR(j["track"].get<double>(), 93.5, 0.05);
    EXPECT_EQ(j["baro_rate"], -64);
    EXPECT_EQ(j["geom_rate"], 128);
    EXPECT_NEAR(j["lat"].get<double>(), 43.123456, 1e-6);
    EXPECT_NEAR(j["lon"].get<double>(), -1.5, 1e-6);
    EXPECT_NEAR(j["seen"].get<double>(), 1.25, 0.051);
    EXPECT_NEAR(j["seen_pos"].get<double>(), 3.75, 0.05);
    EXPECT_EQ(j["messages"], 42);
    EXPECT_EQ(j["version"], 2);
    EXPECT_EQ(j["emergency"], "unlawful");
}

TEST(AircraftJson, unknown_fields_are_absent_not_zero) {
    SkyAircraft a = blank(0x00000A);
    a.messages = 2;
    json j = json::parse(aircraft_json({a}, 0, -1, 2))["aircraft"][0];
    // The address is padded to six digits, in lower case.
    EXPECT_EQ(j["hex"], "00000a");
    EXPECT_EQ(j["messages"], 2);
    // All these fields hold zero in the struct, so a writer that went by values and not by the has
    // bits could not tell them from real zeros.
    for (const char* key :
         {"flight", "squawk", "alt_baro", "alt_geom", "gs", "track", "baro_rate", "geom_rate",
          "lat", "lon", "seen", "seen_pos", "category", "version", "emergency", "alert", "spi"})
        EXPECT_FALSE(j.contains(key)) << key;
}

TEST(AircraftJson, an_aircraft_on_the_ground_has_alt_baro_ground) {
    SkyAircraft a = blank(0x3C6DD4);
    // Both the altitude and the ground state are known; "ground" must win over the 500 ft.
    a.has = MF_ON_GROUND | MF_ALT_BARO;
    a.on_ground = true;
    a.alt_baro_ft = 500;
    EXPECT_EQ(json::parse(aircraft_json({a}, 0, -1, 0))["aircraft"][0]["alt_baro"], "ground");
}

// Through the sky: 42460C's ADS-B airborne at 34,000 ft, then a real DF 21 reply saying
// "on the ground" (flight status 3) 5.8 s later; with no ADS-B said airborne in the last
// 30 s (here DF 11 replies only) the reply's flag is taken.
TEST(AircraftJson, a_replys_ground_flag_does_not_land_an_aircraft_its_adsb_says_airborne) {
    constexpr uint32_t HEARD = 0x42460C;
    const uint8_t reply[MODES_LONG_BYTES] = {0xAB, 0x2F, 0x83, 0x06, 0xE8, 0x0E, 0x08,
                                             0x4B, 0x71, 0x5D, 0xA4, 0xC2, 0x4B, 0xD3};
    const AdsbFrame adsb[] = {
        adsb_extended_squitter(5, HEARD,
                               adsb_me_airborne_position(11, 34000, false, 52.1, 4.9, false)),
        adsb_extended_squitter(5, HEARD,
                               adsb_me_airborne_position(11, 34000, false, 52.1, 4.9, true)),
        adsb_extended_squitter(5, HEARD, adsb_me_airborne_velocity(418, 95, 0, 200)),
    };
    const AdsbFrame mode_s[] = {adsb_all_call(5, HEARD), adsb_all_call(5, HEARD)};
    // The expected value is a json because alt_baro may be a number or a string. The frame lists
    // differ in length, so each case carries its own count.
    struct {
        const AdsbFrame* before;
        size_t n;
        json alt_baro;
    } cases[] = {{adsb, 3, 34000}, {mode_s, 2, "ground"}};
    for (const auto& c : cases) {
        Sky* sky = sky_create(SkyConfig{});
        for (size_t i = 0; i < c.n; ++i)
            sky_feed(sky, c.before[i].bytes, c.before[i].len, 100 + 0.6 * i, 0, nullptr);
        // The frames before come at 100, 100.6 and, for the ADS-B case, 101.2, which puts this
        // reply 5.8 s after the last of them. A DF 21 reply has its address only combined with its
        // parity, so the earlier frames, which state it openly, give the sky something to match it
        // with.
        EXPECT_TRUE(sky_feed(sky, reply, MODES_LONG_BYTES, 107, 0, nullptr));
        std::vector<SkyAircraft> shown;
        sky_snapshot(sky, &shown);
        sky_destroy(sky);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(json::parse(aircraft_json(shown, 0, -1, 0))["aircraft"][0]["alt_baro"],
                  c.alt_baro);
    }
}

// Flight status of a DF 5 reply, worked from its layout: 0 and 1 neither (airborne, on
// the ground), 2 and 3 alert, 4 alert and SPI, 5 SPI; 6 and 7 say nothing.
TEST(AircraftJson, alert_and_spi_from_a_replys_flight_status) {
    constexpr uint32_t HEARD = 0x4CA2D1;
    struct {
        uint8_t fs;
        // A null here means that the key must be absent: j.value below returns its default,
        // json(), when there is no such key.
        json alert, spi;
    } cases[] = {{0, false, false}, {1, false, false}, {2, true, false},     {3, true, false},
                 {4, true, true},   {5, false, true},  {6, nullptr, nullptr}};
    for (const auto& c : cases) {
        Sky* sky = sky_create(SkyConfig{});
        AdsbFrame call = adsb_all_call(5, HEARD);
        AdsbFrame reply = adsb_identity_reply(c.fs, HEARD, adsb_identity_field(2113));
        // A DF 5 reply also carries its address only within the parity, so two all-call replies
        // introduce the aircraft first.
        sky_feed(sky, call.bytes, call.len, 100, 0, nullptr);
        sky_feed(sky, call.bytes, call.len, 100.5, 0, nullptr);
        // The reply must be accepted even with flight status 6, which then leaves alert and spi
        // unset.
        EXPECT_TRUE(sky_feed(sky, reply.bytes, reply.len, 101, 0, nullptr));
        std::vector<SkyAircraft> shown;
        sky_snapshot(sky, &shown);
        sky_destroy(sky);
        ASSERT_EQ(shown.size(), 1u);
        json j = json::parse(aircraft_json(shown, 0, -1, 0))["aircraft"][0];
        // The braces turn the uint8_t into an int, which prints as a number and not as a
        // character.
        EXPECT_EQ(j.value("alert", json()), c.alert) << int{c.fs};
        EXPECT_EQ(j.value("spi", json()), c.spi) << int{c.fs};
    }
}

// The source from DF 17/18 and CF (with the IMF bit where the message has one), and the
// best one heard in the last minute over what comes after it.
TEST(AircraftJson, type_is_the_best_source_heard_lately) {
    constexpr uint32_t HEARD = 0xA1B2C3;
    auto position = [](bool imf) {
        AdsbMe me = adsb_me_airborne_position(11, 34000, false, 52.1, 4.9, false);
        // In an airborne position the IMF is ME bit 8, the lowest bit of the first byte. It is
        // cleared before it is set, so the result does not depend on what the encoder put there.
        me.bytes[0] = static_cast<uint8_t>((me.bytes[0] & ~1u) | (imf ? 1u : 0u));
        return me;
    };
    auto df18 = [&](uint8_t cf, bool imf) {
        return adsb_non_transponder_squitter(cf, HEARD, position(imf));
    };
    const AdsbFrame es = adsb_extended_squitter(5, HEARD, position(false));
    const AdsbFrame call = adsb_all_call(5, HEARD);
    // The IMF of the other messages: ME bit 21 of a surface position, ME bit 9 of a
    // velocity message, ME bit 1 of coarse TIS-B (CF 3, a format of its own).
    auto with_bit = [](AdsbMe me, int bit) {
        // Bits count from 1, starting at the highest bit of the first byte. Bit 21 gives index 20
        // / 8 = 2 and shift 20 % 8 = 4, so 0x08 in bytes[2]; bit 9 gives 0x80 in bytes[1]. The
        // message is taken by value, so surface and velocity stay unchanged for the other rows.
        me.bytes[(bit - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((bit - 1) % 8));
        return me;
    };
    const AdsbMe surface = adsb_me_surface_position(7, 5, 90, 52.1, 4.9, false);
    const AdsbMe velocity = adsb_me_airborne_velocity(300, 45, 0, 0);
    auto cf = [&](uint8_t c, const AdsbMe& me) {
        return adsb_non_transponder_squitter(c, HEARD, me);
    };
    // Each row's frames are fed step_s apart, and type is what must be shown after the last. The
    // IMF turns tisb_icao into tisb_trackfile and adsr_icao into adsr_other. In the mixed rows a
    // better source takes over at once, while a lesser one has to wait until the better has aged.
    struct {
        std::vector<AdsbFrame> frames;
        double step_s;
        const char* type;
    } cases[] = {
        {{es, es}, 1, "adsb_icao"},
        {{df18(0, false), df18(0, false)}, 1, "adsb_icao_nt"},
        {{df18(1, false), df18(1, false)}, 1, "adsb_other"},
        {{df18(2, false), df18(2, false)}, 1, "tisb_icao"},
        {{df18(2, true), df18(2, true)}, 1, "tisb_trackfile"},
        {{cf(2, surface), cf(2, surface)}, 1, "tisb_icao"},
        {{cf(2, with_bit(surface, 21)), cf(2, with_bit(surface, 21))}, 1, "tisb_trackfile"},
        {{cf(2, with_bit(velocity, 9)), cf(2, with_bit(velocity, 9))}, 1, "tisb_trackfile"},
        {{cf(3, AdsbMe{}), cf(3, AdsbMe{})}, 1, "tisb_icao"},
        {{cf(3, with_bit(AdsbMe{}, 1)), cf(3, with_bit(AdsbMe{}, 1))}, 1, "tisb_trackfile"},
        {{cf(6, with_bit(velocity, 9)), cf(6, with_bit(velocity, 9))}, 1, "adsr_other"},
        {{cf(6, with_bit(surface, 21)), cf(6, with_bit(surface, 21))}, 1, "adsr_other"},
        {{cf(6, velocity), cf(6, velocity)}, 1, "adsr_icao"},
        {{df18(5, false), df18(5, false)}, 1, "tisb_other"},
        {{df18(6, false), df18(6, false)}, 1, "adsr_icao"},
        {{df18(6, true), df18(6, true)}, 1, "adsr_other"},
        {{call, call}, 1, "mode_s"},
        {{es, es, call, call}, 1, "adsb_icao"},
        {{call, call, es}, 1, "adsb_icao"},
        {{es, es, call, call}, 30, "adsb_icao"},
        {{es, es, call, call, call}, 30, "mode_s"},
    };
    // The 30 s rows test that ageing. With two calls the frames come at 100, 130, 160 and 190, so
    // the last squitter is 60 s old and still counts. A third call at 220 makes it 90 s old, and
    // mode_s takes its place.
    for (const auto& c : cases) {
        Sky* sky = sky_create(SkyConfig{});
        for (size_t i = 0; i < c.frames.size(); ++i)
            sky_feed(sky, c.frames[i].bytes, c.frames[i].len, 100 + c.step_s * i, 0, nullptr);
        std::vector<SkyAircraft> shown;
        sky_snapshot(sky, &shown);
        sky_destroy(sky);
        ASSERT_EQ(shown.size(), 1u) << c.type;
        EXPECT_EQ(json::parse(aircraft_json(shown, 0, -1, 0))["aircraft"][0]["type"], c.type)
            << c.type << " after " << c.frames.size() << " frames";
    }
}

TEST(AircraftJson, rssi_is_the_skys_level_in_dbfs_to_a_tenth_and_absent_without_one) {
    // Two frames of signal bytes 255 and 128: powers 1 and (128/255)^2 = 0.25197, mean
    // 0.62598, 10 log10 = -2.03 dBFS.
    Sky* sky = sky_create(SkyConfig{});
    AdsbFrame f = adsb_extended_squitter(5, 0x4840D6, adsb_me_identification(4, 0, "KLM1023"));
    // Zeroed first, so that fields not set below hold no stray values.
    SkyInputFrame frames[2] = {};
    for (int i = 0; i < 2; ++i) {
        std::memcpy(frames[i].bytes, f.bytes, f.len);
        frames[i].len = f.len;
        frames[i].signal = i == 0 ? 255 : 128;
        frames[i].time_s = 10 + i;
    }
    sky_feed_block(sky, frames, 2, nullptr);
    std::vector<SkyAircraft> shown;
    sky_snapshot(sky, &shown);
    sky_destroy(sky);
    ASSERT_EQ(shown.size(), 1u);
    std::string doc = aircraft_json(shown, 0, -1, 2);
    // Searched as raw text because parsing would hide the form: -2.03 must be written as -2.0,
    // with its decimal kept, right after the message count.
    EXPECT_NE(doc.find(",\"messages\":2,\"rssi\":-2.0,"), std::string::npos) << doc;

    // Only the bit is cleared; the level itself stays in the struct, so the key must depend on the
    // bit.
    shown[0].has &= ~SKY_HAS_SIGNAL;
    json j = json::parse(aircraft_json(shown, 0, -1, 2))["aircraft"][0];
    EXPECT_FALSE(j.contains("rssi"));
}

TEST(AircraftJson, an_empty_sky_is_an_empty_array) {
    // With no aircraft the key must still be there and hold an empty array, not null, so a reader
    // can loop over it without a special case.
    json doc = json::parse(aircraft_json({}, 12.5, -1, 0));
    EXPECT_TRUE(doc["aircraft"].is_array());
    EXPECT_TRUE(doc["aircraft"].empty());
}

TEST(ReceiverJson, position_only_when_known) {
    json with = json::parse(receiver_json("0.1.0", 1000, true, 48.6, 2.35));
    EXPECT_EQ(with["version"], "0.1.0");
    EXPECT_EQ(with["refresh"], 1000);
    EXPECT_NEAR(with["lat"].get<double>(), 48.6, 1e-9);
    EXPECT_NEAR(with["lon"].get<double>(), 2.35, 1e-9);
    // The flag alone decides. Latitude 0 and longitude 0 are a real place, so the numbers could
    // not stand for an unknown position.
    json without = json::parse(receiver_json("0.1.0", 1000, false, 0, 0));
    EXPECT_FALSE(without.contains("lat"));
    EXPECT_FALSE(without.contains("lon"));
}

}  // namespace
