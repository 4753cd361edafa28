/*
 * Keeps the run's one Sky behind an atomic pointer and feeds it frame by frame. sky_link_frame
 * dates each frame, publishes that date for sky_link_now, tells the clock listener, feeds the sky
 * and hands an accepted result to the frame listener. Start must come before the first frame,
 * since frames without a sky only refresh the two counters. The atomics serve readers on other
 * threads.
 */
#include "app/sky_link.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "report/sentence.h"
#include "runtime/console.h"
#include "table/aircraft_table.h"

namespace {

constexpr double CLOCK12_HZ = 12e6;
// The counter is 48 bits wide and wraps after about 271 days, so differences are masked too: from
// 2^48 - 1 to 5 is a step of 6.
constexpr uint64_t CLOCK12_MASK = (uint64_t{1} << 48) - 1;
constexpr uint64_t CLOCK12_LEAP = uint64_t{3600} * 12000000;  // an hour of ticks

std::atomic<Sky*> console_sky{nullptr};
std::atomic<SkyListener> listener{nullptr};
std::atomic<SkyClockListener> clock_listener{nullptr};
SkyClock frame_clock;  // main flow only
// Negative until the first frame is dated; sky_link_now then falls back to the host's clock.
std::atomic<double> last_frame_s{-1};
std::atomic<double> last_frame_host_s{-1};
std::atomic<bool> last_frame_recorded{false};  // its time was written with it
std::atomic<uint32_t> sentences_dropped_seen{0};
std::atomic<uint32_t> table_full_seen{0};

}  // namespace

SkyConfig sky_link_config(const SkyConfig& given, const char* com1_endpoint, double demo_lat,
                          double demo_lon) {
    SkyConfig c = given;
    if (!given.have_receiver && std::strcmp(com1_endpoint, "demo") == 0) {
        c.have_receiver = true;
        c.receiver_lat = demo_lat;
        c.receiver_lon = demo_lon;
        console_flush();
        std::fprintf(stderr,
                     "modes-console: receiver position %.4f,%.4f (the built-in receiver's "
                     "centre)\n",
                     c.receiver_lat, c.receiver_lon);
    }
    return c;
}

void sky_link_start(const SkyConfig& config) {
    // The new sky is in place before the old one is destroyed, so a later load cannot return the
    // old one. Pointers got earlier from sky_link_sky must no longer be in use.
    Sky* old = console_sky.exchange(sky_create(config));
    if (old) sky_destroy(old);
    // Makes the first counter value of the new run take a fresh base.
    frame_clock = SkyClock{};
}

void sky_link_stop() {
    listener.store(nullptr);
    clock_listener.store(nullptr);
    Sky* old = console_sky.exchange(nullptr);
    if (old) sky_destroy(old);
}

Sky* sky_link_sky() {
    return console_sky.load();
}

void sky_link_set_listener(SkyListener fn) {
    listener.store(fn);
}

void sky_link_set_clock_listener(SkyClockListener fn) {
    clock_listener.store(fn);
}

double sky_link_host_now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// With a base of 12,000,000 ticks taken at host time 1000 s, a frame at 18,000,000 ticks is dated
// 1000.5 s, whatever host_now_s says by then.
double sky_link_frame_time(SkyClock* clock, const FrameText& text, double host_now_s) {
    if (text.has_time) return text.time_s;
    if (!text.has_clock12) return host_now_s;
    uint64_t ticks = text.clock12 & CLOCK12_MASK;
    uint64_t step = (ticks - clock->last_clock12) & CLOCK12_MASK;
    // A step of more than half the counter's range is the clock going back.
    bool back = step > (CLOCK12_MASK >> 1);
    if (!clock->based || back || step > CLOCK12_LEAP) {
        clock->based = true;
        clock->base_clock12 = ticks;
        clock->base_s = host_now_s;
    }
    clock->last_clock12 = ticks;
    return clock->base_s +
           static_cast<double>((ticks - clock->base_clock12) & CLOCK12_MASK) / CLOCK12_HZ;
}

// A frame dated 500 s that came at host time 1000 s makes this 503 s when the host reads 1003 s.
double sky_link_now() {
    double host = sky_link_host_now();
    double frame_s = last_frame_s.load();
    double frame_host = last_frame_host_s.load();
    if (frame_s < 0 || frame_host < 0) return host;
    if (last_frame_recorded.load()) return frame_s;
    return frame_s + (host - frame_host);
}

uint32_t sky_link_sentences_dropped() {
    return sentences_dropped_seen.load();
}

uint32_t sky_link_table_full() {
    return table_full_seen.load();
}

void sky_link_frame(const uint8_t* bytes, int len, const FrameText& clock) {
    // Copied on the feeding flow, and before the null test, so that other threads need not touch
    // the decoder's own counters.
    sentences_dropped_seen.store(sentences_dropped());
    table_full_seen.store(aircraft_table_full_count());
    Sky* sky = console_sky.load();
    if (sky == nullptr) return;
    double host = sky_link_host_now();
    double t = sky_link_frame_time(&frame_clock, clock, host);
    last_frame_recorded.store(clock.has_time);
    last_frame_s.store(t);
    last_frame_host_s.store(host);
    SkyClockListener moved = clock_listener.load();
    // Runs for refused frames too, as the sky has not judged the frame yet.
    if (moved) moved(t);
    SkyFrameResult r;
    if (!sky_feed(sky, bytes, len, t, 0, &r)) return;
    SkyListener fn = listener.load();
    if (fn) fn(r, clock.has_clock12, clock.clock12);
}
