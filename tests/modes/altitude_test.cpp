// Altitude and identity codes of modes/fields.h, against values worked from the code
// layouts: AC13 C1 A1 C2 A2 C4 A4 M B1 Q B2 D2 B4 D4, AC12 the same without M, ID13
// C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4.
#include <gtest/gtest.h>

#include "modes/fields.h"

namespace {

TEST(ModesAltitude, ac13_decodes_25_ft_and_gillham_codes) {
    const struct {
        uint16_t ac13;  // input
        int32_t feet;   // expected
        bool gillham;   // expected
    } cases[] = {
        // Q set: the 11 bits left once M and Q are taken out, times 25, minus 1000.
        {0x0010, -1000, false},  // count 0
        {0x0098, 0, false},      // A4 Q B2: count 32 + 8 = 40
        {0x1838, 38000, false},  // DF 16 of 48520A: C1 A1 B1 B2 = 1100001 1000 = 1560
        {0x0D91, 20625, false},  // DF 20 of 4D2023: 0110110 0001 = 865
        {0x1FBF, 50175, false},  // every bit but M: count 2047
        // Q clear, Gillham: 500-ft Gray code D2 D4 A1 A2 A4 B1 B2 B4, 100-ft C1 C2 C4.
        {0x0CA8, 25000, true},  // DF 4 of 3981E4: Gray 00101110 = 52, C 010 = 3: 26000+200-1200
        {0x0100, -1200, true},  // C4 alone: 0 and 1 -> -1200
        {0x1000, -800, true},   // C1 alone: Gray 100 = 7, the fifth step -> -800
        {0x040A, 0, true},      // C2 B2 B4: Gray 00000011 = 2, C 010 = 3: 1000+200-1200
        {0x0CA1, 35000, true},  // Gray 01101100 = 72, C 010: 36000+200-1200
        // D2 and C4: Gray 10000000 = 255, odd, so C 001 reads 100 = 7, the fifth step:
        // 127500 + 400 - 1200.
        {0x0104, 126700, true},
    };
    for (const auto& c : cases) {
        int32_t feet = 12345;
        bool gillham = !c.gillham;
        ASSERT_TRUE(modes_ac13_feet(c.ac13, &feet, &gillham)) << std::hex << c.ac13;
        EXPECT_EQ(feet, c.feet) << "AC13 0x" << std::hex << c.ac13;
        EXPECT_EQ(gillham, c.gillham) << "AC13 0x" << std::hex << c.ac13;
    }
}

TEST(ModesAltitude, ac13_without_an_altitude_is_unknown) {
    const uint16_t cases[] = {
        0x0000,  // not available
        0x0058,  // M set with Q: metres
        0x1CE8,  // M set, Gillham bits
        0x0800,  // A1 alone: C1 C2 C4 = 000
        0x1100,  // C1 and C4: 101
        0x1500,  // C1 C2 C4: 111
    };
    for (uint16_t ac : cases) {
        int32_t feet = 12345;
        EXPECT_FALSE(modes_ac13_feet(ac, &feet, nullptr)) << std::hex << ac;
        EXPECT_EQ(feet, 12345) << "untouched for 0x" << std::hex << ac;
    }
}

TEST(ModesAltitude, ac12_of_an_airborne_position_has_no_m_bit) {
    const struct {
        uint16_t ac12;  // input: C1 A1 C2 A2 C4 A4 B1 Q B2 D2 B4 D4
        bool known;
        int32_t feet;
        bool gillham;
    } cases[] = {
        // 40621D and 48520A: ME bits 9-20 = C3 8 = 1100 0011 1000, Q set,
        // 1100001 1000 = 1560 -> 38000 ft.
        {0xC38, true, 38000, false},
        {0x010, true, -1000, false},
        {0x000, false, 0, false},
        // Gillham 25000 ft: the 11 bits of AC13 0x0CA8 (0110011 1000) with Q = 0
        // inserted after B1: 0110011 0 1000.
        {0x668, true, 25000, true},
        {0x400, false, 0, false},  // A1 alone: C bits 000
    };
    for (const auto& c : cases) {
        int32_t feet = 0;
        bool gillham = false;
        EXPECT_EQ(modes_ac12_feet(c.ac12, &feet, &gillham), c.known) << std::hex << c.ac12;
        if (!c.known) continue;
        EXPECT_EQ(feet, c.feet) << "AC12 0x" << std::hex << c.ac12;
        EXPECT_EQ(gillham, c.gillham) << "AC12 0x" << std::hex << c.ac12;
    }
}

TEST(ModesAltitude, gillham_c1_alone_is_minus_800) {
    int32_t feet = 0;
    // 11 bits C1 A1 C2 A2 C4 A4 B1 B2 D2 B4 D4: C1 is the top one.
    ASSERT_TRUE(modes_gillham_feet(0x400, &feet));
    EXPECT_EQ(feet, -800);
    EXPECT_FALSE(modes_gillham_feet(0x000, &feet));
}

TEST(ModesSquawk, identity_field_digits_are_read_from_their_4_2_1_bits) {
    const struct {
        uint16_t id13;    // input
        uint16_t squawk;  // expected
    } cases[] = {
        // 0x1234 = 1 0010 0011 0100: C1, A2, B1, D1, D2 set:
        // A = 2, B = 1, C = 1, D = 2 + 1 = 3.
        {0x1234, 2113},
        {0x0800, 1000},  // DF 5 of 3981E4: A1 alone
        // DF 21 and type code 28 of 48520A: 1 1000 1010 0111 = C1 A1 A4 B1 D2 B4 D4:
        // A = 4 + 1, B = 4 + 1, C = 1, D = 4 + 2.
        {0x18A7, 5516},
        // Type code 28 of ADA526: 0 1110 0010 0111 = A1 C2 A2 B1 D2 B4 D4:
        // A = 2 + 1, B = 4 + 1, C = 2, D = 4 + 2.
        {0x0E27, 3526},
        {0x1FBF, 7777},  // every bit but X
        {0x0040, 0},     // X alone carries no digit
        {0x0000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modes_squawk(c.id13), c.squawk) << "ID13 0x" << std::hex << c.id13;
}

}  // namespace
