// frame_text_run is frame_text_step a block at a time: it stops on the character that
// accepts or rejects a frame, and what it finds is what the steps find.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/frame_text.h"

namespace {

struct Found {
    FrameTextStep step;
    size_t end;  // offset after the character that ended the frame
    std::vector<uint8_t> bytes;
    bool operator==(const Found&) const = default;
};

std::vector<Found> by_steps(const std::string& text) {
    std::vector<Found> out;
    FrameText t;
    for (size_t i = 0; i < text.size(); ++i) {
        FrameTextStep s = frame_text_step(&t, static_cast<uint8_t>(text[i]));
        if (s == FrameTextStep::more) continue;
        std::vector<uint8_t> bytes;
        if (s == FrameTextStep::accepted) bytes.assign(t.bytes, t.bytes + t.len);
        out.push_back({s, i + 1, bytes});
    }
    return out;
}

// Fed in pieces of `piece` characters, as blocks of a file end anywhere.
std::vector<Found> by_runs(const std::string& text, size_t piece) {
    std::vector<Found> out;
    FrameText t;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t at = 0;
    while (at < text.size()) {
        size_t n = std::min(piece, text.size() - at);
        size_t used = 0;
        FrameTextStep s = frame_text_run(&t, p + at, n, &used);
        EXPECT_GE(used, 1u);
        EXPECT_LE(used, n);
        at += used;
        if (s == FrameTextStep::more) {
            EXPECT_EQ(used, n) << "more only once the block is used up";
            continue;
        }
        std::vector<uint8_t> bytes;
        if (s == FrameTextStep::accepted) bytes.assign(t.bytes, t.bytes + t.len);
        out.push_back({s, at, bytes});
    }
    return out;
}

TEST(FrameTextRun, finds_the_frames_and_rejections_the_steps_find_wherever_blocks_end) {
    const std::string text =
        "*8D4840D6202CC371C32CE0576098;\n"    // 112 bits
        "*5D40621D9B1F6C;\n"                  // 56 bits
        "noise *12G4; *;\n"                   // a bad digit, then an empty frame
        "*123;*ABCD*0011;\n"                  // odd count; a frame cut by a new '*'
        "*000102030405060708090A0B0C0D0E;\n"  // fifteen bytes
        "tail *AB";                           // unfinished at the end
    std::vector<Found> expected = by_steps(text);
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(expected[0].step, FrameTextStep::accepted);
    EXPECT_EQ(expected[0].bytes.size(), 14u);
    for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(31), text.size()}) {
        EXPECT_EQ(by_runs(text, piece), expected) << "blocks of " << piece;
    }
}

TEST(FrameTextRun, an_empty_block_takes_nothing) {
    FrameText t;
    size_t used = 99;
    EXPECT_EQ(frame_text_run(&t, nullptr, 0, &used), FrameTextStep::more);
    EXPECT_EQ(used, 0u);
}

}  // namespace
