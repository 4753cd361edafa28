// Numbers written by hand into a character buffer, for the output's hot path (printf
// would cost more than decoding the frame). Each returns the end of what it wrote.
#pragma once
#include <cstdint>
#include <cstring>

inline char* text_uint(char* p, uint64_t v) {
    char tmp[20];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *p++ = tmp[--n];
    return p;
}

inline char* text_int(char* p, int64_t v) {
    if (v < 0) {
        *p++ = '-';
        return text_uint(p, 0 - static_cast<uint64_t>(v));
    }
    return text_uint(p, static_cast<uint64_t>(v));
}

// v with exactly `decimals` digits after the point (0 to 9), rounded half away from zero.
// Values beyond +-9e9 (never met in the fields written) are clamped.
inline char* text_fixed(char* p, double v, int decimals) {
    static constexpr uint64_t scale[] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};
    bool negative = v < 0;
    double a = negative ? -v : v;
    if (!(a < 9e9)) a = 9e9;  // also NaN
    uint64_t s = scale[decimals];
    uint64_t r = static_cast<uint64_t>(a * static_cast<double>(s) + 0.5);
    if (negative && r != 0) *p++ = '-';
    p = text_uint(p, r / s);
    if (decimals == 0) return p;
    *p++ = '.';
    uint64_t frac = r % s;
    for (int i = decimals - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    return p + decimals;
}

// Lower-case hex of the low `digits` nibbles, zero-padded (addresses: 6).
inline char* text_hex(char* p, uint32_t v, int digits) {
    static const char hex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = hex[v & 15];
        v >>= 4;
    }
    return p + digits;
}

// Four octal digits as written, zero-padded (squawk 0377).
inline char* text_squawk(char* p, uint16_t squawk) {
    p[0] = static_cast<char>('0' + squawk / 1000 % 10);
    p[1] = static_cast<char>('0' + squawk / 100 % 10);
    p[2] = static_cast<char>('0' + squawk / 10 % 10);
    p[3] = static_cast<char>('0' + squawk % 10);
    return p + 4;
}

inline char* text_copy(char* p, const char* s, size_t n) {
    std::memcpy(p, s, n);
    return p + n;
}
