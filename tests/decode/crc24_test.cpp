/*
 * Tests the 24-bit parity of Mode S frames and the decision to accept a frame that rests on it.
 * crc24 both returns the remainder and leaves it in message_state, and check_parity then judges it
 * by format and frame length. For address/parity replies the check also searches aircraft_table,
 * so a successful check can change the slot and a record's age. The fixture therefore resets the
 * shared state before each test and fills records by hand where a match is wanted.
 */
#include "decode/crc24.h"

#include <gtest/gtest.h>

#include "state/frame.h"
#include "state/message_state.h"
#include "support/test_frames.h"
#include "table/aircraft_table.h"

namespace {

class Parity : public ::testing::Test {
   protected:
    void SetUp() override { reset_decoder_state(); }

    // What the decoder does before the check: df, and the AP/PI field for short frames.
    static void check_current_frame() {
        // The order matters: the reset clears what the last frame left, then df and the address
        // field are filled in, since the check reads them from message_state and not from its
        // arguments.
        message_state_reset();
        message_state.df = frame[0] >> 3;
        if (message_state.df == 0 || message_state.df == 4 || message_state.df == 5 ||
            message_state.df == 11) {
            message_state.msg_address = static_cast<uint32_t>(frame[4]) << 16 |
                                        static_cast<uint32_t>(frame[5]) << 8 | frame[6];
        }
        check_parity();
    }

