/*
 * Checks the line write_raw_frame logs for the current frame, by pointing log_file at a temporary
 * file and reading it back.
 */
#include "report/raw_frame.h"

#include <gtest/gtest.h>

#include <cstring>

#include "state/files.h"
#include "state/frame.h"
#include "support/run_binary.h"

namespace {

std::string raw_line(const uint8_t* bytes, uint8_t len) {
    TempDir dir;
    std::string path = dir.file("File.log");
    log_file = text_open(path.c_str(), "w");
    std::memcpy(frame, bytes, len);
    frame_len = len;
    write_raw_frame();
    // Closing comes before reading, so that buffered text has reached the file; the global is then
    // cleared so that it does not keep a closed handle.
    text_close(log_file);
    log_file = nullptr;
    return read_file(path);
}

TEST(RawFrame, frame_of_14_bytes_is_star_28_upper_case_digits_semicolon_line_feed) {
    const uint8_t bytes[] = {0x8D, 0x48, 0x40, 0xD6, 0x20, 0x2C, 0xC3,
                             0x71, 0xC3, 0x2C, 0xE0, 0x57, 0x60, 0x98};
    EXPECT_EQ(raw_line(bytes, 14), "*8D4840D6202CC371C32CE0576098;\n");
}

TEST(RawFrame, leading_zero_nibbles_are_kept) {
    const uint8_t bytes[] = {0x00, 0x0A, 0x01};
    EXPECT_EQ(raw_line(bytes, 3), "*000A01;\n");
}

// The 0xAA in the source array must not show up: the length alone decides how many digits are
// written.
TEST(RawFrame, frame_len_0_writes_star_semicolon_line_feed) {
    const uint8_t none[1] = {0xAA};
    EXPECT_EQ(raw_line(none, 0), "*;\n");
}

}  // namespace
