// Frame bytes from hex text ("8D4840D6...", no '*' or ';'), for tests of pure decoders.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline std::vector<uint8_t> hex_bytes(const char* hex) {
    std::vector<uint8_t> out;
    const size_t n = std::strlen(hex);
    for (size_t i = 0; i + 1 < n; i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

// Bytes as upper-case hex, for expectations and failure messages.
inline std::string bytes_hex(const uint8_t* b, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 0xF];
    }
    return s;
}