    // Age 100 differs from the 255 that an accepted reply writes, so a refresh of the wrong record
    // shows up.
    static void hold_aircraft(uint8_t index, uint32_t address) {
        aircraft_table.records[index].address = address;
        aircraft_table.records[index].age = 100;
    }
};

// In a DF 4 reply the parity field is the remainder XOR the sender's address, so 0x684A6C ^
// 0x4D2023 = 0x256A4F is the bare remainder. The squitters and the DF 11 frame carry theirs
// unmixed.
TEST_F(Parity, remainders_of_real_frames_are_their_parity_fields) {
    const struct {
        const char* hex;  // input
        uint8_t long_frame;
        uint32_t remainder;  // expected
    } cases[] = {
        {"8D40621D58C382D690C8AC2863A7", 1, 0x2863A7},
        {"8D40621D58C386435CC412692AD6", 1, 0x692AD6},
        {"5D4D20237A55A6", 0, 0x7A55A6},             // DF 11, interrogator code 0
        {"20000F1F684A6C", 0, 0x684A6C ^ 0x4D2023},  // DF 4 from 4D2023
    };
    for (const auto& c : cases) {
        load_hex_frame(c.hex);
        EXPECT_EQ(crc24(0, c.long_frame), c.remainder) << c.hex;
        EXPECT_EQ(message_state.crc_remainder, c.remainder) << c.hex;
    }
}

TEST_F(Parity, crc24_matches_the_reference_division_on_built_frames) {
    const uint64_t mes[] = {0, 1, 0x58C382D690C8AC, 0xFFFFFFFFFFFFFF, 0x80000000000000};
    for (uint64_t me : mes) {
        load_long_frame(17, 5, 0xABCDEF, me);
        // 88 bits are the 11 bytes ahead of the parity in a long frame, 32 bits the 4 bytes ahead
        // of it in a short one.
        EXPECT_EQ(crc24(0, 1), reference_parity(frame, 88)) << frame_hex();
        EXPECT_EQ(crc24(0, 0), reference_parity(frame, 32)) << frame_hex();
    }
}

// Remainder 0 XOR field 0 gives address 0, which is also what unused records hold. A plain search
// would match one of them, so address 0 has to be refused.
TEST_F(Parity, zero_short_frame_is_never_accepted) {
    hold_aircraft(0, 0x123456);
    load_hex_frame("00000000000000");
    check_current_frame();
    EXPECT_EQ(message_state.crc_remainder, 0u);
    EXPECT_EQ(message_state.crc_ok, 0);
}

TEST_F(Parity, extended_squitter_is_accepted_and_any_flipped_bit_fails) {
    for (uint8_t df : {17, 18, 19}) {
        load_long_frame(df, 0, 0x4840D6, 0x58C382D690C8AC);
        check_current_frame();
        EXPECT_EQ(message_state.crc_ok, 1) << frame_hex();
        for (int bit = 0; bit < 112; ++bit) {
            load_long_frame(df, 0, 0x4840D6, 0x58C382D690C8AC);
            // Bit 0 is the top bit of byte 0, so bits 0 to 4 are the DF. Flipping bit 3 turns DF
            // 17 into 19, still a squitter format, and then the parity alone must refuse it.
            frame[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            // Flipping a DF bit may turn the frame into another format; none may pass.
            check_current_frame();
            EXPECT_EQ(message_state.crc_ok, 0) << "bit " << bit << " " << frame_hex();
        }
    }
}

// The interrogator code is mixed into the parity field, so the remainder equals the field only for
// code 0.
TEST_F(Parity, all_call_passes_only_with_interrogator_code_0) {
    const struct {
        uint32_t interrogator_code;  // input
        int crc_ok;                  // expected
    } cases[] = {{0, 1}, {1, 0}, {0x0F, 0}, {0x50, 0}};
    for (const auto& c : cases) {
        load_short_frame(11, 5, 0x3981E4, c.interrogator_code);
        check_current_frame();
        EXPECT_EQ(message_state.crc_ok, c.crc_ok) << "IC " << c.interrogator_code;
    }
}

// The address worked out from the reply is 48520A, but the table holds only 3981E4. Slot 19 is
// what remains when the check has matched no record.
TEST_F(Parity, reply_from_unknown_aircraft_fails_and_keeps_slot_19) {
    hold_aircraft(2, 0x3981E4);
    for (uint8_t df : {0, 4, 5}) {
        load_short_frame(df, 0, 0x000F1F, 0x48520A);
        check_current_frame();
        EXPECT_EQ(message_state.crc_ok, 0) << "DF " << int(df);
        EXPECT_EQ(message_state.slot, 19) << "DF " << int(df);
    }
}

TEST_F(Parity, reply_matching_record_7_is_accepted_with_slot_7_and_age_255) {
    hold_aircraft(3, 0x3981E4);
    hold_aircraft(7, 0x48520A);
    for (uint8_t df : {0, 4, 5}) {
        // Set again on each pass, because the accepted reply before it left the age at 255.
        aircraft_table.records[7].age = 12;
        load_short_frame(df, 0, 0x000F1F, 0x48520A);
        check_current_frame();
        EXPECT_EQ(message_state.crc_ok, 1) << "DF " << int(df);
        EXPECT_EQ(message_state.slot, 7) << "DF " << int(df);
        EXPECT_EQ(aircraft_table.records[7].age, 255) << "DF " << int(df);
        EXPECT_EQ(aircraft_table.records[3].age, 100) << "DF " << int(df);
    }
}

// Each frame would pass if the format were ignored: the long one has a valid parity and the short
// one names the aircraft in record 0. The refusal must come from the DF.
TEST_F(Parity, other_formats_are_never_accepted) {
    hold_aircraft(0, 0x3981E4);
    for (uint8_t df : {1, 2, 16, 20, 21, 24, 31}) {
        // Both a correct 112-bit parity and a correct 56-bit address/parity.
        load_long_frame(df, 0, 0x3981E4, 0x1234);
        check_current_frame();
        EXPECT_EQ(message_state.crc_ok, 0) << "DF " << int(df) << " long";
        load_short_frame(df, 0, 0x000F1F, 0x3981E4);
        check_current_frame();
        EXPECT_EQ(message_state.crc_ok, 0) << "DF " << int(df) << " short";
    }
}

// The stale bytes still divide to a matching remainder, so without the length test a 7-byte frame
// would pass as a whole squitter.
TEST_F(Parity, truncated_copy_of_a_squitter_fails_on_its_length) {
    load_long_frame(17, 5, 0x4840D6, 0x58C382D690C8AC);
    frame_len = 7;  // bytes 7-13 still hold the earlier whole frame
    check_current_frame();
    EXPECT_EQ(message_state.crc_ok, 0);
    // The remainder is still that of the 88-bit division the DF asks for.
    EXPECT_EQ(message_state.crc_remainder, reference_parity(frame, 88));
}

// The reply names the aircraft in record 4 and would be accepted at 7 bytes. The length must be
// refused before the table search, or the age would jump from 100 to 255.
TEST_F(Parity, short_format_in_a_long_frame_fails_without_touching_the_table) {
    hold_aircraft(4, 0x48520A);
    load_short_frame(4, 0, 0x000F1F, 0x48520A);
    frame_len = 14;
    check_current_frame();
    EXPECT_EQ(message_state.crc_ok, 0);
    EXPECT_EQ(message_state.slot, 19);
    EXPECT_EQ(aircraft_table.records[4].age, 100);

    load_all_call(0x48520A);
    // Any length other than 7 fails a short format, not just that of a long frame.
    frame_len = 8;
    check_current_frame();
    EXPECT_EQ(message_state.crc_ok, 0);
}

}  // namespace
