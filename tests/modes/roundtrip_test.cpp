// Encoder round trips: every message the encoder builds (receiver/adsb_encoder, written
// apart from modes/) decoded by modes_decode_fields, field by field and subtype by
// subtype. Values come back exactly where the code carries them exactly, otherwise
// within the code's step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "modes/cpr.h"
#include "modes/fields.h"
#include "receiver/adsb_encoder.h"
#include "support/cpr_local.h"

namespace {

// Non-zero on purpose of the checks below: squitters must give syndrome 0, while address/parity
// replies must give this value as their syndrome, so the two kinds of parity cannot pass for each
// other.
constexpr uint32_t ADDRESS = 0x3C6586;

// Uses EXPECT_TRUE because the ASSERT macros need a function returning void. A refused frame is
// therefore recorded as a failure, and the caller still goes on to compare whatever m holds.
ModesFields decode(const AdsbFrame& f) {
    ModesFields m;
    EXPECT_TRUE(modes_decode_fields(f.bytes, f.len, &m));
    return m;
}

// Wraps the ME in a DF 17 frame with CA 5, airborne. That is why the exact masks of the velocity
// tests include MF_ON_GROUND although the ME says nothing of it. The zero syndrome also checks the
// encoder's parity against the decoder's.
ModesFields decode_squitter(const AdsbMe& me) {
    const ModesFields m = decode(adsb_extended_squitter(5, ADDRESS, me));
    EXPECT_EQ(m.df, 17);
    EXPECT_EQ(m.syndrome, 0u);
    EXPECT_EQ(m.address, ADDRESS);
    return m;
}

// Shortest way round the circle, from 0 to 180 degrees: 359.5 against 0 gives remainder -0.5,
// hence 0.5, where a plain difference would give 359.5.
double angle_gap(double a, double b) {
    return std::fabs(std::remainder(a - b, 360.0));
}

TEST(ModesRoundTrip, identification_of_every_type_code_and_category) {
    // The eight-character name leaves no padding to strip, and the empty one is sent as nothing
    // but padding.
    const char* callsigns[] = {"AFR1234", "EZY85MH", "N464T", "F-GABC", "A", "12345678", ""};
    // F-GABC: the encoder sends '-' as a space, which stays inside the name.
    const char* decoded[] = {"AFR1234", "EZY85MH", "N464T", "F GABC", "A", "12345678", ""};
    for (uint8_t tc = 1; tc <= 4; ++tc)
        for (uint8_t cat = 0; cat < 8; ++cat)
            for (size_t i = 0; i < std::size(callsigns); ++i) {
                const ModesFields m =
                    decode_squitter(adsb_me_identification(tc, cat, callsigns[i]));
                SCOPED_TRACE(std::string(callsigns[i]) + " tc " + std::to_string(tc));
                EXPECT_EQ(m.tc, tc);
                EXPECT_STREQ(m.callsign, decoded[i]);
                // A name of blanks alone must leave MF_CALLSIGN clear, so an empty string is not
                // reported as a received callsign. The category is still expected in that case.
                EXPECT_EQ((m.has & MF_CALLSIGN) != 0, decoded[i][0] != '\0');
                // The letter runs backwards from the type code: TC 4 gives 'A' and TC 1 gives 'A'
                // + 3 = 'D'. The category number becomes the digit, so TC 3 with category 5 is
                // "B5".
                const char category[3] = {static_cast<char>('A' + 4 - tc),
                                          static_cast<char>('0' + cat), '\0'};
                EXPECT_STREQ(m.category, category);
            }
}

// The altitudes are chosen to come back exactly. In 25-ft counts from -1000 ft, -1000 is count 0
// and 50175 is (50175 + 1000) / 25 = 2047, the last one 11 bits hold. The Gillham rows are
// multiples of 100 ft, the step of that code.
TEST(ModesRoundTrip, airborne_positions_baro_and_gnss) {
    const struct {
        uint8_t tc;
        int feet;
        bool gillham;
    } cases[] = {
        {9, -1000, false}, {11, 38000, false}, {12, 50175, false}, {18, 1025, false},
        {10, 3500, true},  {11, 12300, true},  {9, 41000, true},   {20, 37550, false},
        {21, -325, false}, {22, 12000, false},
    };
    for (const auto& c : cases)
        for (bool odd : {false, true}) {
            SCOPED_TRACE(std::to_string(c.tc) + " " + std::to_string(c.feet));
            const double lat = 43.6294, lon = 1.3678;
            const ModesFields m =
                decode_squitter(adsb_me_airborne_position(c.tc, c.feet, c.gillham, lat, lon, odd));
            EXPECT_EQ(m.tc, c.tc);
            uint32_t yz, xz;
            // Compares the raw CPR halves only, with the same even or odd choice as the frame.
            // Turning halves back into a position is checked by the last test.
            adsb_cpr_encode(lat, lon, odd, false, &yz, &xz);
            EXPECT_EQ(m.cpr_lat, yz);
            EXPECT_EQ(m.cpr_lon, xz);
            EXPECT_EQ(m.cpr_odd, odd);
            EXPECT_FALSE(m.cpr_surface);
            EXPECT_TRUE(m.has & MF_ON_GROUND);
            EXPECT_FALSE(m.on_ground);
            // Both altitude bits are masked together, so a height filed under the wrong source
            // fails, and so does one filed under both. Type codes 20-22 carry geometric height,
            // the others here barometric.
            if (c.tc >= 20) {
                EXPECT_EQ(m.has & (MF_ALT_BARO | MF_ALT_GEOM), static_cast<uint64_t>(MF_ALT_GEOM));
                EXPECT_EQ(m.alt_geom_ft, c.feet);
            } else {
                EXPECT_EQ(m.has & (MF_ALT_BARO | MF_ALT_GEOM), static_cast<uint64_t>(MF_ALT_BARO));
                EXPECT_EQ(m.alt_baro_ft, c.feet);
                EXPECT_EQ(m.alt_gillham, c.gillham);
            }
        }
}

TEST(ModesRoundTrip, surface_movement_bands_and_tracks) {
    // Each speed comes back as the lower edge of its band.
    const struct {
        double kt, lower_edge;
    } speeds[] = {
        {0, 0},       {0.1, 0},     {0.125, 0.125}, {0.9, 0.875}, {1.0, 1.0},   {1.8, 1.75},
        {2.0, 2.0},   {14.7, 14.5}, {15.0, 15.0},   {17.4, 17.0}, {69.9, 69.0}, {70.0, 70.0},
        {99.0, 98.0}, {100, 100},   {174, 170},     {175, 175},   {300, 175},
    };
    for (const auto& s : speeds)
        for (double track : {0.0, 2.8125, 92.8, 181.4, 357.2}) {
            SCOPED_TRACE(std::to_string(s.kt) + " kt " + std::to_string(track));
            const ModesFields m =
                decode_squitter(adsb_me_surface_position(6, s.kt, track, 33.8749, -84.3046, false));
            EXPECT_EQ(m.tc, 6);
            EXPECT_EQ(m.has & (MF_GS | MF_TRACK | MF_ON_GROUND | MF_CPR),
                      static_cast<uint64_t>(MF_GS | MF_TRACK | MF_ON_GROUND | MF_CPR));
            EXPECT_EQ(m.gs_kt, s.lower_edge);
            // Track has 128 steps of 2.8125 degrees, so rounding costs at most half a step,
            // 1.40625. The sample 181.4 is close to that limit: it is 64.498 steps, sent as 64,
            // and comes back as 180, 1.4 degrees off.
            EXPECT_LE(angle_gap(m.track_deg, track), 360.0 / 256 + 1e-9);
            // The frame was built with CA 5, airborne, so this holds only if the surface position
            // format takes precedence over CA.
            EXPECT_TRUE(m.on_ground);
            EXPECT_TRUE(m.cpr_surface);
        }
}

// Every rate is a multiple of 64 ft/min and every altitude difference a multiple of 25 ft, so both
// must come back exactly; only speed and track need a tolerance. The top speed of 1000 kt still
// fits a subsonic component, which ends at 1022.
TEST(ModesRoundTrip, velocity_over_ground_subsonic_and_supersonic) {
    for (uint8_t subtype : {1, 2})
        for (double speed : {0.0, 95.0, 251.0, 480.0, 1000.0})
            for (double track : {0.0, 45.0, 135.5, 200.0, 359.0}) {
                for (bool geometric : {false, true})
                    for (int rate : {0, 64, -832, 2496, -5952}) {
                        AdsbVelocity v{};
                        v.subtype = subtype;
                        v.speed_kt = speed;
                        v.direction_deg = track;
                        // A rate of 0 is a value, not an absence: it is sent as code 1, since (1 -
                        // 1) x 64 = 0, and must still set its rate bit.
                        v.vertical_rate_fpm = rate;
                        v.rate_geometric = geometric;
                        v.gnss_minus_baro_ft = rate < 0 ? -550 : 250;
                        const ModesFields m = decode_squitter(adsb_me_velocity(v));
                        SCOPED_TRACE(std::to_string(subtype) + " " + std::to_string(speed) + " " +
                                     std::to_string(track));
                        EXPECT_EQ(m.tc, 19);
                        EXPECT_EQ(m.subtype, subtype);
                        // Supersonic subtypes count in 4-kt units. With both components off by
                        // half a step, the speed is off by at most step x sqrt(2) / 2, about
                        // 0.707, which the bound rounds up to 0.71.
                        const double step = subtype == 2 ? 4.0 : 1.0;
                        // Each component is rounded to the step: off by half a step at most.
                        EXPECT_LE(std::fabs(m.gs_kt - speed), step * 0.71);
                        // At speed 0 there is no direction to compare, though MF_TRACK is still
                        // expected below. At 95 kt the 4-kt step already uses the whole tolerance:
                        // for track 359 the west component of 1.66 kt rounds to 0, so the track
                        // reads north, 1 degree off.
                        if (speed >= 95) {
                            EXPECT_LE(angle_gap(m.track_deg, track), 1.0);
                        }
                        // The source flag must select one rate field and leave the other unset;
                        // the exact mask below fails if both appear.
                        const uint64_t rate_bit = geometric ? MF_GEOM_RATE : MF_BARO_RATE;
                        EXPECT_EQ(m.has & ~MF_SOURCE,
                                  static_cast<uint64_t>(MF_GS | MF_TRACK | rate_bit |
                                                        MF_GEOM_DELTA | MF_NAC_V | MF_ON_GROUND));
                        EXPECT_EQ(m.nac_v, 1);  // the encoder's NUCr
                        EXPECT_EQ(geometric ? m.geom_rate_fpm : m.baro_rate_fpm, rate);
                        EXPECT_EQ(m.geom_minus_baro_ft, rate < 0 ? -550 : 250);
                    }
            }
}

// The rate source stays barometric because v{} clears rate_geometric. A direction is set in every
// case, so heading_known alone decides whether a heading may be reported.
TEST(ModesRoundTrip, airspeed_and_heading_subtypes) {
    for (uint8_t subtype : {3, 4})
        for (bool tas : {false, true})
            for (bool heading_known : {false, true})
                for (double speed : {120.0, 376.0, 1200.0}) {
                    AdsbVelocity v{};
                    v.subtype = subtype;
                    v.speed_kt = speed;
                    v.direction_deg = 243.984375;
                    v.heading_known = heading_known;
                    v.true_airspeed = tas;
                    v.vertical_rate_fpm = -2304;
                    const ModesFields m = decode_squitter(adsb_me_velocity(v));
                    SCOPED_TRACE(std::to_string(subtype) + " " + std::to_string(speed));
                    EXPECT_EQ(m.subtype, subtype);
                    uint64_t want =
                        MF_BARO_RATE | MF_NAC_V | MF_ON_GROUND | (tas ? MF_TAS : MF_IAS);
                    if (heading_known) want |= MF_HEADING;
                    // The altitude difference is left at zero in v and masked out here, so this
                    // test does not settle whether MF_GEOM_DELTA is set.
                    EXPECT_EQ(m.has & ~(MF_GEOM_DELTA | MF_SOURCE), want);
                    // Multiples of 4 come back exactly; subsonic codes stop at 1022 kt.
                    const double top = subtype == 4 ? 4 * 1022.0 : 1022.0;
                    // Only 1200 kt in subtype 3 meets the limit and comes back as 1022. In subtype
                    // 4 it is 300 units of 4 kt and comes back whole.
                    EXPECT_EQ(tas ? m.tas_kt : m.ias_kt, std::min(speed, top));
                    if (heading_known) {
                        EXPECT_EQ(m.heading_deg, 243.984375);  // 694 steps
                    }
                    EXPECT_EQ(m.baro_rate_fpm, -2304);
                }
}

// Squawks are decimal numbers whose digits are the four octal digits, so 7777 sets all the code
// bits. Squawk 0 must still set MF_SQUAWK, as 0000 is a code like the others.
TEST(ModesRoundTrip, emergency_states_and_squawks) {
    for (uint8_t emergency = 0; emergency <= 6; ++emergency)
        for (unsigned squawk : {7700u, 7600u, 7500u, 2113u, 1000u, 0u, 7777u}) {
            const ModesFields m = decode_squitter(adsb_me_emergency(emergency, squawk));
            EXPECT_EQ(m.tc, 28);
            EXPECT_EQ(m.subtype, 1);
            EXPECT_EQ(m.has & (MF_EMERGENCY | MF_SQUAWK),
                      static_cast<uint64_t>(MF_EMERGENCY | MF_SQUAWK));
            EXPECT_EQ(m.emergency, emergency);
            EXPECT_EQ(m.squawk, squawk);
        }
}

TEST(ModesRoundTrip, operational_status_versions) {
    for (bool surface : {false, true})
        for (uint8_t version = 0; version <= 2; ++version) {
            const ModesFields m = decode_squitter(adsb_me_operational_status(surface, version));
            EXPECT_EQ(m.tc, 31);
            EXPECT_EQ(m.subtype, surface ? 1 : 0);
            EXPECT_TRUE(m.has & MF_VERSION);
            EXPECT_EQ(m.adsb_version, version);
        }
}

// For CF 3, 4 and 7 the ME must stay unread, leaving tc 0 and an empty callsign, yet the address
// and the zero syndrome are expected for all eight values.
TEST(ModesRoundTrip, df_18_carries_adsb_formats_for_cf_0_1_2_5_and_6) {
    const AdsbMe me = adsb_me_identification(4, 1, "GND01");
    for (uint8_t cf = 0; cf < 8; ++cf) {
        const ModesFields m = decode(adsb_non_transponder_squitter(cf, ADDRESS, me));
        EXPECT_EQ(m.df, 18);
        EXPECT_EQ(m.ca, cf);
        EXPECT_EQ(m.syndrome, 0u);
        EXPECT_EQ(m.address, ADDRESS);
        const bool adsb = cf <= 2 || cf == 5 || cf == 6;
        EXPECT_EQ(m.tc, adsb ? 4 : 0) << "CF " << int(cf);
        EXPECT_STREQ(m.callsign, adsb ? "GND01" : "");
        EXPECT_FALSE(m.has & MF_ON_GROUND);  // CF says nothing of it
    }
}

// The code is laid over the parity, so it comes back as the syndrome, while the address travels in
// clear. The loop covers all 7-bit values: a non-zero syndrome below 128 must not make the decoder
// refuse a DF 11.
TEST(ModesRoundTrip, all_calls_with_every_interrogator_code) {
    for (unsigned ic = 0; ic < 128; ++ic)
        for (uint8_t ca : {4, 5}) {
            const ModesFields m = decode(adsb_all_call_ic(ca, ADDRESS, static_cast<uint8_t>(ic)));
            EXPECT_EQ(m.df, 11);
            EXPECT_EQ(m.address, ADDRESS);
            EXPECT_EQ(m.syndrome, ic);
            EXPECT_EQ(m.iid, ic);
            EXPECT_EQ(m.on_ground, ca == 4);
        }
}

// All heights are multiples of 100 ft, so the 25-ft and the Gillham code both carry them exactly.
// DF 4 and DF 20 share their header fields and go through the same checks; only the DF 20 has an
// MB to take a callsign from.
TEST(ModesRoundTrip, surveillance_replies_carry_altitude_identity_and_flags) {
    for (int feet : {-1000, 0, 25000, 38000, 12300})
        for (bool gillham : {false, true})
            for (uint8_t fs = 0; fs < 6; ++fs) {
                SCOPED_TRACE(std::to_string(feet) + " fs " + std::to_string(fs));
                const uint16_t ac = adsb_ac13(feet, gillham);
                const ModesFields r4 = decode(adsb_altitude_reply(fs, ADDRESS, ac));
                const ModesFields r20 =
                    decode(adsb_commb_altitude(fs, ADDRESS, ac, adsb_mb_identification("AFR123")));
                for (const ModesFields& m : {r4, r20}) {
                    EXPECT_EQ(m.syndrome, ADDRESS);
                    EXPECT_EQ(m.address, ADDRESS);
                    EXPECT_TRUE(m.address_parity);
                    EXPECT_EQ(m.alt_baro_ft, feet);
                    EXPECT_EQ(m.alt_gillham, gillham);
                    // Flight status 2 to 4 raises the alert and 4 to 5 the SPI, so 4 has both.
                    // Only 0 to 3 tell ground from air, the odd values being on the ground; for 4
                    // and 5 the state must be absent rather than guessed.
                    EXPECT_EQ(m.alert, fs >= 2 && fs <= 4);
                    EXPECT_EQ(m.spi, fs == 4 || fs == 5);
                    EXPECT_EQ((m.has & MF_ON_GROUND) != 0, fs <= 3);
                    if (fs <= 3) {
                        EXPECT_EQ(m.on_ground, fs % 2 == 1);
                    }
                }
                EXPECT_STREQ(r20.callsign, "AFR123");
                EXPECT_FALSE(r4.has & MF_CALLSIGN);
            }
    for (unsigned squawk : {2113u, 7700u, 1200u, 4567u}) {
        const uint16_t id = adsb_identity_field(squawk);
        // The identity replies use flight status 1 for DF 5, hence on the ground, and 0 for DF 21.
        const ModesFields r5 = decode(adsb_identity_reply(1, ADDRESS, id));
        const ModesFields r21 =
            decode(adsb_commb_identity(0, ADDRESS, id, adsb_mb_identification("KLM1023")));
        EXPECT_EQ(r5.df, 5);
        EXPECT_EQ(r5.squawk, squawk);
        EXPECT_TRUE(r5.on_ground);
        EXPECT_EQ(r21.df, 21);
        EXPECT_EQ(r21.squawk, squawk);
        EXPECT_STREQ(r21.callsign, "KLM1023");
        EXPECT_EQ(r21.address, ADDRESS);
    }
}

TEST(ModesRoundTrip, acas_replies_short_and_long) {
    for (bool ground : {false, true}) {
        const uint16_t ac = adsb_ac13(36000, false);
        const ModesFields s = decode(adsb_short_acas(ADDRESS, ground, 7, 3, ac));
        const ModesFields l = decode(adsb_long_acas(ADDRESS, ground, 7, 3, ac, AdsbMe{}));
        for (const ModesFields& m : {s, l}) {
            EXPECT_EQ(m.address, ADDRESS);
            EXPECT_EQ(m.alt_baro_ft, 36000);
            EXPECT_EQ(m.on_ground, ground);
            // An exact mask: unlike the surveillance replies, DF 0 and DF 16 have no flight
            // status, so MF_FLAGS must stay clear, and the empty message field of the long reply
            // must add nothing.
            EXPECT_EQ(m.has & ~MF_SOURCE, static_cast<uint64_t>(MF_ALT_BARO | MF_ON_GROUND));
        }
        EXPECT_EQ(s.df, 0);
        EXPECT_EQ(l.df, 16);
        EXPECT_EQ(l.len, 14);
    }
}

TEST(ModesRoundTrip, positions_come_back_from_both_halves_within_50_m) {
    for (double lat = -84.3; lat < 85; lat += 3.1)
        for (double lon = -178.9; lon < 180; lon += 7.7) {
            // Skips latitudes next to a change in the number of longitude zones. The even and odd
            // halves round to slightly different latitudes there, and a pair whose halves fall in
            // different zone counts cannot be combined.
            if (adsb_cpr_nl(lat - 0.01) != adsb_cpr_nl(lat + 0.01)) continue;
            for (bool surface : {false, true}) {
                uint32_t ey, ex, oy, ox;
                adsb_cpr_encode(lat, lon, false, surface, &ey, &ex);
                adsb_cpr_encode(lat, lon, true, surface, &oy, &ox);
                // The newer half decides which of the two positions the pair yields; the local
                // decode below is given that same half.
                for (bool odd_newer : {false, true}) {
                    SCOPED_TRACE(std::to_string(lat) + " " + std::to_string(lon) +
                                 (surface ? " surface" : " airborne"));
                    // The reference for a surface pair: a point 1 degree away.
                    double glat = 0, glon = 0;
                    // Surface CPR repeats every 90 degrees, so the pair alone leaves several
                    // candidates; a reference 1 degree off is near enough to pick the right one.
                    ASSERT_TRUE(modes_cpr_global(ey, ex, oy, ox, odd_newer, surface, lat + 1,
                                                 lon - 1, &glat, &glon));
                    EXPECT_LT(cpr_north_m(glat, lat), 50.0);
                    EXPECT_LT(cpr_east_m(lat, glon, lon), 50.0);
                    double llat = 0, llon = 0;
                    // A single half needs a reference within half a zone. Surface latitude zones
                    // are the narrowest, 90 / 60 = 1.5 degrees, so the limit is 0.75 and an offset
                    // of 0.2 stays inside it.
                    ASSERT_TRUE(modes_cpr_local(odd_newer ? oy : ey, odd_newer ? ox : ex, odd_newer,
                                                surface, lat - 0.2, lon + 0.2, &llat, &llon));
                    EXPECT_LT(cpr_north_m(llat, lat), 50.0);
                    EXPECT_LT(cpr_east_m(lat, llon, lon), 50.0);
                }
            }
        }
}

}  // namespace
