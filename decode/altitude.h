// Altitude codes to feet: the 25-ft code and the Gillham (Mode C) code.
#pragma once
#include <cstdint>

// mode 1: the 13-bit AC field of frame bytes 2-3 (DF 4); mode 0: altitude_code of the
// record at slot, 11 Gillham bits. Writes decoded_altitude and altitude_known.
void decode_altitude(uint8_t mode);

uint32_t gray_to_binary(uint32_t gray);

// Gillham decode of 11 bits C1 A1 C2 A2 C4 A4 B1 B2 D2 B4 D4; false for codes that
// carry no altitude (100-ft part 000, 101 or 111).
bool gillham_to_feet(uint32_t code11, float* feet);
