#include "parse/frame_text.h"

namespace {

int digit_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

FrameTextStep frame_text_step(FrameText* t, uint8_t c) {
    if (c == '*') {
        t->state = FrameTextState::high_digit;
        t->byte_index = 0;
        t->bad = false;
        return FrameTextStep::more;
    }
    if (t->state == FrameTextState::idle) return FrameTextStep::more;
    if (c == ';') {
        bool odd = t->state == FrameTextState::low_digit;
        t->state = FrameTextState::idle;
        if (t->bad || odd || t->byte_index == 0) return FrameTextStep::rejected;
        t->len = t->byte_index;
        return FrameTextStep::accepted;
    }
    int v = digit_value(c);
    if (v < 0) {
        t->bad = true;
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

// In this file so that the compiler can run frame_text_step inline, a block at a time.
FrameTextStep frame_text_run(FrameText* t, const uint8_t* text, size_t n, size_t* used) {
    for (size_t i = 0; i < n; ++i) {
        FrameTextStep step = frame_text_step(t, text[i]);
        if (step != FrameTextStep::more) {
            *used = i + 1;
            return step;
        }
    }
    *used = n;
    return FrameTextStep::more;
}
