// The station's two frame parsers on arbitrary bytes. Beast: every call ends, frames are
// 7 or 14 bytes, the same frames and counts come whether the bytes arrive in one read
// or in two split anywhere, and the frames found, encoded again, parse back to the same
// frames with nothing skipped. Text frames: the same frames in one read or two.
#include <cstring>
#include <vector>

#include "input/beast.h"
#include "input/text_frames.h"

namespace {

struct Frames {
    std::vector<InputFrame> frames;
    bool operator==(const Frames& o) const {
        if (frames.size() != o.frames.size()) return false;
        for (size_t i = 0; i < frames.size(); ++i) {
            const InputFrame& a = frames[i];
            const InputFrame& b = o.frames[i];
            if (a.len != b.len || std::memcmp(a.bytes, b.bytes, a.len) != 0 ||
                a.clock12 != b.clock12 || a.signal != b.signal || a.has_time != b.has_time ||
                (a.has_time && a.time_s != b.time_s))
                return false;
        }
        return true;
    }
};

// Parses the reads in turn, a few frames at a time so a full output is met too.
template <typename Parser, typename Parse>
Frames parse_reads(Parser* p, Parse parse, const uint8_t* data, size_t size, size_t split) {
    Frames out;
    InputFrame buf[3];
    const size_t ends[2] = {split, size};
    size_t off = 0;
    for (size_t end : ends) {
        while (off < end) {
            size_t used = 0;
            size_t n = parse(p, data + off, end - off, buf, 3, &used);
            if (used == 0 && n == 0) __builtin_trap();  // no progress
            out.frames.insert(out.frames.end(), buf, buf + n);
            off += used;
        }
    }
    return out;
}

bool same_counts(const BeastCounts& a, const BeastCounts& b) {
    return a.frames == b.frames && a.modeac == b.modeac && a.other == b.other &&
           a.broken == b.broken && a.resyncs == b.resyncs && a.garbage_bytes == b.garbage_bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t split = size == 0 ? 0 : (data[0] | size_t{data[size - 1]} << 8) % (size + 1);

    BeastParser whole, parts;
    Frames a = parse_reads(&whole, beast_parse, data, size, size);
    Frames b = parse_reads(&parts, beast_parse, data, size, split);
    beast_finish(&whole);
    beast_finish(&parts);
    if (!(a == b) || !same_counts(whole.counts, parts.counts)) __builtin_trap();
    if (whole.counts.frames != a.frames.size()) __builtin_trap();
    std::vector<uint8_t> encoded;
    for (const InputFrame& f : a.frames) {
        if (f.len != 7 && f.len != 14) __builtin_trap();
        if (f.clock12 > INPUT_CLOCK12_MASK) __builtin_trap();
        uint8_t rec[BEAST_RECORD_MAX];
        size_t n = beast_encode(f.bytes, f.len, f.clock12, f.signal, rec);
        if (n == 0) __builtin_trap();
        encoded.insert(encoded.end(), rec, rec + n);
    }
    BeastParser again;
    Frames c = parse_reads(&again, beast_parse, encoded.data(), encoded.size(), encoded.size());
    beast_finish(&again);
    if (!(c == a) || again.counts.garbage_bytes != 0 || again.counts.broken != 0 ||
        again.counts.other != 0)
        __builtin_trap();

    TextFramesParser text_whole, text_parts;
    Frames t1 = parse_reads(&text_whole, text_frames_parse, data, size, size);
    Frames t2 = parse_reads(&text_parts, text_frames_parse, data, size, split);
    if (!(t1 == t2) || text_whole.rejected != text_parts.rejected) __builtin_trap();
    for (const InputFrame& f : t1.frames) {
        if (f.len == 0 || f.len > INPUT_FRAME_MAX) __builtin_trap();
    }
    return 0;
}
