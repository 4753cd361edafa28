/*
 * Writes one frame as a raw text line or a Beast record into the caller's buffer and returns the
 * length; no terminating null is added.
 */
#include "feeds/frame_formats.h"

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

// Writes the highest digit first, keeping leading zeros: 0x0D with 2 digits shifts by 4, then 0,
// giving "0D".
char* put_hex(char* p, uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) *p++ = HEX_DIGITS[(value >> (4 * i)) & 0xF];
    return p;
}

uint8_t* put_escaped(uint8_t* p, uint8_t b) {
    *p++ = b;
    // Doubling lets a reader tell data from the single escape that starts a record.
    if (b == BEAST_ESCAPE) *p++ = b;
    return p;
}

}  // namespace

size_t raw_line(const uint8_t* bytes, int len, bool has_clock12, uint64_t clock12, char* out) {
    char* p = out;
    if (has_clock12) {
        *p++ = '@';
        // Masked to 48 bits, which is exactly 12 digits.
        p = put_hex(p, clock12 & 0xFFFFFFFFFFFFull, 12);
    } else {
        *p++ = '*';
    }
    for (int i = 0; i < len; ++i) p = put_hex(p, bytes[i], 2);
    *p++ = ';';
    *p++ = '\n';
    return static_cast<size_t>(p - out);
}

size_t beast_record(const uint8_t* bytes, int len, bool has_clock12, uint64_t clock12, uint8_t* out,
                    uint8_t signal) {
    if (len != 7 && len != 14) return 0;
    uint8_t* p = out;
    *p++ = BEAST_ESCAPE;
    *p++ = len == 7 ? '2' : '3';
    uint64_t clock = has_clock12 ? clock12 & 0xFFFFFFFFFFFFull : 0;
    for (int i = 5; i >= 0; --i) p = put_escaped(p, static_cast<uint8_t>(clock >> (8 * i)));
    p = put_escaped(p, signal != 0 ? signal : BEAST_SIGNAL);
    for (int i = 0; i < len; ++i) p = put_escaped(p, bytes[i]);
    return static_cast<size_t>(p - out);
}
