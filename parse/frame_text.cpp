#include "parse/frame_text.h"

#include <cstdint>

namespace {

// Whole and fraction digits together: more than a time has is noise, not a time. The
// fraction then has at most 19 digits, which a uint64_t holds.
constexpr uint8_t TIME_DIGITS_MAX = 20;
// Whole seconds past this times ten would not fit a uint64_t: noise too.
constexpr uint64_t TIME_WHOLE_MAX = (UINT64_MAX - 9) / 10;

constexpr struct Pow10 {
    double of[TIME_DIGITS_MAX];
    constexpr Pow10() : of() {
        for (int i = 0; i < TIME_DIGITS_MAX; ++i) of[i] = static_cast<double>(frame_text_pow10(i));
    }
} pow10;

// Hex digit values, -1 for any other character: one load instead of three range tests.
struct HexDigits {
    int8_t of[256];
    constexpr HexDigits() : of() {
        for (int c = 0; c < 256; ++c) of[c] = -1;
        for (int c = '0'; c <= '9'; ++c) of[c] = static_cast<int8_t>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) of[c] = static_cast<int8_t>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) of[c] = static_cast<int8_t>(c - 'a' + 10);
    }
};
constexpr HexDigits hex_digits;

[[gnu::always_inline]] inline int digit_value(uint8_t c) {
    return hex_digits.of[c];
}

[[gnu::always_inline]] inline bool is_blank(uint8_t c) {
    return c == ' ' || c == '\t';
}

[[gnu::always_inline]] inline void start_frame(FrameText* t, uint8_t c) {
    bool timed = c == '*' && t->state == FrameTextState::idle && t->time == FrameTextTime::complete;
    t->state = FrameTextState::high_digit;
    t->byte_index = 0;
    t->bad = false;
    t->has_clock12 = c == '@';
    t->clock12 = 0;
    t->clock_digits_left = c == '@' ? FRAME_TEXT_CLOCK_DIGITS : 0;
    t->has_time = timed;
    if (timed) {
        t->time_whole = t->read_whole;
        t->time_fraction = t->read_fraction;
        t->time_fraction_digits = t->read_fraction_digits;
        t->time_s = static_cast<double>(t->read_whole) +
                    static_cast<double>(t->read_fraction) / pow10.of[t->read_fraction_digits];
    } else {
        t->time_whole = t->time_fraction = 0;
        t->time_fraction_digits = 0;
        t->time_s = 0;
    }
    t->time = FrameTextTime::none;
}

// Between frames: follows a recorder's time at the start of a line.
[[gnu::always_inline]] inline void follow_time(FrameText* t, uint8_t c) {
    if (c == '\n' || c == '\r') {
        t->time = FrameTextTime::line_start;
        return;
    }
    bool digit = c >= '0' && c <= '9';
    if (t->time == FrameTextTime::line_start) {
        if (!digit) {
            t->time = FrameTextTime::none;
            return;
        }
        t->time = FrameTextTime::whole;
        t->time_digits = 1;
        t->read_whole = static_cast<uint64_t>(c - '0');
        t->read_fraction = 0;
        t->read_fraction_digits = 0;
        return;
    }
    if (digit && ++t->time_digits > TIME_DIGITS_MAX) {
        t->time = FrameTextTime::none;
        return;
    }
    switch (t->time) {
        case FrameTextTime::line_start:
            return;
        case FrameTextTime::whole:
            if (digit) {
                if (t->read_whole > TIME_WHOLE_MAX) {
                    t->time = FrameTextTime::none;
                    return;
                }
                t->read_whole = t->read_whole * 10 + static_cast<uint64_t>(c - '0');
            } else if (c == '.') {
                t->time = FrameTextTime::fraction;
            } else {
                t->time = is_blank(c) ? FrameTextTime::complete : FrameTextTime::none;
            }
            return;
        case FrameTextTime::fraction:
            if (digit) {
                t->read_fraction = t->read_fraction * 10 + static_cast<uint64_t>(c - '0');
                ++t->read_fraction_digits;
            } else {
                t->time = is_blank(c) ? FrameTextTime::complete : FrameTextTime::none;
            }
            return;
        case FrameTextTime::complete:
            if (!is_blank(c)) t->time = FrameTextTime::none;
            return;
        case FrameTextTime::none:
            return;
    }
}

// One character: the parser itself, for frame_text_step and frame_text_scan alike.
[[gnu::always_inline]] inline FrameTextStep step(FrameText* t, uint8_t c) {
    if (c == '*' || c == '@') {
        start_frame(t, c);
        return FrameTextStep::more;
    }
    if (t->state == FrameTextState::idle) {
        follow_time(t, c);
        return FrameTextStep::more;
    }
    if (c == ';') {
        bool odd = t->state == FrameTextState::low_digit;
        t->state = FrameTextState::idle;
        if (t->bad || odd || t->byte_index == 0 || t->clock_digits_left != 0)
            return FrameTextStep::rejected;
        t->len = t->byte_index;
        return FrameTextStep::accepted;
    }
    int v = digit_value(c);
    if (v < 0) {
        t->bad = true;
        return FrameTextStep::more;
    }
    if (t->clock_digits_left != 0) {
        t->clock12 = t->clock12 << 4 | static_cast<uint64_t>(v);
        --t->clock_digits_left;
        return FrameTextStep::more;
    }
    if (t->state == FrameTextState::high_digit) {
        t->pending = static_cast<uint8_t>(v);
        t->state = FrameTextState::low_digit;
        return FrameTextStep::more;
    }
    if (t->byte_index < FRAME_TEXT_MAX)
        t->bytes[t->byte_index++] = static_cast<uint8_t>(t->pending << 4 | v);
    else
        t->bad = true;
    t->state = FrameTextState::high_digit;
    return FrameTextStep::more;
}

}  // namespace

FrameTextStep frame_text_step(FrameText* t, uint8_t c) {
    return step(t, c);
}

// The loop lives here, beside the step it inlines: a reader of whole files saves a call
// per character.
size_t frame_text_scan(FrameText* t, const uint8_t* text, size_t n, FrameTextStep* result) {
    FrameTextStep r = FrameTextStep::more;
    size_t i = 0;
    while (i < n) {
        uint8_t c = text[i++];
        r = step(t, c);
        if (r != FrameTextStep::more || c == '\n') break;
    }
    *result = r;
    return i;
}

// The same over a block, without stopping at line feeds.
FrameTextStep frame_text_run(FrameText* t, const uint8_t* text, size_t n, size_t* used) {
    for (size_t i = 0; i < n; ++i) {
        FrameTextStep r = step(t, text[i]);
        if (r != FrameTextStep::more) {
            *used = i + 1;
            return r;
        }
    }
    *used = n;
    return FrameTextStep::more;
}
