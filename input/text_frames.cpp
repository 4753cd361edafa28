/*
 * Parser state stays in p between calls, so a frame may begin in one chunk and end in a later one.
 * When out fills first, *used falls short of n and the caller passes the remaining bytes again.
 */
#include "input/text_frames.h"

#include <cstring>

size_t text_frames_parse(TextFramesParser* p, const uint8_t* data, size_t n, InputFrame* out,
                         size_t max, size_t* used) {
    size_t written = 0;
    size_t i = 0;
    while (i < n && written < max) {
        size_t took = 0;
        FrameTextStep r = frame_text_run(&p->text, data + i, n - i, &took);
        i += took;
        if (r == FrameTextStep::rejected) {
            ++p->rejected;
        } else if (r == FrameTextStep::accepted) {
            InputFrame* f = out + written++;
            std::memcpy(f->bytes, p->text.bytes, p->text.len);
            f->len = p->text.len;
            f->signal = 0;
            f->clock12 = p->text.has_clock12 ? p->text.clock12 & INPUT_CLOCK12_MASK : 0;
            f->has_time = p->text.has_time;
            f->time_s = p->text.has_time ? p->text.time_s : 0;
            ++p->frames;
        }
    }
    *used = i;
    return written;
}

void text_frames_finish(TextFramesParser* p) {
    if (frame_text_in_frame(&p->text)) ++p->rejected;
    // Back to the initial state, so that later input cannot continue the frame cut off here.
    p->text = FrameText{};
}
