// Numbers written by hand into a character buffer, for the output's hot path (printf
// would cost more than decoding the frame). Each returns the end of what it wrote.
#pragma once
#include <cstdint>
#include <cstring>

// Two digits at a time from a table of "00" to "99": half the divisions.
inline char* text_uint(char* p, uint64_t v) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char tmp[20];
    int n = 20;
    while (v >= 100) {
        unsigned k = static_cast<unsigned>(v % 100) * 2;
        v /= 100;
        tmp[--n] = pairs[k + 1];
        tmp[--n] = pairs[k];
    }
    if (v >= 10) {
        unsigned k = static_cast<unsigned>(v) * 2;
        tmp[--n] = pairs[k + 1];
        tmp[--n] = pairs[k];
    } else {
        tmp[--n] = static_cast<char>('0' + v);
    }
    std::memcpy(p, tmp + n, 20 - n);
    return p + (20 - n);
}

inline char* text_int(char* p, int64_t v) {
    if (v < 0) {
        *p++ = '-';
        return text_uint(p, 0 - static_cast<uint64_t>(v));
    }
    return text_uint(p, static_cast<uint64_t>(v));
}

// v with exactly D digits after the point (0 to 9), rounded half away from zero. Values
// beyond +-9e9 (never met in the fields written) are clamped. D is a constant so the
// divisions by 10^D become multiplications.
template <int D>
inline char* text_fixed(char* p, double v) {
    static_assert(D >= 0 && D <= 9);
    constexpr uint64_t s = [] {
        uint64_t x = 1;
        for (int i = 0; i < D; ++i) x *= 10;
        return x;
    }();
    bool negative = v < 0;
    double a = negative ? -v : v;
    if (!(a < 9e9)) a = 9e9;  // also NaN
    uint64_t r = static_cast<uint64_t>(a * static_cast<double>(s) + 0.5);
    if (negative && r != 0) *p++ = '-';
    p = text_uint(p, r / s);
    if constexpr (D > 0) {
        *p++ = '.';
        uint64_t frac = r % s;
        for (int i = D - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        p += D;
    }
    return p;
}

// The same with the digits chosen at run time (0, 1, 2 or 6).
inline char* text_fixed(char* p, double v, int decimals) {
    switch (decimals) {
        case 0:
            return text_fixed<0>(p, v);
        case 1:
            return text_fixed<1>(p, v);
        case 2:
            return text_fixed<2>(p, v);
        default:
            return text_fixed<6>(p, v);
    }
}

// A decimal exactly as it was written: whole, then '.' and the fraction zero-padded to
// `digits` digits (0 to 19; none: no point).
inline char* text_decimal(char* p, uint64_t whole, uint64_t fraction, int digits) {
    p = text_uint(p, whole);
    if (digits == 0) return p;
    *p++ = '.';
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return p + digits;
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
