// Field extraction with the standard's own bit numbers: bit 1 is the most significant
// bit of bytes[0]. Shared by the decoders of this folder.
#pragma once
#include <cstdint>

// The n bits (1 to 32) from 1-based bit first of bytes, most significant first.
inline uint32_t modes_bits(const uint8_t* bytes, int first, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const int bit = first - 1 + i;
        v = (v << 1) | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return v;
}
