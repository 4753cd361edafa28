// An unsigned number written as printf's %0*u and %0*X write it (upper case, zeros in
// front up to the width), without printf: for the lines the console writes for every
// frame, where a printf call costs more than the frame's decoding.
#pragma once
#include <cstdint>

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
