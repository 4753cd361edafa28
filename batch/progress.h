// The progress line on standard error while inputs take more than a second: bytes of
// the files read so far (of their total when known) and frames per second. Decoding
// threads add to the counts; only the thread that runs the batch draws the line. Off
// when standard error is not a terminal.
#pragma once
#include <atomic>
#include <cstdint>

struct Progress {
    bool enabled = false;
    uint64_t raw_total = 0;  // bytes of the regular files among the inputs; 0: unknown
    std::atomic<uint64_t> raw_done{0};
    std::atomic<uint64_t> frames{0};
    double start_s = 0;
    double drawn_s = 0;  // when the line was last drawn; 0 before the first
    bool shown = false;
};

double progress_clock();  // monotonic seconds
void progress_start(Progress* p, bool enabled, uint64_t raw_total);
// Redraws the line when a second has passed since the start, at most 4 times a second.
void progress_draw(Progress* p);
// Erases the line, so a message or the statistics start on a clean line.
void progress_clear(Progress* p);
