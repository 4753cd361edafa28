// What an emulated UART's line is programmed for, as its endpoint is told, and the time
// one character takes on such a line. A leaf: the UART model and the endpoints include
// it, so neither needs the other's headers.
#pragma once
#include <cstdint>

struct LineSettings {
    uint32_t baud;      // 115200 / divisor
    uint8_t data_bits;  // 5 to 8
    char parity;        // 'N', 'O', 'E', 'M', 'S'
    uint8_t stop_bits;  // 1 or 2 (one and a half with 5 data bits)
};

// The UART's power-on line: divisor 12 (9600 baud), 8N1.
constexpr LineSettings LINE_POWER_ON = {9600, 8, 'N', 1};

// One character: start, data, parity and stop bits at 115200 / divisor baud (a divisor
// of 0 counts 65536), in nanoseconds. Counted in half bits, since two stop bits are one
// and a half with 5-bit characters.
constexpr int64_t line_char_ns(uint32_t divisor, int data_bits, bool parity, bool two_stop) {
    int64_t d = divisor ? divisor : 65536;
    int stop_halves = two_stop ? (data_bits == 5 ? 3 : 4) : 2;
    int64_t halves = 2 * (1 + data_bits + (parity ? 1 : 0)) + stop_halves;
    return halves * d * 1000000000LL / (2 * 115200LL);
}

// The same for the settings an endpoint was given, through the divisor behind the rate.
constexpr int64_t line_char_ns(const LineSettings& s) {
    uint32_t divisor = s.baud == 0 || s.baud > 115200 ? 1 : 115200 / s.baud;
    return line_char_ns(divisor, s.data_bits, s.parity != 'N', s.stop_bits == 2);
}
