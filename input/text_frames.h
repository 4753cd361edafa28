// Text frames as the console reads them ("*HEX;", '@' + 12 clock digits + HEX + ';',
// "<seconds> *HEX;") through parse/'s parser, in the same shape as the Beast parser:
// bytes in, InputFrames out, state kept across calls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "input/frame.h"
#include "parse/frame_text.h"

struct TextFramesParser {
    FrameText text;
    uint64_t frames = 0;
    uint64_t rejected = 0;  // frames parse/ refused (bad digit, odd count, too long, ...)
};

// As beast_parse: frames into out until max; *used bytes taken. A frame's clock12 and
// its recorder's time (has_time, time_s) are those its text gave.
size_t text_frames_parse(TextFramesParser* p, const uint8_t* data, size_t n, InputFrame* out,
                         size_t max, size_t* used);

// The input has ended: a frame still open ('*' without ';') is counted as rejected.
void text_frames_finish(TextFramesParser* p);
