// What the Comm-B register tests share: a recorded reply decoded as a whole, an MB field
// as one register reads it, and whether it fits that register.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "modes/commb.h"
#include "modes/fields.h"
#include "receiver/adsb_encoder.h"
#include "support/hex_bytes.h"

inline ModesFields decode_reply(const char* hex) {
    const auto bytes = hex_bytes(hex);
    ModesFields f;
    EXPECT_TRUE(modes_decode_fields(bytes.data(), static_cast<int>(bytes.size()), &f)) << hex;
    return f;
}

inline uint16_t register_bit(uint8_t bds) {
    return static_cast<uint16_t>(1u << modes_commb_index(bds));
}

// The MB field read as register bds; false when it does not fit.
inline bool read_as(uint8_t bds, const uint8_t* mb, ModesFields* out) {
    *out = ModesFields{};
    return MODES_COMMB_REGISTERS[modes_commb_index(bds)].decode(mb, out);
}
inline bool read_as(uint8_t bds, const AdsbMe& mb, ModesFields* out) {
    return read_as(bds, mb.bytes, out);
}
inline bool fits(uint8_t bds, const AdsbMe& mb) {
    ModesFields f;
    return read_as(bds, mb, &f);
}

inline double angle_apart(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

// The MB field with bit `bit` (1-based) flipped.
inline AdsbMe flipped(AdsbMe mb, int bit) {
    mb.bytes[(bit - 1) / 8] ^= static_cast<uint8_t>(0x80 >> ((bit - 1) % 8));
    return mb;
}
