// sky_feed per frame beside decode_message on the same frames: a minute of the built-in
// receiver's traffic (a dozen aircraft, every kind of frame, 1 % damaged), the Toulouse
// recording with its times, and a sky of 4,000 aircraft (the index under load). Also
// modes_decode_fields alone, the part of sky_feed that is the fields' decoding.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame_reader.h"
#include "bench/quiet_stdout.h"
#include "decode/message.h"
#include "modes/fields.h"
#include "parse/frame_text.h"
#include "receiver/adsb_encoder.h"
#include "receiver/traffic_sim.h"
#include "sky/sky.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

struct TimedFrame {
    uint8_t bytes[FRAME_TEXT_MAX];
    uint8_t len;
    double time_s;
};

void take(const FrameText& t, double time_s, std::vector<TimedFrame>* out) {
    TimedFrame f{};
    std::memcpy(f.bytes, t.bytes, t.len);
    f.len = t.len;
    f.time_s = time_s;
    out->push_back(f);
}

// A minute of the demo around Paris, timed by the simulation.
const std::vector<TimedFrame>& demo_minute() {
    static std::vector<TimedFrame> frames;
    if (!frames.empty()) return frames;
    traffic_sim_start({48.60, 2.35, 1}, 0);
    FrameText t;
    uint8_t buf[4096];
    for (uint64_t now = 0; now <= 60000000; now += 10000) {
        size_t n;
        while ((n = traffic_sim_read(now, buf, sizeof buf)) > 0)
            for (size_t i = 0; i < n; ++i)
                if (frame_text_step(&t, buf[i]) == FrameTextStep::accepted)
                    take(t, now / 1e6, &frames);
    }
    return frames;
}

const std::vector<TimedFrame>& toulouse() {
    static std::vector<TimedFrame> frames;
    if (!frames.empty()) return frames;
    FILE* f = std::fopen(MODES_SOURCE_DIR "/tests/data/traffic-toulouse-2020-02-12-ts.txt", "r");
    if (!f) return frames;
    FrameText t;
    for (int c; (c = std::fgetc(f)) != EOF;)
        if (frame_text_step(&t, static_cast<uint8_t>(c)) == FrameTextStep::accepted)
            take(t, t.time_s, &frames);
    std::fclose(f);
    return frames;
}

// 4,000 aircraft in turn: an identification each, then their all-call replies.
const std::vector<TimedFrame>& crowd() {
    static std::vector<TimedFrame> frames;
    if (!frames.empty()) return frames;
    for (uint32_t i = 0; i < 4000; ++i) {
        AdsbFrame a = (i & 1) ? adsb_all_call_ic(5, 0x300000 + i * 37, 3)
                              : adsb_extended_squitter(5, 0x300000 + i * 37,
                                                       adsb_me_identification(4, 0, "CROWD"));
        TimedFrame f{};
        std::memcpy(f.bytes, a.bytes, a.len);
        f.len = a.len;
        f.time_s = i * 0.001;
        frames.push_back(f);
    }
    return frames;
}

// Frames in turn, again and again; each pass moves the clock on by its span so the
// times keep going forward as they would.
void feed_sky(benchmark::State& state, const std::vector<TimedFrame>& frames) {
    if (frames.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    SkyConfig c;
    c.have_receiver = true;
    c.receiver_lat = 48.60;
    c.receiver_lon = 2.35;
    c.max_range_nm = 0;  // the Toulouse recording lies 300 NM from Paris
    Sky* sky = sky_create(c);
    const double span = frames.back().time_s - frames.front().time_s + 1;
    double offset = 0;
    size_t i = 0;
    SkyFrameResult r;
    for (auto _ : state) {
        const TimedFrame& f = frames[i];
        benchmark::DoNotOptimize(sky_feed(sky, f.bytes, f.len, f.time_s + offset, 0, &r));
        if (++i == frames.size()) {
            i = 0;
            offset += span;
        }
    }
    state.SetItemsProcessed(state.iterations());
    SkyStats st = sky_stats(sky);
    state.counters["accepted%"] = 100.0 * st.accepted / st.frames;
    state.counters["aircraft"] = static_cast<double>(st.aircraft);
    sky_destroy(sky);
}

void feed_console(benchmark::State& state, const std::vector<TimedFrame>& frames) {
    if (frames.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    QuietStdout quiet;
    aircraft_table_op(TABLE_CLEAR, 0);
    size_t i = 0;
    for (auto _ : state) {
        const TimedFrame& f = frames[i];
        std::memcpy(frame, f.bytes, f.len);
        frame_len = f.len;
        decode_message();
        benchmark::DoNotOptimize(message_state.crc_ok);
        if (++i == frames.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void decode_fields(benchmark::State& state, const std::vector<TimedFrame>& frames) {
    size_t i = 0;
    ModesFields m;
    for (auto _ : state) {
        const TimedFrame& f = frames[i];
        benchmark::DoNotOptimize(modes_decode_fields(f.bytes, f.len, &m));
        if (++i == frames.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SkyFeedDemo(benchmark::State& s) {
    feed_sky(s, demo_minute());
}
void BM_DecodeMessageDemo(benchmark::State& s) {
    feed_console(s, demo_minute());
}
void BM_DecodeFieldsDemo(benchmark::State& s) {
    decode_fields(s, demo_minute());
}
void BM_SkyFeedToulouse(benchmark::State& s) {
    feed_sky(s, toulouse());
}
void BM_DecodeMessageToulouse(benchmark::State& s) {
    feed_console(s, toulouse());
}
void BM_SkyFeedCrowdOf4000(benchmark::State& s) {
    feed_sky(s, crowd());
}

}  // namespace

BENCHMARK(BM_SkyFeedDemo);
BENCHMARK(BM_DecodeMessageDemo);
BENCHMARK(BM_DecodeFieldsDemo);
BENCHMARK(BM_SkyFeedToulouse);
BENCHMARK(BM_DecodeMessageToulouse);
BENCHMARK(BM_SkyFeedCrowdOf4000);
