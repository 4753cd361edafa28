// sky_feed per frame beside decode_message on the same frames: a minute of the built-in
// receiver's traffic (a dozen aircraft, every kind of frame, 1 % damaged), the Toulouse
// recording with its times, and a sky of 4,000 aircraft (the index under load). Also
// modes_decode_fields alone, the part of sky_feed that is the fields' decoding.
// Then the station's path: sky_feed_block a block at a time, and the hand-over to the
// feeds (feeds_offer per frame against feeds_offer_block), with every feed open.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_reader.h"
#include "bench/quiet_stdout.h"
#include "decode/message.h"
#include "feeds/feeds.h"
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

// Blocks of state.range(0) frames, as an input thread hands over what one read parsed
// (64 KiB of Beast records is about 2,900 frames), whole or in parts.
constexpr size_t BLOCK_MAX = 4096;

// The frames as blocks of SkyInputFrame, timed on, again and again.
struct BlockSource {
    const std::vector<TimedFrame>& frames;
    std::vector<SkyInputFrame> block;
    double span, offset = 0;
    size_t i = 0;
    BlockSource(const std::vector<TimedFrame>& f, size_t n)
        : frames(f), block(n), span(f.back().time_s - f.front().time_s + 1) {}
    void next() {
        for (SkyInputFrame& in : block) {
            const TimedFrame& f = frames[i];
            std::memcpy(in.bytes, f.bytes, f.len);
            in.len = f.len;
            in.signal = 0x60;
            in.clock12 = 0;
            in.time_s = f.time_s + offset;
            in.line = 0;
            if (++i == frames.size()) {
                i = 0;
                offset += span;
            }
        }
    }
};

Sky* bench_sky() {
    SkyConfig c;
    c.have_receiver = true;
    c.receiver_lat = 48.60;
    c.receiver_lon = 2.35;
    c.max_range_nm = 0;
    return sky_create(c);
}

using BenchClock = std::chrono::steady_clock;

double seconds_since(BenchClock::time_point t0) {
    return std::chrono::duration<double>(BenchClock::now() - t0).count();
}

// The processor time of every thread of the process (the network thread's with the
// caller's), seconds.
double process_cpu_s() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Manual time: only the sky's or the hand-over's part, not the making of the blocks.
void feed_sky_blocks(benchmark::State& state, const std::vector<TimedFrame>& frames) {
    if (frames.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    Sky* sky = bench_sky();
    const size_t block_size = static_cast<size_t>(state.range(0));
    BlockSource src(frames, block_size);
    std::vector<SkyFrameResult> results(block_size);
    for (auto _ : state) {
        src.next();
        auto t0 = BenchClock::now();
        benchmark::DoNotOptimize(sky_feed_block(sky, src.block.data(), block_size, results.data()));
        state.SetIterationTime(seconds_since(t0));
    }
    state.SetItemsProcessed(state.iterations() * block_size);
    sky_destroy(sky);
}

Sky* feeds_sky = nullptr;
void feeds_sky_snapshot(std::vector<SkyAircraft>* aircraft, uint64_t* messages) {
    sky_snapshot(feeds_sky, aircraft);
    *messages = sky_stats(feeds_sky).accepted;
}

// Every feed open (no clients: the network thread still makes every line and record),
// the JSON documents made each second; the queue as deep as a few blocks.
bool start_all_feeds(benchmark::State& state, Sky* sky) {
    FeedsConfig c;
    c.raw.enabled = c.sbs.enabled = c.beast.enabled = c.http.enabled = true;
    c.queue_frames = 4 * BLOCK_MAX;
    feeds_sky = sky;
    c.snapshot = feeds_sky_snapshot;
    if (!feeds_start(c)) {
        state.SkipWithError("feeds did not start");
        return false;
    }
    return true;
}

// Until the network thread has made the lines of every frame handed over: room in the
// queue for the next block.
void wait_served() {
    while (feeds_stats().raw_lines < feeds_stats().frames)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}

// The station's path, one block after the other: the sky and the hand-over timed
// (manual time), and the processor time of the whole process per frame, the network
// thread's serving included ("cpu_ns/frame": what one core must give a frame).
void station_path(benchmark::State& state, bool blocks) {
    const std::vector<TimedFrame>& frames = toulouse();
    Sky* sky = bench_sky();
    if (frames.empty() || !start_all_feeds(state, sky)) return;
    const size_t block_size = static_cast<size_t>(state.range(0));
    BlockSource src(frames, block_size);
    std::vector<SkyFrameResult> results(block_size);
    SkyFrameResult r;
    double cpu0 = process_cpu_s();
    for (auto _ : state) {
        src.next();
        auto t0 = BenchClock::now();
        if (blocks) {
            sky_feed_block(sky, src.block.data(), block_size, results.data());
            feeds_offer_block(src.block.data(), results.data(), block_size);
        } else {
            for (const SkyInputFrame& in : src.block)
                if (sky_feed(sky, in.bytes, in.len, in.time_s, 0, &r))
                    feeds_offer(r, in.clock12 != 0, in.clock12, in.signal);
        }
        state.SetIterationTime(seconds_since(t0));
        wait_served();
    }
    double frames_fed = static_cast<double>(state.iterations() * block_size);
    state.SetItemsProcessed(state.iterations() * block_size);
    state.counters["cpu_ns/frame"] = (process_cpu_s() - cpu0) * 1e9 / frames_fed;
    FeedsStats st = feeds_stats();
    state.counters["queued%"] =
        st.frames + st.queue_dropped == 0 ? 0 : 100.0 * st.frames / (st.frames + st.queue_dropped);
    feeds_stop();
    sky_destroy(sky);
}

// The console's way: sky_feed and feeds_offer, frame by frame.
void BM_StationPathFrames(benchmark::State& state) {
    station_path(state, false);
}
// The station's way: sky_feed_block and feeds_offer_block.
void BM_StationPathBlocks(benchmark::State& state) {
    station_path(state, true);
}

void BM_SkyFeedBlocksDemo(benchmark::State& s) {
    feed_sky_blocks(s, demo_minute());
}
void BM_SkyFeedBlocksToulouse(benchmark::State& s) {
    feed_sky_blocks(s, toulouse());
}
void BM_SkyFeedBlocksCrowdOf4000(benchmark::State& s) {
    feed_sky_blocks(s, crowd());
}

}  // namespace

BENCHMARK(BM_SkyFeedDemo);
BENCHMARK(BM_DecodeMessageDemo);
BENCHMARK(BM_DecodeFieldsDemo);
BENCHMARK(BM_SkyFeedToulouse);
BENCHMARK(BM_DecodeMessageToulouse);
BENCHMARK(BM_SkyFeedCrowdOf4000);
BENCHMARK(BM_SkyFeedBlocksDemo)->Arg(256)->Arg(2048)->UseManualTime();
BENCHMARK(BM_SkyFeedBlocksToulouse)->Arg(256)->Arg(2048)->UseManualTime();
BENCHMARK(BM_SkyFeedBlocksCrowdOf4000)->Arg(256)->Arg(2048)->UseManualTime();
BENCHMARK(BM_StationPathFrames)->Arg(256)->Arg(2048)->UseManualTime();
BENCHMARK(BM_StationPathBlocks)->Arg(256)->Arg(2048)->UseManualTime();
