// Numbers written as printf writes them, without printf: for the lines the console
// writes for every frame, where a printf call costs more than the frame's decoding.
// number_text is %0*u and %0*X (upper case, zeros in front up to the width), signed_text
// %d, fixed_text %.*f (the same digits: rounded from the exact binary value, "-0.00",
// "nan", "-nan", "inf"), and PrintedLine gathers such pieces for one write to standard
// output (at its end, or when it is full).
#pragma once
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Writes value in base 10 or 16 at p, at least digits long; returns the end.
inline char* number_text(char* p, uint32_t value, unsigned base, int digits) {
    char rev[10];
    int n = 0;
    do {
        rev[n++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0);
    for (int i = n; i < digits; ++i) *p++ = '0';
    while (n > 0) *p++ = rev[--n];
    return p;
}

// %d of value at p; returns the end (at most 11 characters).
inline char* signed_text(char* p, int value) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0u - magnitude;
    }
    return number_text(p, magnitude, 10, 1);
}

// Room fixed_text needs for any double at a precision up to 10.
constexpr int FIXED_TEXT_MAX = 330;

// %.*f of value at p, before end; returns the end. With less room than FIXED_TEXT_MAX
// the text is cut there, as snprintf cuts it.
inline char* fixed_text(char* p, char* end, double value, int precision) {
    std::to_chars_result r = std::to_chars(p, end, value, std::chars_format::fixed, precision);
    if (r.ec == std::errc()) return r.ptr;
    char whole[FIXED_TEXT_MAX];
    r = std::to_chars(whole, whole + sizeof whole, value, std::chars_format::fixed, precision);
    if (r.ec != std::errc() || end - p < 1) return p;
    size_t n = static_cast<size_t>(end - p - 1);  // the room snprintf leaves for its NUL
    std::memcpy(p, whole, n);
    return p + n;
}

// One line of the console's, gathered in place and written with one fwrite. A piece
// that would not fit sends what is gathered first, so nothing is ever cut.
struct PrintedLine {
    char buf[512];
    char* p = buf;

    PrintedLine() = default;
    PrintedLine(const PrintedLine&) = delete;
    PrintedLine& operator=(const PrintedLine&) = delete;
    ~PrintedLine() { out(); }

    void room(int n) {
        if (buf + sizeof buf - p < n) out();
    }
    void text(const char* s) { text(s, std::strlen(s)); }
    void text(const char* s, size_t n) {
        if (n > sizeof buf) {
            out();
            std::fwrite(s, 1, n, stdout);
            return;
        }
        room(static_cast<int>(n));
        std::memcpy(p, s, n);
        p += n;
    }
    void decimal(int value) {
        room(11);
        p = signed_text(p, value);
    }
    // %*X: upper-case hexadecimal, spaces in front up to width (at most 16).
    void hex(uint32_t value, int width) {
        char digits[8];
        int n = static_cast<int>(number_text(digits, value, 16, 1) - digits);
        room(width > n ? width : n);
        for (int i = n; i < width; ++i) *p++ = ' ';
        std::memcpy(p, digits, static_cast<size_t>(n));
        p += n;
    }
    // %*.*f: spaces in front up to width.
    void fixed(double value, int precision, int width = 0) {
        char digits[FIXED_TEXT_MAX];
        int n =
            static_cast<int>(fixed_text(digits, digits + sizeof digits, value, precision) - digits);
        for (int i = n; i < width; ++i) text(" ", 1);
        text(digits, static_cast<size_t>(n));
    }
    void out() {
        if (p > buf) std::fwrite(buf, 1, static_cast<size_t>(p - buf), stdout);
        p = buf;
    }
};
