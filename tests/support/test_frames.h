// Frames for the decoder tests: hex frames as received, and frames built field by field
// with their parity computed here, independently of decode/crc24.
#pragma once
#include <cstdint>
#include <string>

#include "support/frame_hex.h"

// Zeroes the aircraft table, the message state and the frame, as at program start.
void reset_decoder_state();

// Loads "8D40...A7" (no '*' or ';') into frame/frame_len.
void load_hex_frame(const char* hex);

// Parity of the first data_bits bits of bytes: remainder of the bits times x^24 by
// the Mode S generator, one bit at a time over a plain bit string.
uint32_t reference_parity(const uint8_t* bytes, int data_bits);

// 112-bit frame: DF and CA/CF/AF, address, 56-bit ME, parity appended.
void load_long_frame(uint8_t df, uint8_t ca, uint32_t address, uint64_t me);

// 56-bit frame: DF and its low three bits, bytes 1-3, then parity XOR ap_xor (the
// sender's address for DF 0/4/5, the interrogator code for DF 11).
void load_short_frame(uint8_t df, uint8_t low3, uint32_t bytes1_3, uint32_t ap_xor);

// DF 11 all-call reply, interrogator code 0.
void load_all_call(uint32_t address);

// ME of an airborne position: type code, 12-bit altitude field, F, CPR lat/lon.
uint64_t airborne_position_me(uint8_t tc, uint32_t alt12, int odd, uint32_t lat, uint32_t lon);

// ME of a surface position: type code, movement, track, F, CPR lat/lon.
uint64_t surface_position_me(uint8_t tc, uint32_t mov, uint32_t trk, int odd, uint32_t lat,
                             uint32_t lon);

struct AircraftRecord;
// Field by field (padding ignored).
bool records_equal(const AircraftRecord& a, const AircraftRecord& b);
