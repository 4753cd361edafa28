#include "batch/decode_file.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "batch/input.h"
#include "batch/records.h"
#include "parse/frame_text.h"

namespace {

constexpr size_t READ_BLOCK = 1 << 20;
constexpr uint8_t CTRL_Z = 26;  // DOS end of file: the console's reader stops there too
constexpr double CLOCK12_HZ = 12e6;

// The reader's state across blocks: the console reader's rules (carriage returns
// dropped, Ctrl-Z ends the file, every other byte through the frame parser) plus the
// line count.
struct Reader {
    FrameText text;
    uint64_t line = 1;
    uint64_t ended = 0;          // frames accepted or rejected so far
    uint64_t ended_at_line = 0;  // ... when the current line began
    bool line_text = false;      // the current line has a byte above space
    bool stopped = false;        // Ctrl-Z
    bool line_open = false;      // bytes since the last '\n'
};

struct FileDecoder {
    const BatchOptions* options;
    Sky* sky;
    Output* out;
    DecodeCounts* counts;
    SkyFrameResult result;
};

void take_frame(FileDecoder& d, const FrameText& t, uint64_t line) {
    if (t.len != MODES_SHORT_BYTES && t.len != MODES_LONG_BYTES) {
        ++d.counts->wrong_length;
        return;
    }
    // The 12 MHz counter is seconds since the receiver started, not since 1970; it still
    // times the sky's limits.
    double time_s = t.has_time ? t.time_s : t.has_clock12 ? double(t.clock12) / CLOCK12_HZ : -1;
    sky_feed(d.sky, t.bytes, t.len, time_s, line, &d.result);
    if (!d.result.accepted || d.options->output != BatchOutput::messages) return;
    char* p = output_room(d.out);
    output_commit(d.out, record_message(p, d.options->format, time_s, line, d.result));
}

// What a byte means to the reader before the parser sees it.
enum ByteClass : uint8_t { BYTE_TEXT, BYTE_BLANK, BYTE_NEWLINE, BYTE_CR, BYTE_END };

struct ByteClasses {
    uint8_t of[256];
    constexpr ByteClasses() : of() {
        for (int c = 0; c < 256; ++c) of[c] = c > ' ' ? BYTE_TEXT : BYTE_BLANK;
        of['\n'] = BYTE_NEWLINE;
        of['\r'] = BYTE_CR;
        of[CTRL_Z] = BYTE_END;
    }
};
constexpr ByteClasses byte_classes;

// The hot loop: every byte of a block through the parser, the reader's state in locals
// (the parser's own state is behind a pointer the compiler cannot see through).
uint64_t read_block(FileDecoder& d, Reader& r, const uint8_t* buf, size_t n) {
    DecodeCounts* c = d.counts;
    uint64_t frames_before = c->frames;
    uint64_t line = r.line, ended = r.ended, ended_at_line = r.ended_at_line;
    uint64_t noise = 0;
    bool line_text = r.line_text;
    size_t i = 0;
    for (; i < n; ++i) {
        uint8_t ch = buf[i];
        uint8_t k = byte_classes.of[ch];
        if (k == BYTE_TEXT) {
            line_text = true;
        } else if (k != BYTE_BLANK) {
            if (k == BYTE_CR) continue;
            if (k == BYTE_END) {
                r.stopped = true;
                break;
            }
            if (line_text && ended == ended_at_line) ++noise;
            line_text = false;
            ended_at_line = ended;
            ++line;
        }
        FrameTextStep step = frame_text_step(&r.text, ch);
        if (step == FrameTextStep::more) continue;
        ++ended;
        if (step == FrameTextStep::rejected) {
            ++c->rejected;
            continue;
        }
        ++c->frames;
        take_frame(d, r.text, line);
    }
    r.line = line;
    r.ended = ended;
    r.ended_at_line = ended_at_line;
    r.line_text = line_text;
    c->noise_lines += noise;
    if (i > 0) r.line_open = buf[i - 1] != '\n';
    return c->frames - frames_before;
}

void write_aircraft(FileDecoder& d) {
    std::vector<SkyAircraft> shown;
    sky_snapshot(d.sky, &shown);
    for (const SkyAircraft& a : shown) {
        char* p = output_room(d.out);
        output_commit(d.out, record_aircraft(p, d.options->format, a));
    }
}

}  // namespace

void decode_counts_add(DecodeCounts* a, const DecodeCounts& b) {
    a->files += b.files;
    a->files_failed += b.files_failed;
    a->bytes += b.bytes;
    a->lines += b.lines;
    a->frames += b.frames;
    a->rejected += b.rejected;
    a->noise_lines += b.noise_lines;
    a->wrong_length += b.wrong_length;
    SkyStats& s = a->sky;
    const SkyStats& t = b.sky;
    s.frames += t.frames;
    s.accepted += t.accepted;
    s.refused_parity += t.refused_parity;
    s.corrected += t.corrected;
    for (int i = 0; i < 32; ++i) {
        s.per_df[i] += t.per_df[i];
        s.per_tc[i] += t.per_tc[i];
    }
    s.positions += t.positions;
    s.positions_discarded += t.positions_discarded;
    s.aircraft_dropped += t.aircraft_dropped;
    s.aircraft_expired += t.aircraft_expired;
}

bool decode_file(const char* path, const BatchOptions& options, Output* out, Progress* progress,
                 bool draw_progress, DecodeCounts* counts, char* error, size_t error_cap) {
    *counts = DecodeCounts{};
    counts->files = 1;
    Input* in = input_open(path, error, error_cap);
    if (!in) {
        counts->files_failed = 1;
        return false;
    }
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(READ_BLOCK));
    Sky* sky = buf ? sky_create(options.sky) : nullptr;
    if (!sky) {
        std::free(buf);
        input_close(in);
        counts->files_failed = 1;
        std::snprintf(error, error_cap, "out of memory");
        return false;
    }
    FileDecoder d{&options, sky, out, counts, {}};
    Reader r;
    bool ok = true;
    uint64_t raw_seen = 0;
    while (!r.stopped) {
        long n = input_read(in, buf, READ_BLOCK, error, error_cap);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        size_t len = static_cast<size_t>(n);
        counts->bytes += len;
        uint64_t frames = read_block(d, r, buf, len);
        uint64_t raw = input_raw_done(in);
        progress->raw_done.fetch_add(raw - raw_seen, std::memory_order_relaxed);
        progress->frames.fetch_add(frames, std::memory_order_relaxed);
        raw_seen = raw;
        if (draw_progress) progress_draw(progress);
    }
    if (frame_text_in_frame(&r.text)) {  // cut short by the end
        ++counts->rejected;
        ++r.ended;
    }
    if (r.line_open && r.line_text && r.ended == r.ended_at_line) ++counts->noise_lines;
    counts->lines = r.line - 1 + (r.line_open ? 1 : 0);
    if (options.output == BatchOutput::aircraft) write_aircraft(d);
    counts->sky = sky_stats(sky);
    if (!ok) counts->files_failed = 1;
    sky_destroy(sky);
    std::free(buf);
    input_close(in);
    return ok;
}
