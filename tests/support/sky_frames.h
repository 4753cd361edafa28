// Frames the encoder has no builder for, made from its parts: DF 11 with an interrogator
// code, DF 16, DF 18 with any CF; and hex text of a frame.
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

// DF 11 all-call reply whose PI field carries interrogator code ic (II 1-15, or SI as
// the low 7 bits CL and IC give).
inline AdsbFrame sky_all_call_ic(uint32_t address, uint8_t ic) {
    AdsbFrame f = adsb_all_call(5, address);
    sky_set_parity(&f, ic & 0x7Fu);
    return f;
}

// DF 16 long ACAS reply: 1-5 DF, 6 VS, 9-11 SL, 14-17 RI, 20-32 AC, 33-88 MV, 89-112 AP.
inline AdsbFrame sky_long_acas(uint32_t address, uint16_t ac13) {
    AdsbFrame f{};
    f.len = 14;
    sky_put_bits(f.bytes, 1, 5, 16);
    sky_put_bits(f.bytes, 9, 3, 7);
    sky_put_bits(f.bytes, 14, 4, 3);
    sky_put_bits(f.bytes, 20, 13, ac13);
    sky_put_bits(f.bytes, 33, 8, 0x30);  // VDS 3,0: an ACAS resolution advisory report
    sky_set_parity(&f, address);
    return f;
}

// DF 18 extended squitter: 1-5 DF, 6-8 CF, 9-32 AA, 33-88 ME, 89-112 PI.
inline AdsbFrame sky_df18(uint8_t cf, uint32_t address, const AdsbMe& me) {
    AdsbFrame f = adsb_extended_squitter(0, address, me);
    sky_put_bits(f.bytes, 1, 5, 18);
    sky_put_bits(f.bytes, 6, 3, cf);
    sky_set_parity(&f, 0);
    return f;
}

inline std::string sky_frame_text(const AdsbFrame& f) {
    char out[ADSB_HEX_MAX];
    adsb_format_hex(f, out, sizeof out);
    return out;
}
