// One sky fed on one thread while others read it, as the feeds do: every reader sees a
// consistent sky (ThreadSanitizer run).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "receiver/adsb_encoder.h"
#include "sky/sky.h"

namespace {

TEST(SkyThreads, snapshots_and_stats_run_beside_the_feed) {
    Sky* s = sky_create(SkyConfig{});
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<uint64_t> reads{0};
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            std::vector<SkyAircraft> shown;
            while (!done.load()) {
                sky_snapshot(s, &shown);
                for (const SkyAircraft& a : shown) EXPECT_GE(a.clean_frames, 2u);
                SkyStats st = sky_stats(s);
                EXPECT_LE(st.shown, st.aircraft);
                SkyAircraft a;
                sky_find(s, 0x400010, &a);
                sky_expire(s, 0);
                ++reads;
            }
        });
    }
    const int frames = 20000;
    for (int i = 0; i < frames; ++i) {
        AdsbFrame f = adsb_all_call(5, 0x400000 + static_cast<uint32_t>(i % 300));
        sky_feed(s, f.bytes, f.len, i * 0.001, 0, nullptr);
    }
    // Each reader has had its turn before they stop (a loaded machine may not have run
    // them during the feed at all); the bound only keeps a broken sky from hanging here.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reads.load() < 2 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    done.store(true);
    for (auto& t : readers) t.join();
    SkyStats st = sky_stats(s);
    EXPECT_EQ(st.frames, static_cast<uint64_t>(frames));
    EXPECT_EQ(st.aircraft, 300u);
    EXPECT_EQ(st.shown, 300u);
    EXPECT_GT(reads.load(), 0u);
    sky_destroy(s);
}

}  // namespace
