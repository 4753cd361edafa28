// The Beast parser against records written by hand from the format: 0x1A, type, 6-byte
// clock, signal, frame, every 0x1A inside doubled.
#include "input/beast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compared as a whole by the defaulted ==, which lets the tests compare vectors of frames
// directly.
struct Got {
    std::string hex;
    uint64_t clock12;
    int signal;
    bool operator==(const Got&) const = default;
};

// Found by GoogleTest when it prints a mismatch, which then shows the frame, clock and signal
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << g.hex << " @" << g.clock12 << " s" << g.signal;
}

// Parses the reads in turn with one parser, with room for only `room` frames a call.
std::vector<Got> parse_reads(BeastParser* p, const std::vector<Bytes>& reads, size_t room = 64) {
    std::vector<Got> got;
    std::vector<InputFrame> out(room);
    for (const Bytes& r : reads) {
        size_t off = 0;
        while (off < r.size()) {
            size_t used = 0;
            // A call may stop early with out full; used says how far it got, and the loop passes
            // the rest again. It relies on used being above 0 for input that is not empty, or it
            // would not end.
            size_t n = beast_parse(p, r.data() + off, r.size() - off, out.data(), room, &used);
            for (size_t i = 0; i < n; ++i) {
                got.push_back({bytes_hex(out[i].bytes, out[i].len), out[i].clock12, out[i].signal});
            }
            off += used;
        }
    }
    // Ends the stream, so that a record still incomplete is settled before the caller looks at the
    // counts.
    beast_finish(p);
    return got;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// 0x1A '3', clock 00 00 01 02 03 04, signal 0x80, a long frame with no 0x1A.
const Bytes LONG = cat({{0x1A, '3', 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x80},
                        hex_bytes("8D4840D6202CC371C32CE0576098")});
// The six clock bytes are read most significant first: 00 00 01 02 03 04 is 0x01020304.
const Got LONG_GOT = {"8D4840D6202CC371C32CE0576098", 0x01020304, 0x80};
// 0x1A '2', a clock of 0x1A1A...: each 0x1A doubled in clock, signal and frame.
const Bytes SHORT_ESCAPED = {0x1A, '2',  0x1A, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x1A, 0x1A,
                             0x1A, 0x5D, 0x1A, 0x1A, 0x40, 0xD6, 0x1A, 0x1A, 0x1A, 0x1A, 0x7F};
// The 22 bytes above are 16 once the six doubled 0x1A are single again: 2 of header, 6 of clock, 1
// of signal and 7 of frame.
const Got SHORT_ESCAPED_GOT = {"5D1A40D61A1A7F", 0x1A000000001AULL, 0x1A};
const Bytes MODEAC = {0x1A, '1', 0, 0, 0, 0, 0, 9, 0x30, 0x12, 0x34};
// Its 14 data bytes take 15 on the wire, the first being a doubled 0x1A. A skip that counted wire
// bytes would stop one short and leave a 0x55 behind as garbage.
const Bytes STATUS = cat({{0x1A, '4', 0, 0, 0, 0, 0, 1, 0, 0x1A, 0x1A}, Bytes(13, 0x55)});

struct Case {
    const char* name;
    Bytes in;                 // input
    std::vector<Got> frames;  // expected
    BeastCounts counts;       // expected (frames filled in from frames)
};

// In the garbage case, the 2 bytes before the first record and the 4 after it make 6 bytes in 2
// resyncs; the doubled 0x1A among them must not start a record. A record cut short counts as
// broken instead, and its bytes are not garbage.
TEST(Beast, reads_each_record_type_and_counts_what_it_skips) {
    const Case cases[] = {
        {"long frame", LONG, {LONG_GOT}, {}},
        {"0x1A doubled in clock, signal and frame", SHORT_ESCAPED, {SHORT_ESCAPED_GOT}, {}},
        {"Mode A/C skipped", cat({MODEAC, LONG}), {LONG_GOT}, {.modeac = 1}},
        {"status record skipped, its doubled 0x1A too",
         cat({STATUS, LONG}),
         {LONG_GOT},
         {.other = 1}},
        {"garbage before, between and inside",
         cat({{'x', 'y'}, LONG, {0x00, 0x1A, 0x1A, 0x33}, SHORT_ESCAPED}),
         {LONG_GOT, SHORT_ESCAPED_GOT},
         {.resyncs = 2, .garbage_bytes = 6}},
        {"lone 0x1A cuts a record short and starts the next",
         cat({Bytes(LONG.begin(), LONG.begin() + 12), LONG}),
         {LONG_GOT},
         {.broken = 1}},
        {"truncated record at the end",
         cat({LONG, Bytes(LONG.begin(), LONG.end() - 1)}),
         {LONG_GOT},
         {.broken = 1}},
        {"a lone 0x1A at the end is garbage",
         cat({LONG, {0x1A}}),
         {LONG_GOT},
         {.resyncs = 1, .garbage_bytes = 1}},
    };
    for (const Case& c : cases) {
        // New for each case, since the counts add up over a parser's life.
        BeastParser p;
        EXPECT_EQ(parse_reads(&p, {c.in}), c.frames) << c.name;
        EXPECT_EQ(p.counts.frames, c.frames.size()) << c.name;
        EXPECT_EQ(p.counts.modeac, c.counts.modeac) << c.name;
        EXPECT_EQ(p.counts.other, c.counts.other) << c.name;
        EXPECT_EQ(p.counts.broken, c.counts.broken) << c.name;
        EXPECT_EQ(p.counts.resyncs, c.counts.resyncs) << c.name;
        EXPECT_EQ(p.counts.garbage_bytes, c.counts.garbage_bytes) << c.name;
    }
}

TEST(Beast, any_split_into_two_reads_gives_the_same_frames) {
    const Bytes stream = cat({{0x42}, SHORT_ESCAPED, MODEAC, LONG, STATUS, SHORT_ESCAPED});
    const std::vector<Got> whole = {SHORT_ESCAPED_GOT, LONG_GOT, SHORT_ESCAPED_GOT};
    // The stream is 103 bytes, giving 104 splits, the two with an empty read included. Some fall
    // between the halves of a doubled 0x1A or just after a record's first byte, so the parser has
    // to carry that state from one read to the next.
    for (size_t at = 0; at <= stream.size(); ++at) {
        BeastParser p;
        std::vector<Bytes> reads = {Bytes(stream.begin(), stream.begin() + at),
                                    Bytes(stream.begin() + at, stream.end())};
        EXPECT_EQ(parse_reads(&p, reads), whole) << "split at " << at;
        // The single 0x42 in front. A split must not make a whole record look cut short or add
        // garbage.
        EXPECT_EQ(p.counts.garbage_bytes, 1u) << "split at " << at;
        EXPECT_EQ(p.counts.broken, 0u) << "split at " << at;
    }
}

TEST(Beast, a_full_output_stops_the_parser_where_it_can_go_on) {
    const Bytes stream = cat({LONG, LONG, LONG});
    BeastParser p;
    // With room for one frame a call, the three records need at least three calls; one consumed
    // without being returned would be missing here.
    EXPECT_EQ(parse_reads(&p, {stream}, 1), std::vector<Got>(3, LONG_GOT));
}

TEST(Beast, encoder_writes_the_records_written_by_hand) {
    uint8_t out[BEAST_RECORD_MAX];
    Bytes frame = hex_bytes("8D4840D6202CC371C32CE0576098");
    size_t n = beast_encode(frame.data(), 14, 0x01020304, 0x80, out);
    EXPECT_EQ(Bytes(out, out + n), LONG);
    frame = hex_bytes("5D1A40D61A1A7F");
    // The 0xFF lies above bit 47 and is dropped, leaving 0x1A000000001A, the clock of the record
    // written by hand.
    n = beast_encode(frame.data(), 7, 0xFF1A000000001AULL, 0x1A, out);  // clock: 48 bits kept
    EXPECT_EQ(Bytes(out, out + n), SHORT_ESCAPED);
    // A length that is neither 7 nor 14 writes no record and returns 0.
    EXPECT_EQ(beast_encode(frame.data(), 5, 0, 0, out), 0u);
}

}  // namespace
