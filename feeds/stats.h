// The program's statistics, taken once a second by the network thread from the sky's
// counters, the feeds' and each thread's processor clock, in two documents:
// - stats.json in the layout of dump1090-mutability's: windows "latest" (since the last
//   whole minute), "last1min", "last5min", "last15min" (the last whole minutes, fewer
//   in the first quarter of an hour) and "total" (since the start, up to now), each with
//   "start" and "end" (unix seconds), "messages", "remote" (every frame comes
//   demodulated from a receiver: "modes" fed, "bad" parity or format, "unknown_icao",
//   "accepted" [clean, repaired one bit] with one entry without repair), "cpr", "tracks"
//   and "cpu" (milliseconds by part of the program). Rolling windows are differences of
//   whole-minute samples, 16 of them kept: bounded memory however long the run.
// - the same counters, since the start, in the Prometheus text exposition format
//   (/metrics, names under modes_).
#pragma once
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "feeds/feeds.h"
#include "sky/sky.h"

// The parts of a program whose processor time is counted, by the thread that runs each.
enum class StatsCpuPart : uint8_t { main, input, feeds, page };
constexpr size_t STATS_CPU_PARTS = 4;

// Every counter at one moment.
struct StatsSample {
    double time = 0;  // unix seconds
    SkyStats sky{};
    FeedsStats feeds{};
    uint64_t modeac = 0;                   // Mode A/C records a receiver sent (skipped)
    double cpu_s[STATS_CPU_PARTS] = {};    // processor seconds by StatsCpuPart
    bool cpu_known[STATS_CPU_PARTS] = {};  // the program has that part
};

constexpr size_t STATS_MINUTES_KEPT = 16;  // last15min needs 16 minute marks

struct StatsWindows {
    bool started = false;
    StatsSample start;                      // the first sample
    StatsSample marks[STATS_MINUTES_KEPT];  // a ring of samples at whole minutes
    size_t marks_count = 0, marks_next = 0;
};

// Takes a sample (the first starts the windows; one a minute is kept as a mark).
void stats_windows_add(StatsWindows* w, const StatsSample& now);
// When the next mark is due (unix seconds; 0 before the first sample).
double stats_windows_next(const StatsWindows& w);
// stats.json for the windows as of now; fix: frames are repaired (a second "accepted").
std::string stats_json(const StatsWindows& w, const StatsSample& now, bool fix);
// The Prometheus text of the counters at now; start_time: when the program began.
std::string stats_metrics(const StatsSample& now, double start_time, const char* version);

// The threads' processor clocks: a program names the thread of each part it has (from
// any thread, any time); before that thread ends, stats_cpu_end keeps what it used.
void stats_cpu_part(StatsCpuPart part, clockid_t clock);
void stats_cpu_part_self(StatsCpuPart part);  // the calling thread's
void stats_cpu_end(StatsCpuPart part);
// Reads every part's clock into the sample.
void stats_cpu_read(StatsSample* s);
