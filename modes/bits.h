// Field extraction with the standard's own bit numbers: bit 1 is the most significant
// bit of bytes[0]. Shared by the decoders of this folder.
#pragma once
#include <cstdint>

// The n bits (1 to 32) from 1-based bit first of bytes, most significant first. Reads
// only the bytes the field covers.
inline uint32_t modes_bits(const uint8_t* bytes, int first, int n) {
    const int start = first - 1;
    const int skip = start & 7;
    const int count = (skip + n + 7) >> 3;  // at most 5
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | bytes[(start >> 3) + i];
    v >>= count * 8 - skip - n;
    return static_cast<uint32_t>(v & ((uint64_t{1} << n) - 1));
}
