// Internal to receiver/: the bit writer and field helpers the encoder's files share.
#pragma once
#include <cmath>
#include <cstdint>
#include <initializer_list>

// A namespace of their own: decode/ has a cpr_mod of its own in the same program.
namespace adsb_bits {

// Writes value into n bits starting at 1-based bit first of buf.
inline void put_bits(uint8_t* buf, unsigned first, unsigned n, uint32_t value) {
    for (unsigned i = 0; i < n; ++i) {
        unsigned bit = first - 1 + i;
        uint8_t mask = static_cast<uint8_t>(0x80 >> (bit & 7));
        if ((value >> (n - 1 - i)) & 1)
            buf[bit >> 3] |= mask;
        else
            buf[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

// Several fields at once: first bit, width, value.
struct BitField {
    unsigned first, n;
    uint32_t value;
};
inline void put_fields(uint8_t* buf, std::initializer_list<BitField> fields) {
    for (const BitField& f : fields) put_bits(buf, f.first, f.n, f.value);
}

inline double cpr_mod(double x, double y) {
    return x - y * std::floor(x / y);
}

// Rounds to a whole number and holds it within [lo, hi]; NaN gives lo.
inline long clamp_round(double v, long lo, long hi) {
    if (!(v >= lo)) return lo;
    if (v >= hi) return hi;
    return std::lround(v);
}

inline uint8_t callsign_char(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 1);
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c);
    return 32;
}

// 8 characters of 6 bits from 1-based bit first.
inline void put_callsign(uint8_t* buf, unsigned first, const char* callsign) {
    bool ended = callsign == nullptr;
    for (unsigned i = 0; i < 8; ++i) {
        char c = ' ';
        if (!ended) {
            if (callsign[i] == '\0')
                ended = true;
            else
                c = callsign[i];
        }
        put_bits(buf, first + 6 * i, 6, callsign_char(c));
    }
}

// Track in units of 360/2^bits, rounded, wrapped to the field.
inline uint32_t angle_code(double deg, unsigned bits) {
    double steps = static_cast<double>(1u << bits);
    double v = std::floor(cpr_mod(std::isfinite(deg) ? deg : 0.0, 360.0) * steps / 360.0 + 0.5);
    return static_cast<uint32_t>(v) & ((1u << bits) - 1);
}

}  // namespace adsb_bits
