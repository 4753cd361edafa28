// The frame parser's block readers against its one-character step on arbitrary text:
// frame_text_scan and frame_text_run, in runs of several lengths, with the vector and the
// portable hex reading, end the same frames at the same characters and leave the same
// state (every member) after each frame and at the end, as frame_text_step does.
#include <vector>

#include "parse/frame_text.h"

namespace {

struct Ended {
    size_t at;  // the character that ended it
    FrameTextStep step;
    FrameText state;
};

void check(const uint8_t* data, size_t size, const std::vector<Ended>& want, const FrameText& end,
           size_t run, bool scan) {
    FrameText t;
    size_t pos = 0, next = 0;
    while (pos < size) {
        size_t n = run < size - pos ? run : size - pos;
        FrameTextStep step;
        size_t took;
        if (scan) {
            took = frame_text_scan(&t, data + pos, n, &step);
        } else {
            step = frame_text_run(&t, data + pos, n, &took);
        }
        if (took == 0 || took > n) __builtin_trap();
        pos += took;
        if (step == FrameTextStep::more) continue;
        if (next >= want.size() || want[next].at != pos - 1 || want[next].step != step ||
            !frame_text_equal(want[next].state, t))
            __builtin_trap();
        ++next;
    }
    if (next != want.size() || !frame_text_equal(t, end)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Ended> want;
    FrameText t;
    for (size_t i = 0; i < size; ++i) {
        FrameTextStep step = frame_text_step(&t, data[i]);
        if (step != FrameTextStep::more) want.push_back({i, step, t});
    }
    for (bool portable : {false, true}) {
        frame_text_portable(portable);
        for (size_t run : {size_t{1}, size_t{33}, size_t{64}, size}) {
            if (run == 0) continue;
            check(data, size, want, t, run, true);
            check(data, size, want, t, run, false);
        }
    }
    frame_text_portable(false);
    return 0;
}
