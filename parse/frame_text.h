// A pure parser of frame text: characters in, whole frames out, with no echo, no log
// and no console, so any program can read frame files or lines with the console's
// rules. '*' starts a frame wherever it comes (a partial frame before it is dropped)
// and ';' always ends one, so a damaged frame costs only itself.
//
// Two timed forms are read beside "*HEX;":
// - '@' + 12 hex digits + HEX + ';': a receiver's 48-bit 12 MHz clock, then the frame.
//   '@' starts a frame wherever it comes, as '*' does.
// - "<seconds since 1970>[.fraction] *HEX;": a recorder's line. The time counts only
//   when it opens the line (at the start of the input or after CR or LF) and blanks
//   alone stand between it and the '*', with at most 20 digits in all and whole seconds
//   up to 18446744073709551609.
// Either way the frame is the HEX alone: bytes/len are those of "*HEX;".
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int FRAME_TEXT_MAX = 14;           // bytes of the longest frame (112 bits)
constexpr int FRAME_TEXT_CLOCK_DIGITS = 12;  // hex digits of the '@' form's clock

enum class FrameTextState : uint8_t { idle, high_digit, low_digit };
enum class FrameTextStep : uint8_t { more, accepted, rejected };

// Where the reader is in a recorder's time before a '*' (its own bookkeeping).
enum class FrameTextTime : uint8_t { line_start, whole, fraction, complete, none };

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
    // "<seconds since 1970>[.fraction] *HEX;" gives its time exactly as written: whole
    // seconds, and the fraction's digits as an integer with their count ("5.040" is 5,
    // 40, 3), and the same as a double (time_s) for arithmetic.
    bool has_clock12 = false;
    uint64_t clock12 = 0;
    bool has_time = false;
    uint64_t time_whole = 0;
    uint64_t time_fraction = 0;
    uint8_t time_fraction_digits = 0;
    double time_s = 0;
    // The reader's own state for the timed forms.
    uint8_t clock_digits_left = 0;
    FrameTextTime time = FrameTextTime::line_start;
    uint8_t time_digits = 0;  // whole and fraction so far
    uint8_t read_fraction_digits = 0;
    uint64_t read_whole = 0;
    uint64_t read_fraction = 0;
};

// Takes one character. accepted: a whole frame is in bytes/len; rejected: a ';' ended a
// frame that had a bad character, an odd digit count, no byte, more than 14 bytes, or
// (the '@' form) fewer than 12 clock digits.
FrameTextStep frame_text_step(FrameText* t, uint8_t c);

// The same parser over a run of characters, for readers of whole files: takes them from
// text until one ends a frame (result accepted or rejected, as frame_text_step would have
// said for it) or is a line feed, or n run out (result more). Returns how many it took.
size_t frame_text_scan(FrameText* t, const uint8_t* text, size_t n, FrameTextStep* result);

// frame_text_step over a block: takes characters from text until one of them accepts or
// rejects a frame (that step is returned, the character taken) or all n are taken
// (more). *used says how many were taken.
FrameTextStep frame_text_run(FrameText* t, const uint8_t* text, size_t n, size_t* used);

// frame_text_scan and frame_text_run read the common line ("[time ]*HEX;") whole, its
// hex by the processor's vector instructions where it has them (chosen at the first
// call); on: by plain table lookups instead (for tests; the results are the same).
void frame_text_portable(bool on);

// Every member the same: the frames' contents and the reader's own state.
bool frame_text_equal(const FrameText& a, const FrameText& b);

// A '*' (or '@') has been seen and no ';' yet.
inline bool frame_text_in_frame(const FrameText* t) {
    return t->state != FrameTextState::idle;
}
