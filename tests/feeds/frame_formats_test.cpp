#include "feeds/frame_formats.h"

#include <gtest/gtest.h>

#include <string>

#include "support/beast_reader.h"
#include "support/hex_bytes.h"

namespace {

struct RawCase {
    const char* hex;   // input: the frame
    bool has_clock;    // input
    uint64_t clock;    // input
    const char* line;  // expected
};

TEST(RawLine, frames_with_and_without_a_clock_are_the_exchanged_text) {
    const RawCase cases[] = {
        {"8D4840D6202CC371C32CE0576098", false, 0, "*8D4840D6202CC371C32CE0576098;\n"},
        {"5D4840D6F8740F", false, 0, "*5D4840D6F8740F;\n"},
        // 12 clock digits, zero-padded, then the frame.
        {"5D4840D6F8740F", true, 0x1234, "@0000000012345D4840D6F8740F;\n"},
        // Only the counter's 48 bits are written.
        {"8D4840D6202CC371C32CE0576098", true, 0xFFFFABCDEF012345ull,
         "@ABCDEF0123458D4840D6202CC371C32CE0576098;\n"},
    };
    for (const RawCase& c : cases) {
        std::vector<uint8_t> b = hex_bytes(c.hex);
        char out[RAW_LINE_MAX];
        size_t n = raw_line(b.data(), static_cast<int>(b.size()), c.has_clock, c.clock, out);
        EXPECT_EQ(std::string(out, n), c.line) << c.hex;
    }
}

struct BeastCase {
    const char* hex;         // input: the frame
    bool has_clock;          // input
    uint64_t clock;          // input
    const char* record_hex;  // expected bytes
};

TEST(BeastRecord, layout_is_escape_type_clock_signal_frame_with_escapes_doubled) {
    const BeastCase cases[] = {
        // 1A '2' (0x32), six clock bytes 0, signal 80, the 7 bytes.
        {"5D4840D6F8740F", false, 0, "1A32000000000000805D4840D6F8740F"},
        // '3' (0x33) and a clock: 0x0102030405 12 MHz ticks.
        {"8D4840D6202CC371C32CE0576098", true, 0x0102030405ull,
         "1A33000102030405808D4840D6202CC371C32CE0576098"},
        // Every 0x1A in the clock and the frame is doubled; the leading one is not.
        {"8D1A40D6202CC371C32CE057601A", true, 0x1A00001A0000ull,
         "1A331A1A00001A1A0000808D1A1A40D6202CC371C32CE057601A1A"},
    };
    for (const BeastCase& c : cases) {
        std::vector<uint8_t> b = hex_bytes(c.hex);
        uint8_t out[BEAST_RECORD_MAX];
        size_t n = beast_record(b.data(), static_cast<int>(b.size()), c.has_clock, c.clock, out);
        EXPECT_EQ(bytes_hex(out, n), c.record_hex) << c.hex;
    }
}

TEST(BeastRecord, a_given_signal_byte_is_sent_and_a_signal_1a_doubled) {
    const struct {
        uint8_t signal;          // input
        const char* record_hex;  // expected
    } cases[] = {
        {0, "1A3200000000000D805D4840D6F8740F"},  // not given: the fixed 0x80
        {0xC3, "1A3200000000000DC35D4840D6F8740F"},
        {0x1A, "1A3200000000000D1A1A5D4840D6F8740F"},
    };
    std::vector<uint8_t> b = hex_bytes("5D4840D6F8740F");
    for (const auto& c : cases) {
        uint8_t out[BEAST_RECORD_MAX];
        size_t n = beast_record(b.data(), 7, true, 0x0D, out, c.signal);
        EXPECT_EQ(bytes_hex(out, n), c.record_hex) << int(c.signal);
    }
}

TEST(BeastRecord, a_length_other_than_7_or_14_gives_no_record) {
    uint8_t b[14] = {};
    uint8_t out[BEAST_RECORD_MAX];
    EXPECT_EQ(beast_record(b, 5, false, 0, out), 0u);
    EXPECT_EQ(beast_record(b, 0, false, 0, out), 0u);
}

// Many frames, every one with 0x1A bytes somewhere, cut into pieces at every length:
// the independent reader gets back each frame, its clock and the fixed signal byte.
TEST(BeastRecord, round_trip_through_an_independent_reader_is_exact) {
    std::string stream;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint64_t> clocks;
    for (int i = 0; i < 300; ++i) {
        int len = i % 3 == 0 ? 7 : 14;
        std::vector<uint8_t> f(len);
        for (int k = 0; k < len; ++k)
            f[k] = static_cast<uint8_t>((i * 37 + k * 11) % 7 == 0 ? 0x1A : i * 13 + k * 7);
        uint64_t clock =
            (0x1A1A1A000000ull + static_cast<uint64_t>(i) * 0x1A0001ull) & 0xFFFFFFFFFFFFull;
        uint8_t rec[BEAST_RECORD_MAX];
        size_t n = beast_record(f.data(), len, true, clock, rec);
        stream.append(reinterpret_cast<char*>(rec), n);
        frames.push_back(f);
        clocks.push_back(clock);
    }
    for (size_t piece : {1u, 2u, 5u, 13u, 4096u}) {
        BeastReader reader;
        std::vector<BeastRecord> got;
        for (size_t at = 0; at < stream.size(); at += piece)
            beast_read(&reader, stream.substr(at, piece), &got);
        ASSERT_EQ(got.size(), frames.size()) << "piece " << piece;
        EXPECT_EQ(reader.bad, 0u);
        EXPECT_TRUE(reader.pending.empty());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, frames[i].size() == 7 ? '2' : '3');
            EXPECT_EQ(got[i].clock12, clocks[i]);
            EXPECT_EQ(got[i].signal, BEAST_SIGNAL);
            EXPECT_EQ(got[i].frame, frames[i]) << "record " << i;
        }
    }
}

}  // namespace
