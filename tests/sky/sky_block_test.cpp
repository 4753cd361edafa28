// The sky fed a block at a time: the same sky as frame by frame, and the level a
// receiver's signal bytes give an aircraft.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "parse/frame_text.h"
#include "receiver/adsb_encoder.h"
#include "sky/sky.h"

namespace {

constexpr uint32_t PLANE = 0x4840D6;

// Feeds the file byte by byte to the frame parser, whose state lives in t across the loop, and
// collects a frame each time the parser accepts one. A file that cannot be opened gives an empty
// list, which the caller's size check turns into a failure.
std::vector<SkyInputFrame> corpus_frames(const char* name) {
    std::vector<SkyInputFrame> frames;
    std::string path = std::string(MODES_TEST_DATA "/data/") + name;
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return frames;
    FrameText t;
    uint64_t line = 1;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (frame_text_step(&t, static_cast<uint8_t>(c)) == FrameTextStep::accepted) {
            // Zeroing the frame leaves its signal byte at 0, which counts as no signal. That is
            // why no aircraft from this data may carry a level.
            SkyInputFrame in{};
            std::memcpy(in.bytes, t.bytes, t.len);
            in.len = t.len;
            in.time_s = t.has_time ? t.time_s : -1;
            in.line = line;
            frames.push_back(in);
        }
        // Counted after the parser step, so a frame accepted on the newline itself still gets the
        // number of its own line.
        if (c == '\n') ++line;
    }
    std::fclose(f);
    return frames;
}

// Values are compared exactly, without a tolerance: the same frames in the same order must give
// the same results however they are grouped.
void expect_same_aircraft(const SkyAircraft& a, const SkyAircraft& b) {
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.has, b.has);
    EXPECT_STREQ(a.callsign, b.callsign);
    EXPECT_EQ(a.squawk, b.squawk);
    EXPECT_EQ(a.alt_baro_ft, b.alt_baro_ft);
    EXPECT_EQ(a.gs_kt, b.gs_kt);
    EXPECT_EQ(a.track_deg, b.track_deg);
    EXPECT_EQ(a.lat, b.lat);
    EXPECT_EQ(a.lon, b.lon);
    EXPECT_EQ(a.messages, b.messages);
    EXPECT_EQ(a.first_seen, b.first_seen);
    EXPECT_EQ(a.last_seen, b.last_seen);
    EXPECT_EQ(a.first_line, b.first_line);
    EXPECT_EQ(a.last_line, b.last_line);
    EXPECT_EQ(a.clean_frames, b.clean_frames);
}

// The sky fed one frame at a time is the reference. Each block size then gets a new sky, and its
// per-frame verdicts, statistics and aircraft must all match the reference.
TEST(SkyBlock, blocks_of_any_size_give_the_sky_frame_by_frame_gives) {
    std::vector<SkyInputFrame> frames = corpus_frames("rs1090-short-flights-ts.txt");
    ASSERT_GT(frames.size(), 400u);
    Sky* one = sky_create(SkyConfig{});
    std::vector<bool> taken;
    for (const SkyInputFrame& in : frames)
        taken.push_back(sky_feed(one, in.bytes, in.len, in.time_s, in.line, nullptr));
    std::vector<SkyAircraft> want;
    sky_snapshot(one, &want);
    SkyStats want_stats = sky_stats(one);
    ASSERT_GE(want.size(), 2u);

    for (size_t block : {size_t{1}, size_t{7}, size_t{64}, frames.size()}) {
        Sky* s = sky_create(SkyConfig{});
        std::vector<SkyFrameResult> results(block);
        size_t accepted = 0;
        for (size_t at = 0; at < frames.size(); at += block) {
            // The last block may be short, and then only the first n results belong to it.
            size_t n = std::min(block, frames.size() - at);
            accepted += sky_feed_block(s, &frames[at], n, results.data());
            for (size_t i = 0; i < n; ++i)
                EXPECT_EQ(results[i].accepted, taken[at + i])
                    << "block " << block << " frame " << at + i;
        }
        std::vector<SkyAircraft> got;
        sky_snapshot(s, &got);
        SkyStats st = sky_stats(s);
        EXPECT_EQ(accepted, want_stats.accepted);
        EXPECT_EQ(st.frames, want_stats.frames);
        EXPECT_EQ(st.accepted, want_stats.accepted);
        EXPECT_EQ(st.refused_parity, want_stats.refused_parity);
        EXPECT_EQ(st.positions, want_stats.positions);
        // Must stop the test on a mismatch, because the loop below indexes want by the size of
        // got. It also relies on both snapshots listing the aircraft in the same order.
        ASSERT_EQ(got.size(), want.size()) << "block " << block;
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(block);
            expect_same_aircraft(got[i], want[i]);
            EXPECT_FALSE(got[i].has & SKY_HAS_SIGNAL);
        }
        sky_destroy(s);
    }
    sky_destroy(one);
}

