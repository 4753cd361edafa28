// A frame as an input hands it on: its bytes, the receiver's clock and signal byte when
// the wire carried them, and its time in the sky's terms (seconds since 1970).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int INPUT_FRAME_MAX = 14;  // bytes of a long frame (112 bits)
constexpr double INPUT_CLOCK12_HZ = 12e6;
constexpr uint64_t INPUT_CLOCK12_MASK = (uint64_t{1} << 48) - 1;  // a 48-bit counter

struct InputFrame {
    uint8_t bytes[INPUT_FRAME_MAX];
    uint8_t len;       // 7 or 14 (text frames: 1 to 14)
    uint8_t signal;    // the Beast signal byte; 0: not given (every text frame)
    bool has_time;     // time_s is a recorder's time read with the frame (text only)
    uint64_t clock12;  // the receiver's 12 MHz clock; 0: none
    // The sky's time: a recorder's time; else the input's clock counted from the host's
    // time at its first clocked frame; else the host's time when the block arrived.
    double time_s;
};
