// The station beyond the console: the feeds and the map page, served from the sky, and
// the unattended run (--live) that a service manager starts.
#pragma once
#include "feeds/feeds.h"
#include "sky/sky.h"

struct StationOptions {
    FeedsConfig feeds;
    bool live = false;  // --live: live mode at once, until SIGTERM or SIGINT
};

StationOptions& station_options();
// Starts the feeds asked for (nothing when none is), wired to the console's sky (started
// first, with this configuration: the receiver's position comes from it). false: one
// line said on standard error, the program stops with status 2.
bool station_start(const SkyConfig& sky);
void station_stop();
// --live: live mode until SIGTERM or SIGINT with standard input unread; SIGHUP reopens
// File.log. Ends with one summary line on standard error; returns the exit status.
int station_run_live();