// The signal byte travels beside the frame and not in its bytes, so the frames of one case differ
// only in signal and time and all belong to one aircraft.
SkyInputFrame ident_frame(uint8_t signal, double time_s) {
    AdsbFrame a = adsb_extended_squitter(5, PLANE, adsb_me_identification(4, 0, "KLM1023"));
    SkyInputFrame in{};
    std::memcpy(in.bytes, a.bytes, a.len);
    in.len = a.len;
    in.signal = signal;
    in.time_s = time_s;
    return in;
}

struct SignalCase {
    std::vector<uint8_t> signals;  // input: the frames' signal bytes, in order
    bool has_level;                // expected
    double dbfs;                   // expected, worked by hand: 10 log10(mean((b/255)^2))
};

TEST(SkyBlock, the_level_is_the_mean_power_of_the_last_eight_frames_with_a_signal) {
    const SignalCase cases[] = {
        // Full scale: power 1, 0 dBFS.
        {{255}, true, 0.0},
        // 128/255 = 0.50196, power 0.25197: -5.987 dBFS.
        {{128}, true, -5.987},
        // (1 + 0.25197) / 2 = 0.62598: -2.034 dBFS (a mean of powers, not of bytes).
        {{255, 128}, true, -2.034},
        // Frames without a signal are not in the mean.
        {{0, 255, 0, 128, 0}, true, -2.034},
        // The ninth frame pushes the first out: 26/255 = 0.10196, power 0.010396:
        // -19.831 dBFS.
        {{255, 26, 26, 26, 26, 26, 26, 26, 26}, true, -19.831},
        // Eight of 26 and one 255 still in: (7 x 0.010396 + 1) / 8 = 0.13410: -8.726.
        {{26, 255, 26, 26, 26, 26, 26, 26}, true, -8.726},
        // No frame gave a signal.
        {{0, 0}, false, 0},
    };
    // A new sky for each case keeps levels from an earlier case out of the eight-frame window.
    for (const SignalCase& c : cases) {
        Sky* s = sky_create(SkyConfig{});
        std::vector<SkyInputFrame> frames;
        for (size_t i = 0; i < c.signals.size(); ++i)
            frames.push_back(ident_frame(c.signals[i], 1.0 + i));
        std::vector<SkyFrameResult> results(frames.size());
        sky_feed_block(s, frames.data(), frames.size(), results.data());
        SkyAircraft a;
        ASSERT_TRUE(sky_find(s, PLANE, &a));
        EXPECT_EQ((a.has & SKY_HAS_SIGNAL) != 0, c.has_level)
            << ::testing::PrintToString(c.signals);
        // Without a level the flag is the whole answer, and signal_dbfs is not looked at.
        if (c.has_level) {
            // The expected values are rounded to three decimals, hence the tolerance. It still
            // tells the rules apart: averaging bytes for 255 and 128 would give 0.75098 squared,
            // about -2.487 instead of -2.034, and keeping nine frames in the long case would give
            // about -9.2 instead of -19.831.
            EXPECT_NEAR(a.signal_dbfs, c.dbfs, 0.0005) << ::testing::PrintToString(c.signals);
            // The result for the last frame of the block must already include that frame's own
            // signal, so it equals what a lookup finds afterwards.
            EXPECT_EQ(results.back().aircraft.signal_dbfs, a.signal_dbfs);
        }
        sky_destroy(s);
    }
}

}  // namespace
