#include "decode/crc24.h"

#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

// Generator 0x1FFF409 shifted left by 7, so that its x^24 term sits on bit 31.
constexpr uint32_t CRC24_GENERATOR_SHIFTED = 0xFFFA0480;

constexpr uint8_t SHORT_FRAME_BYTES = 7;
constexpr uint8_t LONG_FRAME_BYTES = 14;

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool is_extended_squitter(uint8_t df) {
    return df == 17 || df == 18 || df == 19;
}

}  // namespace

uint32_t crc24(uint8_t start, uint8_t long_frame) {
    // The long division reads 11 bytes from start; start is 0 in this system.
    const int bytes_read = long_frame ? 11 : 4;
    if (start + bytes_read > FRAME_MAX) {
        message_state.crc_remainder = 0;
        return 0;
    }
    const uint8_t* p = frame + start;
    uint32_t reg = be32(p);
    uint32_t next = 0;
    uint32_t last = 0;
    int steps = 32;
    if (long_frame) {
        next = be32(p + 4);
        last = static_cast<uint32_t>(p[8]) << 24 | static_cast<uint32_t>(p[9]) << 16 |
               static_cast<uint32_t>(p[10]) << 8;
        steps = 88;
    }
    for (int i = 0; i < steps; ++i) {
        if (reg & 0x80000000u) reg ^= CRC24_GENERATOR_SHIFTED;
        reg <<= 1;
        if (long_frame) {
            reg |= next >> 31;
            next = (next << 1) | (last >> 31);
            last <<= 1;
        }
    }
    message_state.crc_remainder = (reg >> 8) & 0xFFFFFF;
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
