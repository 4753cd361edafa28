// The recorded frames quoted below come from antirez/dump1090 testfiles/modes1.bin
// (BSD-3-Clause; aircraft 4D2023), xoolive/traffic samples/dump1090/sample_dump1090.bin
// (MIT; 3981E4, 48520A) and xoolive/rs1090 data/short_flights.csv (MIT; AB2760, AC5920,
// A426E0).
#include "receiver/adsb_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "support/cpr_local.h"
#include "support/hex_line.h"

namespace {

TEST(AdsbEncoder, published_pair_is_reproduced_bit_for_bit) {
    // 40621D at 38000 ft; the odd half was sent from a little further on, where that
    // half alone decodes to 52.265780 N 3.938913 E.
    struct {
        double lat, lon;
        bool odd;
        uint32_t yz, xz;  // expected CPR fields
        const char* hex;  // expected frame
    } cases[] = {
        {52.2572, 3.9194, false, 93000, 51372, "*8D40621D58C382D690C8AC2863A7;"},
        {52.265780, 3.938913, true, 74158, 50194, "*8D40621D58C386435CC412692AD6;"},
    };
    // The fields are checked first, within one step, so that a failure shows which coordinate is
    // off. The frame must then match in full, which leaves no such slack in the bits it carries.
    for (const auto& c : cases) {
        uint32_t yz, xz;
        adsb_cpr_encode(c.lat, c.lon, c.odd, false, &yz, &xz);
        EXPECT_LE(std::abs(static_cast<int>(yz) - static_cast<int>(c.yz)), 1)
            << c.lat << " odd " << c.odd << ": yz " << yz << ", expected " << c.yz;
        EXPECT_LE(std::abs(static_cast<int>(xz) - static_cast<int>(c.xz)), 1)
            << c.lon << " odd " << c.odd << ": xz " << xz << ", expected " << c.xz;
        // In the even frame, 5 goes into the low bits of the first byte (17 << 3 | 5 = 8D) and 11
        // into the top five bits of the next (58). The altitude is (38000 + 1000) / 25 = 1560,
        // which with the 25-ft marker bit inserted reads C38.
        AdsbFrame f = adsb_extended_squitter(
            5, 0x40621D, adsb_me_airborne_position(11, 38000, false, c.lat, c.lon, c.odd));
        EXPECT_EQ(hex_line(f), c.hex);
    }
}

TEST(AdsbEncoder, cpr_fields_of_known_pairs) {
    // The menu's fixed decoding test pair (55 N 2.6 E, each half at its own position),
    // and 48.5 N 1.5 W, where the odd latitude zone lags the even one.
    struct {
        double lat, lon;
        bool odd;
        uint32_t yz, xz;  // expected
    } cases[] = {
        {54.975128173828125, 2.640273150275735, false, 21302, 32684},
        {55.00407590704449, 2.615911310369318, true, 1908, 31430},
        {48.5, -1.5, false, 10923, 109773},
        {48.5, -1.5, true, 124336, 110319},
    };
    // The fields are the fraction of a zone times 2^17, rounded. For 48.5 N the even zones are 6
    // degrees: 48.5 / 6 = 8.0833, giving 10923. The odd ones are 360 / 59: 7.9486, giving 124336,
    // still in zone 7. West longitudes count up from the zone's western edge: -1.5 * 39 / 360 =
    // -0.1625, so 0.8375 of a zone, 109773.
    for (const auto& c : cases) {
        uint32_t yz, xz;
        adsb_cpr_encode(c.lat, c.lon, c.odd, false, &yz, &xz);
        EXPECT_EQ(yz, c.yz) << c.lat << ", " << c.lon << " odd " << c.odd;
        EXPECT_EQ(xz, c.xz) << c.lat << ", " << c.lon << " odd " << c.odd;
    }
}

TEST(AdsbEncoder, parity_of_a_published_frame_matches_its_pi_field) {
    AdsbFrame f;
    ASSERT_TRUE(parse_hex_line("*8D40621D58C382D690C8AC2863A7;", &f));
    // The parity is computed over the 11 bytes before the last three, which hold the parity
    // itself. Sent without an address mixed in, it leaves a residual of zero.
    EXPECT_EQ(adsb_parity(f.bytes, 11), 0x2863A7u);
    EXPECT_EQ(adsb_residual(f), 0u);
}

TEST(AdsbEncoder, recorded_frames_are_rebuilt_from_their_contents) {
    // The reply's 56-bit message field, given as raw bytes so that this row depends on the
    // identity field and the address parity, not on a register encoder.
    const AdsbMe mb_5516 = {{0xCA, 0x38, 0x00, 0x30, 0xA8, 0x00, 0x00}};
    struct {
        AdsbFrame built;
        const char* hex;  // as recorded
    } cases[] = {
        {adsb_all_call(5, 0x4D2023), "*5D4D20237A55A6;"},
        {adsb_altitude_reply(0, 0x4D2023, adsb_ac13(23375, false)), "*20000F1F684A6C;"},
        {adsb_altitude_reply(0, 0x3981E4, adsb_ac13(25000, true)), "*20000CA8F70AA7;"},
        {adsb_short_acas(0x3981E4, false, 7, 3, adsb_ac13(25000, true)), "*02E18CA8F1D2ED;"},
        {adsb_identity_reply(0, 0x4D2023, adsb_identity_field(112)), "*280010248C796B;"},
        {adsb_identity_reply(0, 0x3981E4, adsb_identity_field(1000)), "*2800080069952A;"},
        {adsb_commb_altitude(0, 0x4D2023, adsb_ac13(20625, false),
                             adsb_mb_identification("AMC421")),
         "*A0000D912004D0F4CB1820CC1BB2;"},
        {adsb_commb_identity(0, 0x48520A, adsb_identity_field(5516), mb_5516),
         "*A80018A7CA380030A800001D4E3E;"},
        {adsb_extended_squitter(5, 0x48520A, adsb_me_identification(4, 3, "TRA89M")),
         "*8D48520A23512078E4D820574B39;"},
        {adsb_extended_squitter(5, 0xAB2760, adsb_me_identification(4, 3, "DAL2136")),
         "*8DAB276023101332C73DA0504B6E;"},
        // 42 kt west, 483 kt north, level, GNSS 2425 ft above the barometric altitude.
        {adsb_extended_squitter(
             5, 0xAC5920,
             adsb_me_airborne_velocity(std::hypot(42.0, 483.0),
                                       std::atan2(-42.0, 483.0) * 180 / std::numbers::pi, 0, 2425)),
         "*8DAC5920990C2B3C9004625FCA9D;"},
    };
    // The velocity row passes speed and track, which the encoder must split back into whole knots:
    // 42 west and 483 north are sent as 43 and 484, since the value 0 is kept for "not available".
    // Its track is negative, about -5 degrees.
    for (const auto& c : cases) EXPECT_EQ(hex_line(c.built), c.hex);
}

TEST(AdsbEncoder, recorded_surface_frame_has_the_same_movement_and_track) {
    // Stopped, track 61.875 degrees (TRK 22), odd: ME bits 1-22 of the recorded frame.
    AdsbFrame rec;
    ASSERT_TRUE(parse_hex_line("*8CA426E0381964D3DE133A0F86AC;", &rec));
    AdsbMe me = adsb_me_surface_position(7, 0.0, 61.875, 40.0, -74.0, true);
    // The message field starts at byte 4 of the frame. Its first three bytes here are 38 19 64:
    // type 7, movement 1, track status 1, track 22 (22 * 2.8125 = 61.875), then the time and odd
    // bits.
    uint32_t want = static_cast<uint32_t>(rec.bytes[4]) << 16 | rec.bytes[5] << 8 | rec.bytes[6];
    uint32_t got = static_cast<uint32_t>(me.bytes[0]) << 16 | me.bytes[1] << 8 | me.bytes[2];
    // Dropping two of the 24 bits leaves out the start of the latitude, which cannot match because
    // the position passed above is not the recorded one.
    EXPECT_EQ(got >> 2, want >> 2);
}

TEST(AdsbEncoder, twenty_five_foot_and_gillham_ac_fields) {
    struct {
        int feet;
        bool gillham;
        uint16_t ac13;  // expected
    } cases[] = {
        {-1000, false, 0x0010}, {-25, false, 0x0097},   {0, false, 0x0098},
        {25000, false, 0x1030}, {50175, false, 0x1FBF}, {-800, true, 0x1000},
        {-1100, true, 0x0500},  {-700, true, 0x1002},   {-1000, true, 0x0400},
        {25000, true, 0x0CA8},
    };
    // Without Gillham the field holds (feet + 1000) / 25 in 11 bits, split around a zero bit 6 and
    // a set bit 4: 25000 ft is 1040, giving 0x1030, and 50175 ft is 2047, giving 0x1FBF.
    for (const auto& c : cases)
        EXPECT_EQ(adsb_ac13(c.feet, c.gillham), c.ac13)
            << c.feet << " ft gillham " << c.gillham << ": got 0x" << std::hex
            << adsb_ac13(c.feet, c.gillham) << ", expected 0x" << c.ac13;
}

TEST(AdsbEncoder, gillham_code_reads_back_as_mode_c) {
    // Mode C read independently: D2 D4 A1 A2 A4 B1 B2 B4 Gray-coded 500-ft steps, C1 C2
    // C4 the 100-ft step 1 to 5 (reflected on odd 500-ft steps), 500 G + 100 C - 1300.
    for (int feet = -1200; feet <= 126700; feet += 100) {
        uint32_t v = adsb_gillham_code(feet);
        auto b = [v](int i) { return (v >> i) & 1; };
        uint32_t gray = b(2) << 7 | b(0) << 6 | b(9) << 5 | b(7) << 4 | b(5) << 3 | b(4) << 2 |
                        b(3) << 1 | b(1);
        uint32_t g500 = 0;
        // XOR of the value with all its right shifts turns Gray code into binary. For 25000 ft the
        // Gray bits 00101110 become 52, the C bits 010 become 3, and 500 * 52 + 300 - 1300 =
        // 25000.
        for (uint32_t g = gray; g; g >>= 1) g500 ^= g;
        uint32_t c = b(10) << 2 | b(8) << 1 | b(6);
        int c100 = 0;
        for (uint32_t k = c; k; k >>= 1) c100 ^= static_cast<int>(k);
        // The fifth 100-ft step is sent as C bits 100, which plain Gray decoding reads as 7.
        if (c100 == 7) c100 = 5;
        // Odd 500-ft steps run the C values backwards, so that neighbouring altitudes differ in
        // one bit: -800 ft is step 0 with C = 5, and -700 ft is step 1 with the same C bits, now
        // read as 1.
        if (g500 & 1) c100 = 6 - c100;
        int got = 500 * static_cast<int>(g500) + 100 * c100 - 1300;
        ASSERT_EQ(got, feet) << "code 0x" << std::hex << v;
    }
}

TEST(AdsbEncoder, altitudes_are_held_within_the_code_range) {
    EXPECT_EQ(adsb_ac13(-5000, false), adsb_ac13(-1000, false));
    EXPECT_EQ(adsb_ac13(90000, false), adsb_ac13(50175, false));
    EXPECT_EQ(adsb_gillham_code(-3000), adsb_gillham_code(-1200));
    EXPECT_EQ(adsb_gillham_code(200000), adsb_gillham_code(126700));
    // Gillham codes have 100-ft steps, so altitudes in between share a code.
    EXPECT_EQ(adsb_gillham_code(2449), adsb_gillham_code(2400));
}

TEST(AdsbEncoder, squawk_to_identity_field) {
    struct {
        unsigned squawk;
        uint16_t id13;  // expected
    } cases[] = {{0, 0x0000},    {1000, 0x0800}, {112, 0x1024},
                 {5516, 0x18A7}, {7777, 0x1FBF}, {1200, 0x0808}};
    // The squawk is a decimal number whose digits are the four octal ones, so 112 means 0112. Its
    // B1, C1 and D2 pulses are bits 5, 12 and 2: 0x1024. Bit 6 stays zero, hence 0x1FBF for 7777.
    for (const auto& c : cases)
        EXPECT_EQ(adsb_identity_field(c.squawk), c.id13)
            << c.squawk << ": got 0x" << std::hex << adsb_identity_field(c.squawk);
}

TEST(AdsbEncoder, nl_follows_the_published_transition_latitudes) {
    struct {
        double lat;
        int nl;  // expected
    } cases[] = {{0.0, 59},   {10.47, 59}, {10.48, 58}, {46.87, 40}, {48.16, 40},
                 {48.17, 39}, {-48.5, 39}, {49.42, 39}, {49.43, 38}, {54.28, 34},
                 {55.44, 34}, {86.54, 2},  {86.99, 2},  {87.0, 1},   {-89.0, 1}};
    // Several rows sit just either side of a transition, as 10.47 and 10.48 do. The zone count
    // sets the width of a longitude zone, so one zone too many or too few would misplace the
    // longitude.
    for (const auto& c : cases)
        EXPECT_EQ(adsb_cpr_nl(c.lat), c.nl) << c.lat << ": got " << adsb_cpr_nl(c.lat);
}

TEST(AdsbEncoder, airborne_cpr_decodes_locally_within_its_resolution) {
    for (double lat = -86.0; lat <= 86.0; lat += 3.7)
        for (double lon = -179.5; lon < 180; lon += 11.3)
            for (bool odd : {false, true}) {
                uint32_t yz, xz;
                adsb_cpr_encode(lat, lon, odd, false, &yz, &xz);
                double dlat, dlon;
                // Local decoding picks the zone nearest a reference position, which must lie
                // within half a zone of the truth. The 0.3 degree offset is well inside that and
                // keeps the decoder from being handed the answer.
                cpr_local_decode(yz, xz, odd, false, lat + 0.3, lon - 0.3, &dlat, &dlon);
                // One latitude step is 6 degrees / 2^17, about 5.1 m, so rounding costs up to 2.6
                // m. Eastward it can be more: at 86 degrees the odd half has two zones of 180
                // degrees, a step of about 10.7 m, hence the wider limit.
                EXPECT_LT(cpr_north_m(lat, dlat), 3.0) << lat << ", " << lon << " odd " << odd;
                EXPECT_LT(cpr_east_m(lat, lon, dlon), 6.0) << lat << ", " << lon << " odd " << odd;
            }
}

TEST(AdsbEncoder, surface_cpr_uses_ninety_degree_zones) {
    for (double lat = -70.0; lat <= 70.0; lat += 4.9)
        for (double lon = -179.0; lon < 180; lon += 17.7)
            for (bool odd : {false, true}) {
                uint32_t yz, xz;
                adsb_cpr_encode(lat, lon, odd, true, &yz, &xz);
                double dlat, dlon;
                // Surface zones are a quarter of the airborne size, about 1.5 degrees of latitude,
                // so the reference has to be closer and the error limits shrink too.
                cpr_local_decode(yz, xz, odd, true, lat - 0.05, lon + 0.05, &dlat, &dlon);
                EXPECT_LT(cpr_north_m(lat, dlat), 0.8) << lat << ", " << lon << " odd " << odd;
                EXPECT_LT(cpr_east_m(lat, lon, dlon), 1.6) << lat << ", " << lon << " odd " << odd;
            }
}

TEST(AdsbEncoder, surface_movement_bands_and_track) {
    struct {
        double kt;
        uint32_t mov;  // expected
    } cases[] = {{0, 1},    {0.5, 5},   {1.5, 11},    {14.5, 38}, {15, 39},   {69.9, 93}, {70, 94},
                 {99, 108}, {100, 109}, {174.9, 123}, {175, 124}, {400, 124}, {-3, 1}};
    // Steps widen with speed: 2 kt from 70, so 99 kt is 94 + 14 = 108, and 5 kt from 100, so 174.9
    // kt is 109 + 14 = 123. From 175 kt up there is one value, 124, and a negative speed counts as
    // stopped.
    for (const auto& c : cases) {
        AdsbMe me = adsb_me_surface_position(6, c.kt, 0.0, 48.0, 2.0, false);
        uint32_t mov = (me.bytes[0] & 7u) << 4 | me.bytes[1] >> 4;
        EXPECT_EQ(mov, c.mov) << c.kt << " kt";
    }
    struct {
        double deg;
        uint32_t trk;  // expected, with the status bit set
    } tracks[] = {{0, 0}, {180, 64}, {357.1875, 127}, {359, 0}, {-90, 96}, {2.8, 1}};
    // Track is rounded to the nearest 360 / 128 = 2.8125 degrees and wraps: 359 gives 127.6,
    // rounds to 128 and becomes 0, while -90 is 270, or 96.
    for (const auto& c : tracks) {
        AdsbMe me = adsb_me_surface_position(6, 10, c.deg, 48.0, 2.0, false);
        EXPECT_EQ(me.bytes[1] & 0x08, 0x08);
        uint32_t trk = (me.bytes[1] & 7u) << 4 | me.bytes[2] >> 4;
        EXPECT_EQ(trk, c.trk) << c.deg << " degrees";
    }
}

TEST(AdsbEncoder, callsign_characters) {
    struct {
        const char* given;
        const char* sent;  // expected, as the 6-bit characters read back
    } cases[] = {{"afr1234", "AFR1234 "},
                 {"F-GABC", "F GABC  "},
                 {"", "        "},
                 {"ABCDEFGHIJ", "ABCDEFGH"},
                 {nullptr, "        "}};
    // Indexed by the 6-bit code: letters from 1, the space at 32, digits from 48. A '#' marks a
    // code with no character, so sending one makes the comparison fail.
    static const char charset[] =
        "#ABCDEFGHIJKLMNOPQRSTUVWXYZ##### ###############0123456789######";
    for (const auto& c : cases) {
        AdsbMe me = adsb_me_identification(4, 3, c.given);
        std::string got;
        for (int i = 0; i < 8; ++i) {
            // The first byte holds type and category, so characters start at bit 8, most
            // significant bit first. They cross bytes: the second one takes bits 14 to 19.
            int bit = 8 + 6 * i, v = 0;
            for (int k = 0; k < 6; ++k)
                v = v << 1 | ((me.bytes[(bit + k) >> 3] >> (7 - ((bit + k) & 7))) & 1);
            got += charset[v];
        }
        // Streaming a null char pointer is undefined, so the null case gets a text of its own.
        EXPECT_EQ(got, c.sent) << (c.given ? c.given : "(null)");
    }
}

TEST(AdsbEncoder, any_single_flipped_bit_breaks_the_parity) {
    AdsbFrame frames[] = {
        adsb_extended_squitter(5, 0x40621D, adsb_me_identification(4, 3, "KLM1023")),
        adsb_all_call(5, 0x40621D),
        adsb_identity_reply(0, 0x40621D, adsb_identity_field(7000)),
    };
    for (const AdsbFrame& good : frames) {
        // Compared with the residual of the intact frame, not with zero, because the identity
        // reply's residual is its address.
        uint32_t want = adsb_residual(good);
        for (unsigned bit = 0; bit < good.len * 8u; ++bit) {
            AdsbFrame f = good;
            adsb_flip_bit(&f, bit);
            EXPECT_NE(adsb_residual(f), want) << hex_line(good) << " bit " << bit;
        }
        AdsbFrame f = good;
        // The first index past the frame, 56 or 112, must change nothing.
        adsb_flip_bit(&f, good.len * 8u);
        EXPECT_EQ(hex_line(f), hex_line(good));
    }
}

TEST(AdsbEncoder, replies_with_address_parity_carry_the_address) {
    const uint32_t address = 0xABCDEF;
    AdsbMe mb = adsb_mb_identification("TEST");
    AdsbFrame frames[] = {
        adsb_short_acas(address, true, 0, 0, adsb_ac13(1000, false)),
        adsb_altitude_reply(1, address, adsb_ac13(1000, true)),
        adsb_identity_reply(0, address, adsb_identity_field(7700)),
        adsb_commb_altitude(0, address, adsb_ac13(30000, false), mb),
        adsb_commb_identity(0, address, adsb_identity_field(7700), mb),
    };
    // These replies carry the address XORed into their parity, so recomputing the parity leaves
    // the address itself as the residual. That holds for short and long replies alike.
    for (const AdsbFrame& f : frames) EXPECT_EQ(adsb_residual(f), address) << hex_line(f);
}

TEST(AdsbEncoder, hex_text_needs_room_for_its_terminator) {
    AdsbFrame f = adsb_all_call(5, 0x4D2023);
    // A short frame is '*', 14 hex digits and ';', 16 characters, plus the terminator. With room
    // for 16 the call returns 0 instead of a cut text.
    char text[17];
    EXPECT_EQ(adsb_format_hex(f, text, sizeof text), 16u);
    EXPECT_STREQ(text, "*5D4D20237A55A6;");
    EXPECT_EQ(adsb_format_hex(f, text, 16), 0u);
}

}  // namespace
