/*
 * Turns two shared counters into a status line redrawn in place. progress_start sets the baseline,
 * progress_draw can be called freely since it limits its own rate, and progress_clear acts only
 * after a draw.
 */
#include "batch/progress.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "batch/output.h"

double progress_clock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void progress_start(Progress* p, bool enabled, uint64_t raw_total) {
    p->enabled = enabled;
    p->raw_total = raw_total;
    p->raw_done = 0;
    p->frames = 0;
    p->start_s = progress_clock();
    p->drawn_s = 0;
    p->shown = false;
}

void progress_draw(Progress* p) {
    if (!p->enabled) return;
    double now = progress_clock();
    double elapsed = now - p->start_s;
    // The one-second wait also keeps elapsed well above zero for the division below.
    if (elapsed < 1.0 || now - p->drawn_s < 0.25) return;
    p->drawn_s = now;
    // Relaxed loads are enough: the counts are only displayed and order no other data.
    double mb = static_cast<double>(p->raw_done.load(std::memory_order_relaxed)) / 1e6;
    double fps = static_cast<double>(p->frames.load(std::memory_order_relaxed)) / elapsed;
    char line[160];
    int n;
    if (p->raw_total > 0)
        n = std::snprintf(line, sizeof line,
                          "\rmodes-decode: %.1f of %.1f MB, %.2f M frames/s\033[K", mb,
                          static_cast<double>(p->raw_total) / 1e6, fps / 1e6);
    else
        n = std::snprintf(line, sizeof line, "\rmodes-decode: %.1f MB, %.2f M frames/s\033[K", mb,
                          fps / 1e6);
    // snprintf returns the length it wanted, so a cut line is written as 159 bytes, without the
    // NUL.
    if (n > 0) write_all(2, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
    p->shown = true;
}

void progress_clear(Progress* p) {
    if (!p->shown) return;
    write_all(2, "\r\033[K", 4);
    p->shown = false;
}
