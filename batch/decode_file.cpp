#include "batch/decode_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batch/input.h"
#include "batch/records.h"
#include "parse/frame_text.h"

namespace {

// Small enough to stay in the core's own cache, beside the sky and the output buffer,
// from the read that fills it to the parser: the parser then reads it there, not from the
// cache the cores share (--jobs) or memory.
constexpr size_t READ_BLOCK = 1 << 17;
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
    SkyStamp stamp{t.has_time, t.time_fraction_digits, t.time_whole, t.time_fraction};
    if (d.options->output != BatchOutput::messages) {  // the sky is all that is asked for
        sky_feed_stamped(d.sky, t.bytes, t.len, time_s, stamp, line, nullptr);
        return;
    }
    if (!sky_feed_stamped(d.sky, t.bytes, t.len, time_s, stamp, line, &d.result)) return;
    char* p = output_room(d.out);
    output_commit(d.out, record_message(p, d.options->format, t, line, d.result));
}

bool has_text(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] > ' ') return true;
    return false;
}

// Where the next carriage return or Ctrl-Z lies in [from, n), or n.
size_t next_special(const uint8_t* buf, size_t from, size_t n) {
    const void* cr = std::memchr(buf + from, '\r', n - from);
    size_t end = cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - buf) : n;
    const void* z = std::memchr(buf + from, CTRL_Z, end - from);
    return z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - buf) : end;
}

// The hot loop: the block through the parser a line (or a frame) at a time, between the
// bytes the reader takes out first (carriage returns, dropped; Ctrl-Z, the end).
uint64_t read_block(FileDecoder& d, Reader& r, const uint8_t* buf, size_t n) {
    DecodeCounts* c = d.counts;
    uint64_t frames_before = c->frames;
    size_t line_start = 0;  // in this block; the line may have begun in the one before
    size_t pos = 0;
    while (pos < n && !r.stopped) {
        size_t stop = next_special(buf, pos, n);
        while (pos < stop) {
            FrameTextStep step;
            pos += frame_text_scan(&r.text, buf + pos, stop - pos, &step);
            if (step != FrameTextStep::more) {
                ++r.ended;
                if (step == FrameTextStep::rejected) {
                    ++c->rejected;
                } else {
                    ++c->frames;
                    take_frame(d, r.text, r.line);
                }
            } else if (buf[pos - 1] == '\n') {
                // A line where no frame ended is noise when it holds any text.
                if (r.ended == r.ended_at_line &&
                    (r.line_text || has_text(buf + line_start, pos - line_start)))
                    ++c->noise_lines;
                r.line_text = false;
                r.ended_at_line = r.ended;
                ++r.line;
                line_start = pos;
            }
        }
        if (pos < n && buf[pos] == CTRL_Z) {
            r.stopped = true;
            n = pos;
        } else if (pos < n) {
            ++pos;  // a carriage return, dropped
        }
    }
    // The line still open at the end of the block: whether it has text so far.
    if (line_start < n && r.ended == r.ended_at_line)
        r.line_text = r.line_text || has_text(buf + line_start, n - line_start);
    if (n > 0) r.line_open = buf[n - 1] != '\n';
    return c->frames - frames_before;
}

// The read buffer and the sky, kept by each thread from one file to the next: many small
// files (and the fuzzer's inputs) would otherwise spend their time in allocating them.
struct Scratch {
    uint8_t* buf = nullptr;
    Sky* sky = nullptr;
    ~Scratch() {
        std::free(buf);
        if (sky) sky_destroy(sky);
    }
};
thread_local Scratch scratch;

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
    for (int i = 0; i < MODES_COMMB_MAX; ++i) s.commb_per_register[i] += t.commb_per_register[i];
    s.commb_none += t.commb_none;
    s.commb_ambiguous += t.commb_ambiguous;
}

bool decode_file(const char* path, const BatchOptions& options, Output* out, Progress* progress,
                 bool draw_progress, const BlockHook* hook, DecodeCounts* counts, char* error,
                 size_t error_cap) {
    *counts = DecodeCounts{};
    counts->files = 1;
    Input* in = input_open(path, error, error_cap);
    if (!in) {
        counts->files_failed = 1;
        return false;
    }
    SkyConfig sky_config = options.sky;
    sky_config.one_thread = true;  // a file's sky is its decoder's alone
    if (!scratch.buf) scratch.buf = static_cast<uint8_t*>(std::malloc(READ_BLOCK));
    if (scratch.sky)
        sky_clear(scratch.sky, sky_config);
    else if (scratch.buf)
        scratch.sky = sky_create(sky_config);
    uint8_t* buf = scratch.buf;
    Sky* sky = scratch.sky;
    if (!buf || !sky) {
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
        if (hook) {
            int64_t size = input_raw_size(in);
            hook->after_block(hook->owner, size >= 0 ? size - static_cast<int64_t>(raw) : -1);
        }
    }
    if (frame_text_in_frame(&r.text)) {  // cut short by the end
        ++counts->rejected;
        ++r.ended;
    }
    if (r.line_open && r.line_text && r.ended == r.ended_at_line) ++counts->noise_lines;
    counts->lines = r.line - 1 + (r.line_open ? 1 : 0);
    if (options.output == BatchOutput::aircraft) write_aircraft(d);
    counts->sky = sky_stats(sky);
    if (!ok) {
        counts->files_failed = 1;
        size_t used = std::strlen(error);
        std::snprintf(error + used, error_cap - used, "; the rows before it are written");
    }
    input_close(in);
    return ok;
}
