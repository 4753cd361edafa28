// Where the batch decoder's time per frame goes: the frame parser over "*HEX;" lines (a
// character at a time, and a run at a time as the batch reader does), sky_feed, and the
// record's formatting, each over the built-in receiver's traffic
// (100,000 frames of its simulation, read once before timing).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "batch/output.h"
#include "batch/records.h"
#include "parse/frame_text.h"
#include "receiver/traffic_sim.h"
#include "sky/sky.h"

namespace {

constexpr size_t FRAMES = 100000;

const std::string& traffic_text() {
    // Built on the first call and kept, so every benchmark parses the same text. Callers fetch it
    // before their timed loop, which leaves the simulation out of the measurement.
    static const std::string text = [] {
        std::string s;
        traffic_sim_start(TrafficSimConfig{43.6, 1.4, 1}, 0);
        uint8_t buf[4096];
        size_t lines = 0;
        while (lines < FRAMES) {
            // Passing the simulation's own next due time moves it straight to that moment instead
            // of waiting in real time.
            size_t n = traffic_sim_read(traffic_sim_next_us(), buf, sizeof buf);
            // Progress is counted in newlines, and the whole chunk is appended, so the text can
            // end slightly past FRAMES lines.
            for (size_t i = 0; i < n; ++i) lines += buf[i] == '\n';
            s.append(reinterpret_cast<const char*>(buf), n);
        }
        return s;
    }();
    return text;
}

struct Parsed {
    uint8_t bytes[FRAME_TEXT_MAX];
    int len;
};

const std::vector<Parsed>& traffic_frames() {
    static const std::vector<Parsed> frames = [] {
        std::vector<Parsed> out;
        FrameText t;
        // One FrameText carries the parser's state from character to character. Its bytes are
        // copied out as soon as a frame is accepted, because the next frame reuses the same
        // object.
        for (char c : traffic_text())
            if (frame_text_step(&t, static_cast<uint8_t>(c)) == FrameTextStep::accepted) {
                Parsed p;
                std::copy(t.bytes, t.bytes + t.len, p.bytes);
                p.len = t.len;
                out.push_back(p);
            }
        return out;
    }();
    return frames;
}

void BM_FrameTextPerFrame(benchmark::State& state) {
    const std::string& text = traffic_text();
    // Accumulates over all iterations, so the reported rate is accepted frames per second, not
    // passes over the text.
    size_t frames = 0;
    for (auto _ : state) {
        FrameText t;
        for (char c : text)
            frames += frame_text_step(&t, static_cast<uint8_t>(c)) == FrameTextStep::accepted;
        benchmark::DoNotOptimize(t.bytes[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_FrameTextPerFrame);

// The batch reader's way: frame_text_scan over the whole text.
void BM_FrameTextScanPerFrame(benchmark::State& state) {
    const std::string& text = traffic_text();
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t frames = 0;
    for (auto _ : state) {
        FrameText t;
        size_t pos = 0;
        while (pos < text.size()) {
            FrameTextStep step;
            // The return value is the number of bytes consumed, and step tells how that stretch
            // ended. The loop relies on each call consuming at least one byte; a zero would keep
            // it at the same position.
            pos += frame_text_scan(&t, p + pos, text.size() - pos, &step);
            frames += step == FrameTextStep::accepted;
        }
        benchmark::DoNotOptimize(t.bytes[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_FrameTextScanPerFrame);

void BM_SkyFeedPerFrame(benchmark::State& state) {
    const std::vector<Parsed>& frames = traffic_frames();
    Sky* sky = sky_create(SkyConfig{});
    SkyFrameResult r;
    size_t fed = 0;
    for (auto _ : state) {
        // The sky outlives the iterations, so from the second pass on it has already seen these
        // frames. The counter keeps rising across passes instead of restarting with the frames,
        // and also serves as the item count.
        for (const Parsed& p : frames) sky_feed(sky, p.bytes, p.len, -1, ++fed, &r);
        benchmark::DoNotOptimize(r.accepted);
    }
    sky_destroy(sky);
    state.SetItemsProcessed(static_cast<int64_t>(fed));
}
BENCHMARK(BM_SkyFeedPerFrame);

// Decoding happens before the timed loop and only accepted results are kept, so the loop measures
// record formatting alone.
void record_bench(benchmark::State& state, BatchFormat format) {
    const std::vector<Parsed>& frames = traffic_frames();
    std::vector<SkyFrameResult> results;
    Sky* sky = sky_create(SkyConfig{});
    for (const Parsed& p : frames) {
        SkyFrameResult r;
        sky_feed(sky, p.bytes, p.len, -1, 0, &r);
        if (r.accepted) results.push_back(r);
    }
    sky_destroy(sky);
    // One buffer serves every record, each overwriting the last; the returned end pointer minus
    // the start gives the record's length.
    std::vector<char> buf(OUTPUT_RECORD_MAX);
    size_t written = 0, bytes = 0;
    // A fixed receive time for all records: whole seconds plus 123456 with six digits, that is
    // 1700000000.123456. The digit count is separate because an integer cannot show leading zeros.
    FrameText clock;
    clock.has_time = true;
    clock.time_whole = 1700000000;
    clock.time_fraction = 123456;
    clock.time_fraction_digits = 6;
    for (auto _ : state) {
        for (const SkyFrameResult& r : results) {
            char* end = record_message(buf.data(), format, clock, ++written, r);
            bytes += static_cast<size_t>(end - buf.data());
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(written));
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_RecordCsvPerMessage(benchmark::State& state) {
    record_bench(state, BatchFormat::csv);
}
BENCHMARK(BM_RecordCsvPerMessage);

void BM_RecordJsonPerMessage(benchmark::State& state) {
    record_bench(state, BatchFormat::jsonl);
}
BENCHMARK(BM_RecordJsonPerMessage);

}  // namespace
