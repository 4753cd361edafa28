// The operator's menu and its run modes.
#pragma once
#include <cstdint>

#include "app/sky_view.h"

// Runs the menu until 200 (or end of input), live mode in the view given; returns the
// exit status, 0.
int menu_main(LiveView view);

// Live mode at once, for an unattended station (the console set unattended first): it
// ends on SIGTERM or SIGINT, and a SIGHUP between frames reopens File.log.
struct LiveCounts {
    uint64_t frames;     // read from COM1
    uint32_t com1_lost;  // bytes that found COM1's ring full
};
LiveCounts menu_live(LiveView view);
