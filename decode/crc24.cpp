#include "decode/crc24.h"

#include "modes/fields.h"
#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

constexpr uint8_t SHORT_FRAME_BYTES = 7;
constexpr uint8_t LONG_FRAME_BYTES = 14;

bool is_extended_squitter(uint8_t df) {
    return df == 17 || df == 18 || df == 19;
}

}  // namespace

uint32_t crc24(uint8_t start, uint8_t long_frame) {
    // The remainder is that of the first 32 or 88 bits; the division reads 11 bytes
    // from start (start is 0 in this system), and nothing past the frame buffer.
    const int bytes_read = long_frame ? 11 : 4;
    if (start + bytes_read > FRAME_MAX) {
        message_state.crc_remainder = 0;
        return 0;
    }
    message_state.crc_remainder = modes_parity(frame + start, long_frame ? 88 : 32);
    return message_state.crc_remainder;
}

// The remainder is always computed as the DF says, so crc_remainder describes the
// current frame's bytes even when the length then refuses it. DF 0-15 are 56-bit
// formats and DF 16-31 112-bit ones: a frame of the other length is a truncated or
// overlong copy and must not be accepted on bytes left over from an earlier frame.
void check_parity() {
    MessageState& m = message_state;
    const uint8_t expected_len = m.df < 16 ? SHORT_FRAME_BYTES : LONG_FRAME_BYTES;

    if (is_extended_squitter(m.df)) {
        crc24(0, 1);
        if (frame_len != expected_len) return;
        const uint32_t parity = static_cast<uint32_t>(frame[11]) << 16 |
                                static_cast<uint32_t>(frame[12]) << 8 | frame[13];
        if (parity == m.crc_remainder) m.crc_ok = 1;
        return;
    }

    crc24(0, 0);
    if (frame_len != expected_len) return;

    if (m.df == 11) {
        // PI = remainder XOR interrogator code: only IC 0 matches.
        if ((m.crc_remainder & 0xFFFFFF) == (m.msg_address & 0xFFFFFF)) m.crc_ok = 1;
        return;
    }

    if (m.df == 0 || m.df == 4 || m.df == 5) {
        const uint8_t index = aircraft_table_op(TABLE_FIND_BY_PARITY, m.msg_address);
        if (index == NO_RECORD) {
            m.crc_ok = 0;
        } else {
            m.slot = index;
            m.crc_ok = 1;
        }
    }
}
