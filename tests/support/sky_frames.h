// Frames the encoder has no builder for, made from its parts (formats the sky refuses),
// and the hex text of a frame.
#pragma once
#include <cstdio>
#include <string>

#include "receiver/adsb_encoder.h"

// Writes value into n bits from 1-based bit first of bytes.
inline void sky_put_bits(uint8_t* bytes, unsigned first, unsigned n, uint32_t value) {
    for (unsigned i = 0; i < n; ++i) {
        unsigned bit = first - 1 + i;
        uint8_t mask = static_cast<uint8_t>(0x80 >> (bit & 7));
        if ((value >> (n - 1 - i)) & 1)
            bytes[bit >> 3] |= mask;
        else
            bytes[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

// The last 24 bits: parity of the rest XOR overlay (the address for address/parity, the
// interrogator code for DF 11, 0 for a clean squitter).
inline void sky_set_parity(AdsbFrame* f, uint32_t overlay) {
    size_t data = f->len - 3u;
    uint32_t p = adsb_parity(f->bytes, data) ^ overlay;
    f->bytes[data] = static_cast<uint8_t>(p >> 16);
    f->bytes[data + 1] = static_cast<uint8_t>(p >> 8);
    f->bytes[data + 2] = static_cast<uint8_t>(p);
}

inline std::string sky_frame_text(const AdsbFrame& f) {
    char out[ADSB_HEX_MAX];
    adsb_format_hex(f, out, sizeof out);
    return out;
}
