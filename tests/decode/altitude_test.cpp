#include "decode/altitude.h"

#include <gtest/gtest.h>

#include "state/frame.h"
#include "state/message_state.h"
#include "support/test_frames.h"
#include "table/aircraft_table.h"

namespace {

constexpr float NOT_WRITTEN = 12345.0f;

class Altitude : public ::testing::Test {
   protected:
    void SetUp() override { reset_decoder_state(); }

    // A DF 4 frame whose bytes 2-3 carry ac, with the FS/DR/UM bits above it set so
    // that the 13-bit mask is exercised.
    static void decode_ac(uint32_t ac) {
        frame[2] = static_cast<uint8_t>(0xE0 | ((ac >> 8) & 0x1F));
        frame[3] = static_cast<uint8_t>(ac);
        message_state.decoded_altitude = NOT_WRITTEN;
        message_state.altitude_known = 0;
        decode_altitude(1);
    }

    static void decode_record_code(uint32_t code) {
        message_state.slot = 3;
        aircraft_table.records[3].altitude_code = code;
        message_state.decoded_altitude = NOT_WRITTEN;
        message_state.altitude_known = 0;
        decode_altitude(0);
    }
};

TEST(GrayToBinary, reflected_codes_decode_to_their_counts) {
    const struct {
        uint32_t gray;    // input
        uint32_t binary;  // expected
    } cases[] = {{0, 0},       {1, 1},     {3, 2},
                 {2, 3},       {6, 4},     {4, 7},
                 {0x80, 0xFF}, {0x21, 62}, {0x80000000, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        EXPECT_EQ(gray_to_binary(c.gray), c.binary) << "gray 0x" << std::hex << c.gray;
    }
}

TEST_F(Altitude, ac_field_decodes_to_feet) {
    const struct {
        uint32_t ac;  // input: C1 A1 C2 A2 C4 A4 M B1 Q B2 D2 B4 D4
        float feet;   // expected
    } cases[] = {
        // 25-ft code
        {0x0010, -1000},
        {0x0097, -25},
        {0x0098, 0},
        {0x1030, 25000},
        {0x0F1F, 23375},  // DF 4 of 4D2023 in a recorded session
        {0x1FBF, 50175},  // highest 25-ft count
        // Gillham
        {0x0100, -1200},  // C4 alone
        {0x1000, -800},   // C1 alone
        {0x0500, -1100},  // C2 and C4
        {0x1002, -700},   // C1 and B4
        {0x0400, -1000},  // C2 alone
        {0x040A, 0},
        {0x0428, 1000},
        {0x1228, 12300},
        {0x0C02, 30000},
        {0x0CA1, 35000},
        {0x0104, 126700},
    };
    for (const auto& c : cases) {
        decode_ac(c.ac);
        EXPECT_EQ(message_state.altitude_known, 1) << "AC 0x" << std::hex << c.ac;
        EXPECT_EQ(message_state.decoded_altitude, c.feet) << "AC 0x" << std::hex << c.ac;
    }
}

TEST_F(Altitude, gillham_altitudes_are_multiples_of_100) {
    for (uint32_t code = 0; code < 0x800; ++code) {
        float feet = 0;
        if (!gillham_to_feet(code, &feet)) continue;
        EXPECT_EQ(static_cast<int>(feet) % 100, 0) << "code 0x" << std::hex << code;
    }
}

TEST_F(Altitude, missing_unused_or_metric_altitude_is_unknown) {
    const struct {
        uint32_t ac;  // input
        const char* why;
    } cases[] = {
        {0x0000, "all zeros: not available"},
        {0x0002, "B4 alone: 100-ft part 000"},
        {0x1100, "C1 and C4: 100-ft part 101"},
        {0x1500, "C1 C2 C4: 100-ft part 111"},
        {0x1040, "M set, Gillham"},
        {0x0050, "M set, Q set"},
        {0x0040, "M alone"},
    };
    for (const auto& c : cases) {
        decode_ac(c.ac);
        EXPECT_EQ(message_state.altitude_known, 0) << c.why;
        EXPECT_EQ(message_state.decoded_altitude, NOT_WRITTEN) << c.why;
    }
}

TEST_F(Altitude, record_code_decodes_as_gillham) {
    const struct {
        uint32_t code;  // input: C1 A1 C2 A2 C4 A4 B1 B2 D2 B4 D4
        int known;      // expected
        float feet;
    } cases[] = {
        {0x000, 0, NOT_WRITTEN},
        {0x400, 1, -800},  // C1 alone
        {0x040, 1, -1200},
        {0x302, 1, 30000},
        {0x331, 1, 35000},
        {0x440, 0, NOT_WRITTEN},                    // 101
        {ALTITUDE_CODE_25FT_ZERO, 0, NOT_WRITTEN},  // no Gillham bits at all
    };
    for (const auto& c : cases) {
        decode_record_code(c.code);
        EXPECT_EQ(message_state.altitude_known, c.known) << "code 0x" << std::hex << c.code;
        EXPECT_EQ(message_state.decoded_altitude, c.feet) << "code 0x" << std::hex << c.code;
    }
}

TEST_F(Altitude, record_mode_without_a_record_is_unknown) {
    message_state.slot = NO_RECORD;
    message_state.decoded_altitude = NOT_WRITTEN;
    decode_altitude(0);
    EXPECT_EQ(message_state.altitude_known, 0);
    EXPECT_EQ(message_state.decoded_altitude, NOT_WRITTEN);
}

}  // namespace
