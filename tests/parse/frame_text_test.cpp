// The frame parser's timed forms: the '@' receiver clock and a recorder's time before
// the '*'. The console's own rules for "*HEX;" are checked through the readers in
// tests/app/frame_reader_test.cpp.
#include "parse/frame_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Got {
    std::string hex;  // the frame's bytes
    bool has_clock12;
    uint64_t clock12;
    bool has_time;
    double time_s;
    uint64_t time_whole, time_fraction;  // the time as written: 5.040 is 5, 40, 3
    uint8_t time_fraction_digits;
};

struct Parsed {
    std::vector<Got> frames;
    int rejected = 0;
};

// What an accepted frame says: its hex and the clock its text carried.
Got got_of(const FrameText& t) {
    Got g{"",       t.has_clock12, t.clock12,       t.has_time,
          t.time_s, t.time_whole,  t.time_fraction, t.time_fraction_digits};
    char two[3];
    for (int i = 0; i < t.len; ++i) {
        std::snprintf(two, sizeof two, "%02X", t.bytes[i]);
        g.hex += two;
    }
    return g;
}

Parsed parse(const std::string& text) {
    Parsed p;
    FrameText t;
    for (char ch : text) {
        FrameTextStep step = frame_text_step(&t, static_cast<uint8_t>(ch));
        if (step == FrameTextStep::rejected) ++p.rejected;
        if (step != FrameTextStep::accepted) continue;
        p.frames.push_back(got_of(t));
    }
    return p;
}

const char* const SHORT = "5D3981E46DC8EB";
const char* const LONG = "8D4840D6202CC371C32CE0576098";

TEST(FrameTextClock, at_sign_gives_the_clock_then_the_frame) {
    const struct {
        std::string text;  // input
        const char* hex;   // expected frame
        uint64_t clock12;  // expected clock
    } cases[] = {
        {std::string("@00000A1B2C3D") + SHORT + ";\n", SHORT, 0xA1B2C3Dull},
        {std::string("@123456789ABC") + LONG + ";\n", LONG, 0x123456789ABCull},
        {std::string("@ffffffffffff") + LONG + ";", LONG, 0xFFFFFFFFFFFFull},
        {std::string("@000000000000") + SHORT + ";", SHORT, 0},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.text);
        ASSERT_EQ(p.frames.size(), 1u) << c.text;
        EXPECT_EQ(p.frames[0].hex, c.hex) << c.text;
        EXPECT_TRUE(p.frames[0].has_clock12) << c.text;
        EXPECT_EQ(p.frames[0].clock12, c.clock12) << c.text;
        EXPECT_FALSE(p.frames[0].has_time) << c.text;
        EXPECT_EQ(p.rejected, 0) << c.text;
    }
}

TEST(FrameTextClock, a_short_or_bad_clock_rejects_the_frame) {
    const char* const cases[] = {
        "@0123;",              // five clock digits
        "@0123456789A;",       // eleven
        "@0123456789AB;",      // a clock and no frame
        "@0123456789AB5D3;",   // odd digit count
        "@01234G6789AB5D39;",  // not a hex digit in the clock
    };
    for (const char* text : cases) {
        Parsed p = parse(text);
        EXPECT_TRUE(p.frames.empty()) << text;
        EXPECT_EQ(p.rejected, 1) << text;
    }
}

TEST(FrameTextClock, at_sign_and_star_each_start_a_frame_wherever_they_come) {
    Parsed p = parse(std::string("*8D48@0000000000FF") + SHORT + ";*0102;@0000000000" + "*0304;");
    ASSERT_EQ(p.frames.size(), 3u);
    EXPECT_EQ(p.frames[0].hex, SHORT);
    EXPECT_TRUE(p.frames[0].has_clock12);
    EXPECT_EQ(p.frames[0].clock12, 0xFFu);
    EXPECT_EQ(p.frames[1].hex, "0102");
    EXPECT_FALSE(p.frames[1].has_clock12);
    EXPECT_EQ(p.frames[2].hex, "0304");
    EXPECT_FALSE(p.frames[2].has_clock12);
    EXPECT_EQ(p.rejected, 0);
}

