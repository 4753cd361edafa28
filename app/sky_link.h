// The console's sky: one instance for the whole run, fed with every frame that replay
// and live mode decode, after the console's own decoder (which it never touches), timed
// by the frame's own clock when its text carried one, else by the host's clock on
// arrival. The feeds listen to it; the table view draws it.
#pragma once
#include <cstdint>

#include "parse/frame_text.h"
#include "sky/sky.h"

// The sky's configuration for a run, from the command line's (given): with the built-in
// receiver on COM1 ("demo") and no --receiver, the receiver is the demo's centre (said
// on standard error).
SkyConfig sky_link_config(const SkyConfig& given, const char* com1_endpoint, double demo_lat,
                          double demo_lon);

void sky_link_start(const SkyConfig& config);  // before the menu
void sky_link_stop();                          // after it
Sky* sky_link_sky();                           // the console's sky, or null before start

// Feeds one frame read by the readers (bytes/len as the console decoded them), timed
// from clock (the reader's state when it accepted the frame: frame_reader_text()).
void sky_link_frame(const uint8_t* bytes, int len, const FrameText& clock);

// Called on the main flow for every frame the sky accepted, with the frame's receiver
// clock when it had one. It must not block. nullptr: none.
using SkyListener = void (*)(const SkyFrameResult& r, bool has_clock12, uint64_t clock12);
void sky_link_set_listener(SkyListener fn);
// Called on the main flow with each frame's time before the sky takes it (the feeds'
// history, feeds_clock, whose snapshots so follow the frames' clock). nullptr: none.
using SkyClockListener = double (*)(double now_s);
void sky_link_set_clock_listener(SkyClockListener fn);

// Seconds since 1970 of a frame: a recorder's time as written; a 12 MHz clock counted
// from the first one seen, which takes the host's time then (and again whenever the
// clock steps back or leaps ahead more than an hour: another receiver, or a restart);
// else host_now_s.
struct SkyClock {
    bool based = false;
    uint64_t base_clock12 = 0, last_clock12 = 0;
    double base_s = 0;
};
double sky_link_frame_time(SkyClock* clock, const FrameText& text, double host_now_s);

// What the console counted (sentences dropped on COM2, "database pleine"), as of the
// last frame fed: readable from any thread.
uint32_t sky_link_sentences_dropped();
uint32_t sky_link_table_full();

double sky_link_host_now();  // the host's clock, seconds since 1970
// The sky's clock now, for readers on any thread: the newest frame's time plus the
// host time since it came (the host's clock before any frame), or that frame's time alone
// when it was written with it (a timed recording replayed). --ttl runs on this clock for
// the table view and the feeds alike.
double sky_link_now();
