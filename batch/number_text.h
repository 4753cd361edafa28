// Numbers written by hand into a character buffer, for the output's hot path (printf
// would cost more than decoding the frame). Each returns the end of what it wrote.
#pragma once
#include <cstdint>
#include <cstring>

namespace number_text_detail {

inline constexpr char PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr uint64_t POWERS[20] = {1,
                                        10,
                                        100,
                                        1000,
                                        10000,
                                        100000,
                                        1000000,
                                        10000000,
                                        100000000,
                                        1000000000,
                                        10000000000ull,
                                        100000000000ull,
                                        1000000000000ull,
                                        10000000000000ull,
                                        100000000000000ull,
                                        1000000000000000ull,
                                        10000000000000000ull,
                                        100000000000000000ull,
                                        1000000000000000000ull,
                                        10000000000000000000ull};

// The decimal digits of v (1 for 0): its bit length times log10(2), corrected by one
// comparison.
inline int digit_count(uint64_t v) {
    const int bits = 64 - __builtin_clzll(v | 1);
    const int t = (bits * 1233) >> 12;
    const int n = t + 1 - (v < POWERS[t]);
    return n > 0 ? n : 1;
}

// The last `digits` decimal digits of v, zero-padded, written backwards to end at end:
// two at a time from the table of "00" to "99".
inline void digits_back(char* end, uint64_t v, int digits) {
    for (; digits >= 2; digits -= 2) {
        const unsigned k = static_cast<unsigned>(v % 100) * 2;
        v /= 100;
        end -= 2;
        std::memcpy(end, PAIRS + k, 2);
    }
    if (digits > 0) end[-1] = static_cast<char>('0' + v % 10);
}

}  // namespace number_text_detail

// Straight into place: the digits are counted first, then written from the last.
inline char* text_uint(char* p, uint64_t v) {
    const int n = number_text_detail::digit_count(v);
    number_text_detail::digits_back(p + n, v, n);
    return p + n;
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
        number_text_detail::digits_back(p + D, r % s, D);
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
    number_text_detail::digits_back(p + digits, fraction, digits);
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