TEST(FrameTextTime, a_recorders_line_gives_the_time) {
    const struct {
        const char* text;   // input
        double time_s;      // expected
        uint64_t whole;     // expected
        uint64_t fraction;  // expected, with its digit count
        uint8_t digits;
    } cases[] = {
        {"1753827785.8086092 *8DADA5265851E6616376C2EB4463;\n", 1753827785.8086092, 1753827785,
         8086092, 7},
        {"1581502020.000000 *20000CA8F70AA7;\n", 1581502020.0, 1581502020, 0, 6},
        {"1581502020 *20000CA8F70AA7;", 1581502020.0, 1581502020, 0, 0},
        {"1581502020.5\t \t*20000CA8F70AA7;", 1581502020.5, 1581502020, 5, 1},
        {"12. *0102;", 12.0, 12, 0, 0},
        {"0.025 *0102;", 0.025, 0, 25, 3},
        {"1.0000000000000000001 *0102;", 1.0, 1, 1, 19},
        {"18446744073709551609 *0102;", 18446744073709551609.0, 18446744073709551609u, 0, 0},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.text);
        ASSERT_EQ(p.frames.size(), 1u) << c.text;
        EXPECT_TRUE(p.frames[0].has_time) << c.text;
        EXPECT_NEAR(p.frames[0].time_s, c.time_s, 1e-6) << c.text;
        EXPECT_EQ(p.frames[0].time_whole, c.whole) << c.text;
        EXPECT_EQ(p.frames[0].time_fraction, c.fraction) << c.text;
        EXPECT_EQ(p.frames[0].time_fraction_digits, c.digits) << c.text;
        EXPECT_FALSE(p.frames[0].has_clock12) << c.text;
    }
}

TEST(FrameTextTime, a_time_counts_only_opening_its_line_with_blanks_to_the_star) {
    const char* const cases[] = {
        "x1581502020 *0102;",             // not at the start of the line
        "TP: 14 *0102;",                  // digits after other text
        "1581502020*0102;",               // no blank before the '*'
        "1581502020 x *0102;",            // something else between
        "15815.020.20 *0102;",            // two points
        "-1581502020 *0102;",             // a sign
        "123456789012345678901 *0102;",   // 21 digits: not a time
        "18446744073709551610 *0102;",    // more seconds than 64 bits hold
        "*0A0B; 1581502020 *0102;",       // after a frame on the same line
        " 1581502020 *0102;",             // a blank first
        "1581502020 @0000000000000102;",  // the clock form carries its own clock
    };
    for (const char* text : cases) {
        Parsed p = parse(text);
        ASSERT_FALSE(p.frames.empty()) << text;
        EXPECT_FALSE(p.frames.back().has_time) << text;
        EXPECT_EQ(p.frames.back().hex, "0102") << text;
    }
}

TEST(FrameTextTime, each_line_has_its_own_time) {
    Parsed p = parse("1.5 *0102;\n2.25 *0304;\r\n*0506;\n3 *0708;");
    ASSERT_EQ(p.frames.size(), 4u);
    EXPECT_TRUE(p.frames[0].has_time);
    EXPECT_EQ(p.frames[0].time_s, 1.5);
    EXPECT_TRUE(p.frames[1].has_time);
    EXPECT_EQ(p.frames[1].time_s, 2.25);
    EXPECT_FALSE(p.frames[2].has_time);
    EXPECT_TRUE(p.frames[3].has_time);
    EXPECT_EQ(p.frames[3].time_s, 3.0);
}

TEST(FrameTextTime, the_recorded_file_reads_with_every_time) {
    // The first lines of real-rs1090-short-flights-ts.txt (xoolive/rs1090, MIT).
    Parsed p = parse(
        "1753827785.8086092 *8DADA5265851E6616376C2EB4463;\n"
        "1753827785.8406525 *8DADA526EA2D086FC55C085E782E;\n"
        "1753827786.0808175 *8DADA52699149F28704029B6C425;\n"
        "1753827786.901941 *8DADA5265851E661A976B103F80C;\n");
    ASSERT_EQ(p.frames.size(), 4u);
    const double times[] = {1753827785.8086092, 1753827785.8406525, 1753827786.0808175,
                            1753827786.901941};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(p.frames[i].has_time) << i;
        EXPECT_NEAR(p.frames[i].time_s, times[i], 1e-6) << i;
        EXPECT_EQ(p.frames[i].hex.size(), 28u) << i;
    }
}

