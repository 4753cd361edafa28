// Beast binary records written for the tests from the published layout (0x1A, a type
// byte, 6 bytes of 12 MHz clock, a signal byte, the frame; every 0x1A after the first
// byte sent twice), independently of the program's own writer, so a test can play a
// receiver.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/hex_bytes.h"

// One record: type '2' for 7 bytes, '3' for 14, '1' for a 2-byte Mode A/C reply.
inline std::string beast_record_bytes(const std::vector<uint8_t>& frame, uint64_t clock12,
                                      uint8_t signal) {
    char type = frame.size() == 2 ? '1' : frame.size() == 7 ? '2' : '3';
    std::vector<uint8_t> payload;
    for (int k = 5; k >= 0; --k) payload.push_back(static_cast<uint8_t>(clock12 >> (8 * k)));
    payload.push_back(signal);
    payload.insert(payload.end(), frame.begin(), frame.end());
    std::string out = {'\x1A', type};
    for (uint8_t b : payload) {
        out += static_cast<char>(b);
        if (b == 0x1A) out += static_cast<char>(b);
    }
    return out;
}

// Every "*HEX;" (or "@CLOCK HEX;") line of a frame file as Beast records, with clocks
// counting up from first_clock by step ticks and one signal byte for all.
inline std::string beast_from_frame_text(const std::string& text, uint64_t first_clock,
                                         uint64_t step, uint8_t signal, size_t* count = nullptr) {
    std::string out;
    size_t n = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t star = line.find('*');
        size_t semi = line.find(';');
        if (star == std::string::npos || semi == std::string::npos || semi < star) continue;
        std::vector<uint8_t> frame = hex_bytes(line.substr(star + 1, semi - star - 1).c_str());
        if (frame.size() != 7 && frame.size() != 14) continue;
        out += beast_record_bytes(frame, first_clock + n * step, signal);
        ++n;
    }
    if (count) *count = n;
    return out;
}
