/*
 * Runs read_file_frame over small files and checks its result, the bytes in frame, the console
 * echo and the count of rejected frames. The caller opens a file with text_open into the global
 * input_file, calls the reader once per frame until it gives 0, then closes the file and clears
 * the pointer. A frame is an even number of hex digits between '*' and ';', at most 14 bytes. A
 * bad one is reported and skipped within the same call, so a call ends either on a good frame or
 * at the end of the input.
 */
#include "app/frame_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "state/files.h"
#include "support/frame_hex.h"
#include "support/run_binary.h"

namespace {

// What one call of read_file_frame gives: its result and frame/frame_len afterwards.
struct Call {
    // 1 when a frame was accepted, 0 when the input ended first.
    int result;
    const char* frame;  // hex of frame[0..frame_len)
};

// Before each case frame holds "EEEE", so a frame that is not accepted shows as EEEE.
struct ReaderCase {
    // Also the name of the case's input file, so it must be usable as one.
    const char* name;
    std::string file;         // input
    // The number of entries is the number of calls made. A case may stop before the end of its
    // file, and its echo then stops there too.
    std::vector<Call> calls;  // expected, in order
    const char* echo;         // expected console output of all the calls
    uint32_t rejected;        // expected frames rejected
};

// The echo shows how far each call read. An accepted frame ends its call at the ';', so the line
// end behind it appears only if another call follows. A rejection adds its own line end and the
// file's comes after it, hence "trame rejetee\n\n". Carriage returns are dropped even inside a
// frame: "*03\r04;" gives 0304.
const ReaderCase reader_cases[] = {
    {"56_and_112_bit_frames",
     "*0123456789ABCD;\n*8D4840D6202CC371C32CE0576098;\n",
     {{1, "0123456789ABCD"},
      {1, "8D4840D6202CC371C32CE0576098"},
      {0, "8D4840D6202CC371C32CE0576098"}},
     "*0123456789ABCD;\n*8D4840D6202CC371C32CE0576098;\n",
     0},
    {"back_to_back_frames_are_all_read",
     "*0102;*0304;*0506;\n",
     {{1, "0102"}, {1, "0304"}, {1, "0506"}, {0, "0506"}},
     "*0102;*0304;*0506;\n",
     0},
    {"file_ending_on_semicolon_still_gives_its_frame",
     "*5D3981E46DC8EB;",
     {{1, "5D3981E46DC8EB"}, {0, "5D3981E46DC8EB"}},
     "*5D3981E46DC8EB;",
     0},
    {"lower_case_digits_read_as_upper_case",
     "*ab;\n*8d4840d6202cc371c32ce0576098;\n",
     {{1, "AB"}, {1, "8D4840D6202CC371C32CE0576098"}},
     "*ab;\n*8d4840d6202cc371c32ce0576098;",
     0},
    {"odd_digit_count_is_rejected_and_the_next_frame_read",
     "*ABC;\n*0102;\n",
     {{1, "0102"}, {0, "0102"}},
     "*ABC; trame rejetee\n\n*0102;\n",
     1},
    {"rejected_frame_keeps_the_last_good_one",
     "*0102;\n*ABC;\n",
     {{1, "0102"}, {0, "0102"}},
     "*0102;\n*ABC; trame rejetee\n\n",
     1},
    {"star_inside_a_frame_starts_a_new_one",
     "*8D48*5D3981E46DC8EB;\n",
     {{1, "5D3981E46DC8EB"}},
     "*8D48*5D3981E46DC8EB;",
     0},
    {"fifteen_bytes_are_rejected",
     "*8D4840D6202CC371C32CE0576098AA;\n*0102;\n",
     {{1, "0102"}},
     "*8D4840D6202CC371C32CE0576098AA; trame rejetee\n\n*0102;",
     1},
    {"star_then_semicolon_is_rejected", "*;\n", {{0, "EEEE"}}, "*; trame rejetee\n\n", 1},
    {"non_hex_character_rejects_the_frame",
     "*01G2;*01 02;\n*0A0B;",
     {{1, "0A0B"}, {0, "0A0B"}},
     "*01G2; trame rejetee\n*01 02; trame rejetee\n\n*0A0B;",
     2},
    {"noise_between_frames_is_ignored",
     "garbage;;12\n#*0102;xyz 99\n*0304;",
     {{1, "0102"}, {1, "0304"}, {0, "0304"}},
     "garbage;;12\n#*0102;xyz 99\n*0304;",
     0},
    {"crlf_line_ends_read_as_lf",
     "*0102;\r\n*03\r04;\r\n",
     {{1, "0102"}, {1, "0304"}, {0, "0304"}},
     "*0102;\n*0304;\n",
     0},
    {"ctrl_z_ends_the_file", "*0102;\n\x1a*0304;\n", {{1, "0102"}, {0, "0102"}}, "*0102;\n", 0},
    {"frame_cut_by_the_end_of_file_is_silent",
     "*0102;\n*0304",
     {{1, "0102"}, {0, "0102"}},
     "*0102;\n*0304",
     0},
    {"frame_cut_by_ctrl_z_is_silent",
     "*03\x1a"
     "04;\n",
     {{0, "EEEE"}},
     "*03",
     0},
    {"empty_file", "", {{0, "EEEE"}}, "", 0},
};

TEST(FrameReader, reads_the_table_of_cases) {
    TempDir dir;
    for (const ReaderCase& c : reader_cases) {
        std::string path = dir.file(std::string(c.name) + ".txt");
        write_file(path, c.file);
        input_file = text_open(path.c_str(), "r");
        ASSERT_NE(input_file, nullptr) << c.name;
        frame[0] = frame[1] = 0xEE;
        frame_len = 2;
        // The counter runs on through the whole process, so each case compares its growth and not
        // its value.
        uint32_t rejected_before = frames_rejected();
        testing::internal::CaptureStdout();
        std::vector<std::string> got;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            int r = read_file_frame();
            // The frame is copied as text after each call, because the next accepted one
            // overwrites it.
            got.push_back(std::to_string(r) + " " + frame_hex());
        }
        std::fflush(stdout);
        std::string echo = testing::internal::GetCapturedStdout();
        text_close(input_file);
        input_file = nullptr;
        // The comparisons wait until the capture is over, since failure messages printed during it
        // would end up in echo.
        for (size_t i = 0; i < c.calls.size(); ++i) {
            std::string want = std::to_string(c.calls[i].result) + " " + c.calls[i].frame;
            EXPECT_EQ(got[i], want)
                << c.name << ": call " << i + 1 << " on " << testing::PrintToString(c.file);
        }
        EXPECT_EQ(echo, c.echo) << c.name;
        EXPECT_EQ(frames_rejected() - rejected_before, c.rejected) << c.name;
    }
}