// frame_text_scan is the same parser over a run of characters: on any text, in runs of
// any length, it ends the same frames with the same contents, and stops after each
// frame and each line feed.
TEST(FrameTextScan, gives_what_frame_text_step_gives_character_by_character) {
    const std::string texts[] = {
        "1753827785.8086092 *8DADA5265851E6616376C2EB4463;\n*5D3981E46DC8EB;\n",
        "@0123456789AB8D4840D6202CC371C32CE0576098;@01*02E18CA8F1D2ED;noise\n\n",
        "*8D4840D6202CC3Z1C32CE0576098;*;*1;12.5\t*8D4840D6202CC371C32CE0576098;\n*8D48",
        "  17.25 *5D3981E46DC8EB; *5D3981E46DC8EB;\n9 x *5D3981E46DC8EB;",
    };
    for (const std::string& text : texts) {
        Parsed want = parse(text);
        for (size_t run : {size_t{1}, size_t{3}, size_t{7}, text.size()}) {
            Parsed got;
            FrameText t;
            const auto* p = reinterpret_cast<const uint8_t*>(text.data());
            size_t pos = 0;
            while (pos < text.size()) {
                size_t n = std::min(run, text.size() - pos);
                FrameTextStep step;
                size_t took = frame_text_scan(&t, p + pos, n, &step);
                ASSERT_GE(took, 1u);
                ASSERT_LE(took, n);
                uint8_t last = p[pos + took - 1];
                pos += took;
                // It stops only where it must: after a frame's end, a line feed, or at n.
                if (step == FrameTextStep::more)
                    EXPECT_TRUE(last == '\n' || took == n) << text;
                else
                    EXPECT_EQ(last, ';') << text;
                if (step == FrameTextStep::rejected) ++got.rejected;
                if (step != FrameTextStep::accepted) continue;
                got.frames.push_back(got_of(t));
            }
            ASSERT_EQ(got.frames.size(), want.frames.size()) << text << " run " << run;
            EXPECT_EQ(got.rejected, want.rejected) << text;
            for (size_t i = 0; i < want.frames.size(); ++i) {
                EXPECT_EQ(got.frames[i].hex, want.frames[i].hex) << text;
                EXPECT_EQ(got.frames[i].has_clock12, want.frames[i].has_clock12) << text;
                EXPECT_EQ(got.frames[i].clock12, want.frames[i].clock12) << text;
                EXPECT_EQ(got.frames[i].has_time, want.frames[i].has_time) << text;
                EXPECT_EQ(got.frames[i].time_s, want.frames[i].time_s) << text;
                EXPECT_EQ(got.frames[i].time_whole, want.frames[i].time_whole) << text;
                EXPECT_EQ(got.frames[i].time_fraction, want.frames[i].time_fraction) << text;
            }
        }
    }
}

}  // namespace

// The block readers take the common line whole; whatever the line, wherever the block
// ends, with the vector or the portable hex reading, they leave every member as the
// characters taken one by one would have.
TEST(FrameTextScan, whole_lines_leave_the_state_of_the_step_by_step_reading) {
    const std::string tail = "\n*5D3981E46DC8EB;\n                                  \n";
    const std::string lines[] = {
        "1700000000.400683 *8D4840D6202CC371C32CE0576098;",
        "*8D4840D6202CC371C32CE0576098;",
        "*5D3981E46DC8EB;",
        "12. \t *5d3981e46dc8eb;",
        "1.0000000000000000001 *8D4840D6202CC371C32CE0576098;",   // twenty digits
        "1.00000000000000000001 *8D4840D6202CC371C32CE0576098;",  // 21: no time
        "18446744073709551610 *5D3981E46DC8EB;",                  // beyond 64 bits
        "1700000000.4*8D4840D6202CC371C32CE0576098;",             // no blank
        "1700000000.4 x *5D3981E46DC8EB;",
        "*8D4840D6202CC371C32CE05760;",      // 26 digits
        "*8D4840D6202CC371C32CE0576098A;",   // 29
        "*8D4840D6202CC371C32CE0576098AB;",  // 30
        "*8D4840D6202CC371C32CE0576098ABCD;",
        "*8D4840D6202CC371G32CE0576098;",  // a bad digit
        "*5D3981E46DC8EB",                 // no ';'
        "@0123456789AB8D4840D6202CC371C32CE0576098;",
        "1.5 *5D3981E46DC8EB;*8D4840D6202CC371C32CE0576098;",
    };
    for (const std::string& line : lines) {
        // The blanks at the end leave room for the whole-line reading after every line.
        const std::string text = line + tail + line + "\r\n" + line + std::string(120, ' ');
        const auto* p = reinterpret_cast<const uint8_t*>(text.data());
        std::vector<std::pair<size_t, FrameText>> want;  // where each frame ended, and the state
        FrameText t;
        for (size_t i = 0; i < text.size(); ++i)
            if (frame_text_step(&t, p[i]) != FrameTextStep::more) want.push_back({i, t});
        for (bool portable : {false, true}) {
            frame_text_portable(portable);
            for (size_t run : {size_t{20}, size_t{100}, size_t{150}, text.size()}) {
                for (bool scan : {true, false}) {
                    FrameText got;
                    size_t pos = 0, next = 0;
                    while (pos < text.size()) {
                        size_t n = std::min(run, text.size() - pos);
                        FrameTextStep step;
                        size_t took;
                        if (scan)
                            took = frame_text_scan(&got, p + pos, n, &step);
                        else
                            step = frame_text_run(&got, p + pos, n, &took);
                        pos += took;
                        if (step == FrameTextStep::more) continue;
                        ASSERT_LT(next, want.size()) << line;
                        EXPECT_EQ(pos - 1, want[next].first) << line;
                        EXPECT_TRUE(frame_text_equal(got, want[next].second)) << line << " " << run;
                        ++next;
                    }
                    EXPECT_EQ(next, want.size()) << line;
                    EXPECT_TRUE(frame_text_equal(got, t)) << line;
                }
            }
        }
        frame_text_portable(false);
    }
}
