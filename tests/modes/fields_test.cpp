// modes_decode_fields on recorded frames (the corpus files of tests/data and frames
// published with the formats), each expectation worked from the message layouts; the
// working is beside each case. Every case lists exactly which fields are present.
#include "modes/fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "support/hex_bytes.h"

namespace {

struct Expect {
    const char* hex;  // input
    // expected:
    uint8_t df, tc, subtype, ca;
    uint32_t address;
    uint64_t has;  // exactly these MF_* bits
    const char* callsign;
    const char* category;
    int squawk;
    int alt_ft;  // baro, or geometric for type codes 20-22
    double gs_kt, track_deg;
    int rate_fpm;  // baro or geometric, as has says
    bool on_ground;
};

// Only the fields has names are compared; speeds and angles to 0.01.
void check(const Expect& e) {
    const auto bytes = hex_bytes(e.hex);
    ModesFields f;
    ASSERT_TRUE(modes_decode_fields(bytes.data(), static_cast<int>(bytes.size()), &f)) << e.hex;
    SCOPED_TRACE(e.hex);
    EXPECT_EQ(f.df, e.df);
    EXPECT_EQ(f.tc, e.tc);
    EXPECT_EQ(f.subtype, e.subtype);
    EXPECT_EQ(f.ca, e.ca);
    EXPECT_EQ(f.address, e.address);
    EXPECT_EQ(f.has & ~MF_SOURCE, e.has)
        << std::hex << "has 0x" << f.has << " expected 0x" << e.has;
    if (e.has & MF_CALLSIGN) {
        EXPECT_STREQ(f.callsign, e.callsign);
    }
    if (e.has & MF_CATEGORY) {
        EXPECT_STREQ(f.category, e.category);
    }
    if (e.has & MF_SQUAWK) {
        EXPECT_EQ(f.squawk, e.squawk);
    }
    if (e.has & MF_ALT_BARO) {
        EXPECT_EQ(f.alt_baro_ft, e.alt_ft);
    }
    if (e.has & MF_ALT_GEOM) {
        EXPECT_EQ(f.alt_geom_ft, e.alt_ft);
    }
    if (e.has & MF_GS) {
        EXPECT_NEAR(f.gs_kt, e.gs_kt, 0.01);
    }
    if (e.has & MF_TRACK) {
        EXPECT_NEAR(f.track_deg, e.track_deg, 0.01);
    }
    if (e.has & MF_BARO_RATE) {
        EXPECT_EQ(f.baro_rate_fpm, e.rate_fpm);
    }
    if (e.has & MF_GEOM_RATE) {
        EXPECT_EQ(f.geom_rate_fpm, e.rate_fpm);
    }
    if (e.has & MF_ON_GROUND) {
        EXPECT_EQ(f.on_ground, e.on_ground);
    }
}

constexpr uint64_t GROUND = MF_ON_GROUND;
constexpr uint64_t IDENT = MF_CALLSIGN | MF_CATEGORY;

TEST(ModesFields, surveillance_replies) {
    const Expect cases[] = {
        // DF 0: byte 0 = 00000 010, VS (bit 6) 0 airborne, CC 1. AC 0CA8 = Gillham
        // 25000 ft (altitude_test). The syndrome is the address.
        {"02E18CA8F1D2ED", 0, 0, 0, 0, 0x3981E4, MF_ALT_BARO | GROUND, "", "", 0, 25000, 0, 0, 0,
         false},
        // DF 4: FS 0 (airborne, no alert, no SPI), AC 0CA8.
        {"20000CA8F70AA7", 4, 0, 0, 0, 0x3981E4, MF_ALT_BARO | MF_FLAGS | GROUND, "", "", 0, 25000,
         0, 0, 0, false},
        // DF 5: FS 0, ID 0800 = A1: squawk 1000.
        {"2800080069952A", 5, 0, 0, 0, 0x3981E4, MF_SQUAWK | MF_FLAGS | GROUND, "", "", 1000, 0, 0,
         0, 0, false},
        // DF 16: byte 0 = 10000 000, VS 0; AC 1838 = 25-ft count 1560: 38000 ft.
        {"80E1983858C3849C88498F37F445", 16, 0, 0, 0, 0x48520A, MF_ALT_BARO | GROUND, "", "", 0,
         38000, 0, 0, 0, false},
        // DF 20 with BDS 2,0: AC 0D91 = 20625 ft; MB 20 | 04 D0 F4 CB 18 20 =
        // 000001 001101 000011 110100 110010 110001 100000 100000 = A M C 4 2 1 _ _.
        {"A0000D912004D0F4CB1820CC1BB2", 20, 0, 0, 0, 0x4D2023,
         MF_ALT_BARO | MF_FLAGS | GROUND | MF_CALLSIGN, "AMC421", "", 0, 20625, 0, 0, 0, false},
        // DF 20 of 3981E4: MB 20 | 50 A5 36 C8 30 A0 = 010100 001010 010100 110110
        // 110010 000011 000010 100000 = T J T 6 2 C B _.
        {"A0000CA82050A536C830A07AC1B3", 20, 0, 0, 0, 0x3981E4,
         MF_ALT_BARO | MF_FLAGS | GROUND | MF_CALLSIGN, "TJT62CB", "", 0, 25000, 0, 0, 0, false},
    };
    // Replies of other registers: tests/modes/bds*_test.cpp.
    for (const auto& c : cases) check(c);
}

TEST(ModesFields, all_call_replies_with_any_interrogator_code) {
    const struct {
        const char* hex;
        uint32_t syndrome;
        uint8_t iid;
    } cases[] = {
        {"5D3981E46DC8E0", 0, 0}, {"5D3981E46DC8EB", 0x0B, 11},  // PI = parity XOR 0B
    };
    for (const auto& c : cases) {
        const auto b = hex_bytes(c.hex);
        ModesFields f;
        ASSERT_TRUE(modes_decode_fields(b.data(), 7, &f));
        EXPECT_EQ(f.df, 11) << c.hex;
        EXPECT_EQ(f.ca, 5) << c.hex;
        EXPECT_EQ(f.address, 0x3981E4u) << c.hex;
        EXPECT_FALSE(f.address_parity) << c.hex;
        EXPECT_EQ(f.syndrome, c.syndrome) << c.hex;
        EXPECT_EQ(f.iid, c.iid) << c.hex;
        // CA 5: airborne.
        EXPECT_EQ(f.has & ~MF_SOURCE, static_cast<uint64_t>(GROUND)) << c.hex;
        EXPECT_FALSE(f.on_ground) << c.hex;
    }
}

TEST(ModesFields, identification_squitters) {
    const Expect cases[] = {
        // ME 20 = 00100 000: TC 4 (set A), category 0. 2C C3 71 C3 2C E0 = 001011
        // 001100 001101 110001 110000 110010 110011 100000 = K L M 1 0 2 3 _.
        {"8D4840D6202CC371C32CE0576098", 17, 4, 0, 5, 0x4840D6, IDENT | GROUND, "KLM1023", "A0", 0,
         0, 0, 0, 0, false},
        // ME 23 = 00100 011: A3. 51 20 78 E4 D8 20 = 010100 010010 000001 111000 111001
        // 001101 100000 100000 = T R A 8 9 M _ _.
        {"8D48520A23512078E4D820574B39", 17, 4, 0, 5, 0x48520A, IDENT | GROUND, "TRA89M", "A3", 0,
         0, 0, 0, 0, false},
        // ME 23: A3. 10 13 31 DF 3D E0 = 000100 000001 001100 110001 110111 110011
        // 110111 100000 = D A L 1 7 3 7 _.
        {"8DADA52623101331DF3DE0EB6FC4", 17, 4, 0, 5, 0xADA526, IDENT | GROUND, "DAL1737", "A3", 0,
         0, 0, 0, 0, false},
        // CA 7 (neither on the ground nor airborne said): no on-ground state.
        {"8F4D20232004D0F4CB1820000D24", 17, 4, 0, 7, 0x4D2023, IDENT, "AMC421", "A0", 0, 0, 0, 0,
         0, false},
    };
    for (const auto& c : cases) check(c);
}

TEST(ModesFields, position_squitters) {
    const Expect cases[] = {
        // TC 11 (ME 58 = 01011 000); ME bits 9-20 C3 8 = 25-ft count 1560: 38000 ft.
        {"8D40621D58C382D690C8AC2863A7", 17, 11, 0, 5, 0x40621D, MF_ALT_BARO | MF_CPR | GROUND, "",
         "", 0, 38000, 0, 0, 0, false},
        // TC 7 surface position: ME 38 19 64 = 00111 000 0001 1 001 0110 0 1 00:
        // movement 0000001 (stopped, 0 kt), track status 1, track 0010110 = 22 x
        // 360/128 = 61.875 degrees; CA 4, on the ground.
        {"8CA426E0381964D3DE133A0F86AC", 17, 7, 0, 4, 0xA426E0, MF_GS | MF_TRACK | MF_CPR | GROUND,
         "", "", 0, 0, 0.0, 61.875, 0, true},
    };
    for (const auto& c : cases) check(c);
}

TEST(ModesFields, cpr_fields_are_read_from_me_bits_22_to_56) {
    // 8CA426E0...: ME bits 21-24 = 0 1 00 (T 0, F 1, first two latitude bits), then
    // D3 and the top 7 bits of DE: latitude 00 11010011 1101111 = 27119; longitude
    // the last bit of DE, then 13 3A: 0 00010011 00111010 = 4922.
    const auto b = hex_bytes("8CA426E0381964D3DE133A0F86AC");
    ModesFields f;
    ASSERT_TRUE(modes_decode_fields(b.data(), 14, &f));
    EXPECT_TRUE(f.cpr_odd);
    EXPECT_TRUE(f.cpr_surface);
    EXPECT_EQ(f.cpr_lat, 27119u);
    EXPECT_EQ(f.cpr_lon, 4922u);
    // 8D40621D58C382D690C8AC: F 0, latitude 93000, longitude 51372 (as published with
    // the format: 10110101101001000 and 01100100010101100).
    const auto a = hex_bytes("8D40621D58C382D690C8AC2863A7");
    ASSERT_TRUE(modes_decode_fields(a.data(), 14, &f));
    EXPECT_FALSE(f.cpr_odd);
    EXPECT_FALSE(f.cpr_surface);
    EXPECT_EQ(f.cpr_lat, 93000u);
    EXPECT_EQ(f.cpr_lon, 51372u);
}

TEST(ModesFields, velocity_squitters) {
    const Expect cases[] = {
        // ME 99 0C 2C 31 58 04 0B: subtype 1; bits 11-13 = 001 NACv 1; bit 14 = 1 west, bits 15-24
        // = 00 0010 1100
        // = 44: 43 kt; bit 25 = 0 north, bits 26-35 = 0110001 010 = 394: 393 kt.
        // hypot(43, 393) = 395.345; atan2(-43, 393) = -6.244: 353.756 degrees.
        // Bit 36 = 1 baro, 37 = 1 down, 38-46 = 000000001: (1 - 1) x 64 = 0 ft/min.
        // Bit 49 = 0, 50-56 = 0001011 = 11: geometric 250 ft above baro.
        {"8D48520A990C2C3158040B8EA54D", 17, 19, 1, 5, 0x48520A,
         MF_GS | MF_TRACK | MF_BARO_RATE | MF_GEOM_DELTA | MF_NAC_V | GROUND, "", "", 0, 0, 395.345,
         353.756, 0, false},
        // ME 99 14 9F 28 70 40 29: NACv 010 = 2; west 00 1001 1111 = 159: 158 kt; north 0101000 011
        // =
        // 323: 322 kt; hypot = 358.675, atan2(-158, 322) = -26.136: 333.864 degrees;
        // baro, up, 000010000 = 16: 15 x 64 = 960 ft/min; 0101001 = 41: 1000 ft above.
        {"8DADA52699149F28704029B6C425", 17, 19, 1, 5, 0xADA526,
         MF_GS | MF_TRACK | MF_BARO_RATE | MF_GEOM_DELTA | MF_NAC_V | GROUND, "", "", 0, 0, 358.675,
         333.864, 960, false},
        // Published with the format: ME 99 44 09 94 08 38 17: NACv 0; west 9: 8 kt; bit 25 = 1
        // south, 0010100 000 = 160: 159 kt; hypot(8, 159) = 159.201, atan2(-8, -159):
        // 182.880 degrees; bit 36 = 0 geometric source, 37 = 1 down, 000001110 = 14:
        // -832 ft/min; 0010111 = 23: 550 ft above.
        {"8D485020994409940838175B284F", 17, 19, 1, 5, 0x485020,
         MF_GS | MF_TRACK | MF_GEOM_RATE | MF_GEOM_DELTA | MF_NAC_V | GROUND, "", "", 0, 0, 159.201,
         182.880, -832, false},
    };
    for (const auto& c : cases) check(c);
}

TEST(ModesFields, airspeed_and_heading_subtype) {
    // Published with the format: ME 9B 06 B6 AF 18 94 00: subtype 3; bit 14 = 1
    // heading known (NACv, bits 11-13, 0), bits 15-24 = 10 1011 0110 = 694 x 360/1024 = 243.984
    // degrees magnetic; bit 25 = 1 TAS, 26-35 = 0101111 000 = 376: 375 kt; bit 36 = 1 baro, 37 = 1
    // down, 000100101 = 37: 36 x 64 = -2304 ft/min; no altitude difference.
    const auto b = hex_bytes("8DA05F219B06B6AF189400CBC33F");
    ModesFields f;
    ASSERT_TRUE(modes_decode_fields(b.data(), 14, &f));
    EXPECT_EQ(f.tc, 19);
    EXPECT_EQ(f.subtype, 3);
    EXPECT_EQ(f.has & ~MF_SOURCE,
              static_cast<uint64_t>(MF_HEADING | MF_TAS | MF_BARO_RATE | MF_NAC_V | GROUND));
    EXPECT_EQ(f.nac_v, 0);
    EXPECT_NEAR(f.heading_deg, 243.984375, 1e-9);
    EXPECT_EQ(f.tas_kt, 375.0);
    EXPECT_EQ(f.baro_rate_fpm, -2304);
}

TEST(ModesFields, status_squitters) {
    const Expect cases[] = {
        // TC 28 (ME E1 = 11100 001, subtype 1); ME 18 = 000 11000: emergency 000;
        // Mode A 11000 then A7: 1 1000 1010 0111 = 5516.
        {"8D48520AE118A700000000CEA63B", 17, 28, 1, 5, 0x48520A, MF_SQUAWK | MF_EMERGENCY | GROUND,
         "", "", 5516, 0, 0, 0, 0, false},
        // ME E1 0E 27: Mode A 01110 00100111 = 0E27 = 3526.
        {"8DADA526E10E2700000000909293", 17, 28, 1, 5, 0xADA526, MF_SQUAWK | MF_EMERGENCY | GROUND,
         "", "", 3526, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        check(c);
        const auto b = hex_bytes(c.hex);
        ModesFields f;
        modes_decode_fields(b.data(), 14, &f);
        EXPECT_EQ(f.emergency, 0) << c.hex;
    }
}

TEST(ModesFields, operational_status_gives_the_version) {
    const struct {
        const char* hex;
        uint8_t subtype;  // 0 airborne, 1 surface
        uint8_t version;
    } cases[] = {
        // ME F8 23 00 06 00 49: TC 31 subtype 0; bits 41-43 of 49 = 0100 1001: 2.
        {"8D48520AF82300060049B898BA5F", 0, 2},
        // ME F9 00 22 02 83 4A: subtype 1; bits 41-43 of 4A = 010: 2.
        {"8CA2A7C4F9002202834A38303EAB", 1, 2},
    };
    for (const auto& c : cases) {
        const auto b = hex_bytes(c.hex);
        ModesFields f;
        ASSERT_TRUE(modes_decode_fields(b.data(), 14, &f));
        EXPECT_EQ(f.tc, 31) << c.hex;
        EXPECT_EQ(f.subtype, c.subtype) << c.hex;
        EXPECT_TRUE(f.has & MF_VERSION) << c.hex;
        EXPECT_EQ(f.adsb_version, c.version) << c.hex;
    }
}

TEST(ModesFields, frames_of_another_length_give_only_their_format) {
    ModesFields f;
    const auto b = hex_bytes("8D4840D6202CC371C32CE0576098");
    EXPECT_FALSE(modes_decode_fields(b.data(), 10, &f));
    EXPECT_EQ(f.df, 0);
    EXPECT_EQ(f.has & ~MF_SOURCE, 0u);
    // A DF 17 cut to 7 bytes: its format and length, nothing read from missing bits.
    ASSERT_TRUE(modes_decode_fields(b.data(), 7, &f));
    EXPECT_EQ(f.df, 17);
    EXPECT_EQ(f.len, 7);
    EXPECT_EQ(f.tc, 0);
    EXPECT_EQ(f.address, 0u);
    EXPECT_EQ(f.has & ~MF_SOURCE, 0u);
}

TEST(ModesFields, df_24_and_up_is_comm_d) {
    auto b = hex_bytes("8D4840D6202CC371C32CE0576098");
    b[0] = 0xC8;  // 11001 000
    ModesFields f;
    ASSERT_TRUE(modes_decode_fields(b.data(), 14, &f));
    EXPECT_EQ(f.df, 24);
    EXPECT_EQ(f.has & ~MF_SOURCE, 0u);
}

TEST(ModesFields, df_18_fine_tis_b_carries_the_adsb_formats_coarse_does_not) {
    // The KLM squitter as DF 18 with CF 2 (fine TIS-B): the ME keeps the ADS-B formats.
    auto b = hex_bytes("924840D6202CC371C32CE0576098");
    ModesFields f;
    ASSERT_TRUE(modes_decode_fields(b.data(), 14, &f));
    EXPECT_EQ(f.df, 18);
    EXPECT_EQ(f.ca, 2);
    EXPECT_EQ(f.address, 0x4840D6u);
    EXPECT_EQ(f.tc, 4);
    EXPECT_STREQ(f.callsign, "KLM1023");
    b[0] = 0x93;  // CF 3: coarse TIS-B, a format of its own
    ASSERT_TRUE(modes_decode_fields(b.data(), 14, &f));
    EXPECT_EQ(f.tc, 0);
    EXPECT_EQ(f.has & ~MF_SOURCE, 0u);
}

// The emergency states of type code 28 subtype 1, as aircraft.json and the batch records
// spell them.
TEST(ModesFields, emergency_names_follow_type_code_28) {
    const char* names[] = {"none",     "general", "lifeguard", "minfuel", "nordo",
                           "unlawful", "downed",  "reserved",  "reserved"};
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(modes_emergency_name(static_cast<uint8_t>(i)), names[i]) << i;
    EXPECT_STREQ(modes_emergency_name(255), "reserved");
}

}  // namespace
