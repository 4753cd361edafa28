// Mode S parity (CRC-24, generator 0x1FFF409, computed by modes/fields.h) and the
// console's per-format acceptance rule that fills crc_remainder, crc_ok and slot.
#pragma once
#include <cstdint>

// Remainder of the first 32 (long_frame 0) or 88 (long_frame 1) bits of frame[start..];
// also stored in message_state.crc_remainder.
uint32_t crc24(uint8_t start, uint8_t long_frame);

// Decides crc_ok for the current frame (df and msg_address already set).
void check_parity();
