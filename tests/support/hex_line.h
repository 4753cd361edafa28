// Reads a receiver line "*HEX;" back into a frame, for the receiver tests.
#pragma once
#include <string>

#include "receiver/adsb_encoder.h"

// False unless text is '*', 14 or 28 upper-case hex digits and ';'.
inline bool parse_hex_line(const std::string& text, AdsbFrame* f) {
    size_t digits = text.size() >= 2 ? text.size() - 2 : 0;
    if (text.size() < 2 || text.front() != '*' || text.back() != ';') return false;
    if (digits != 14 && digits != 28) return false;
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    *f = AdsbFrame{};
    f->len = static_cast<uint8_t>(digits / 2);
    for (size_t i = 0; i < f->len; ++i) {
        int hi = value(text[1 + 2 * i]), lo = value(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return false;
        f->bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

inline std::string hex_line(const AdsbFrame& f) {
    char text[ADSB_HEX_MAX];
    size_t n = adsb_format_hex(f, text, sizeof text);
    return std::string(text, n);
}