// Only frame_len bytes belong to the current frame. After 14 bytes and then 7, bytes 0 to 6 are
// new and bytes 7 to 13, from 0x71 on, are still those of the first frame, so code that looks past
// frame_len sees old data.
TEST(FrameReader, shorter_frame_leaves_the_later_bytes_of_the_last_one) {
    TempDir dir;
    write_file(dir.file("f.txt"), "*8D4840D6202CC371C32CE0576098;\n*5D3981E46DC8EB;\n");
    input_file = text_open(dir.file("f.txt").c_str(), "r");
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_file_frame(), 1);
    EXPECT_EQ(read_file_frame(), 1);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    text_close(input_file);
    input_file = nullptr;
    EXPECT_EQ(frame_len, 7);
    const uint8_t want[FRAME_MAX] = {0x5D, 0x39, 0x81, 0xE4, 0x6D, 0xC8, 0xEB,
                                     0x71, 0xC3, 0x2C, 0xE0, 0x57, 0x60, 0x98};
    for (int i = 0; i < FRAME_MAX; ++i) EXPECT_EQ(frame[i], want[i]) << "byte " << i;
}

// A null input_file is a permitted state and reads like a file at its end.
TEST(FrameReader, no_input_file_reads_nothing) {
    input_file = nullptr;
    EXPECT_EQ(read_file_frame(), 0);
}

}  // namespace
