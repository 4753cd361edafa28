// A pure parser of frame text: characters in, whole frames out, with no echo, no log
// and no console, so any program can read frame files or lines with the console's
// rules. '*' starts a frame wherever it comes (a partial frame before it is dropped)
// and ';' always ends one, so a damaged frame costs only itself.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int FRAME_TEXT_MAX = 14;  // bytes of the longest frame (112 bits)

enum class FrameTextState : uint8_t { idle, high_digit, low_digit };
enum class FrameTextStep : uint8_t { more, accepted, rejected };

struct FrameText {
    FrameTextState state = FrameTextState::idle;
    uint8_t byte_index = 0;
    uint8_t pending = 0;
    bool bad = false;  // a character that is not a hex digit, or a fifteenth byte
    // On accepted: the frame's bytes and their count, valid until the next character
    // (the caller copies them out; a bad frame never reaches the caller's copy).
    uint8_t bytes[FRAME_TEXT_MAX] = {};
    uint8_t len = 0;
    // On accepted: the clock the frame's text carried, if any. '@' + 12 hex digits + the
    // frame + ';' is a 48-bit 12 MHz receiver counter (clock12); a recorder's line
    // "<seconds since 1970>[.fraction] *HEX;" gives time_s.
    bool has_clock12 = false;
    uint64_t clock12 = 0;
    bool has_time = false;
    double time_s = 0;
};

// Takes one character. accepted: a whole frame is in bytes/len; rejected: a ';' ended a
// frame that had a bad character, an odd digit count, no byte or more than 14 bytes.
FrameTextStep frame_text_step(FrameText* t, uint8_t c);

// frame_text_step over a block: takes characters from text until one of them accepts or
// rejects a frame (that step is returned, the character taken) or all n are taken
// (more). *used says how many were taken.
FrameTextStep frame_text_run(FrameText* t, const uint8_t* text, size_t n, size_t* used);

// A '*' has been seen and no ';' yet.
inline bool frame_text_in_frame(const FrameText* t) {
    return t->state != FrameTextState::idle;
}
