// The two frame re-emissions: the raw text line decoders exchange (`*HEX;` or, with a
// receiver clock, `@` + 12 clock digits + HEX + `;`) and the Beast binary record.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t RAW_LINE_MAX = 1 + 12 + 28 + 2;           // '@', clock, 14 bytes, ";\n"
constexpr size_t BEAST_RECORD_MAX = 2 * (2 + 6 + 1 + 14);  // every byte escaped
// The signal byte of a Beast record whose frame gave none (hex frames carry no level).
constexpr uint8_t BEAST_SIGNAL = 0x80;
constexpr uint8_t BEAST_ESCAPE = 0x1A;

// The line for a frame of len bytes (7 or 14), into out; returns its length.
size_t raw_line(const uint8_t* bytes, int len, bool has_clock12, uint64_t clock12, char* out);
// The Beast record: 0x1A, '2' (7 bytes) or '3' (14 bytes), the 48-bit clock big-endian
// (0 without one), the signal byte (BEAST_SIGNAL when signal is 0, not given), the
// frame; every 0x1A after the first byte doubled. Returns its length, 0 for a len that
// is neither 7 nor 14.
size_t beast_record(const uint8_t* bytes, int len, bool has_clock12, uint64_t clock12, uint8_t* out,
                    uint8_t signal = 0);
