// The station beyond the console: the feeds and the map page, served from the sky, and
// the unattended run (--live) that a service manager starts.
#pragma once
#include "feeds/feeds.h"
#include "machine/machine.h"

struct StationOptions {
    FeedsConfig feeds;
    bool live = false;  // --live: live mode at once, until SIGTERM or SIGINT
};

StationOptions& station_options();
// Starts the feeds asked for (nothing when none is), wired to the sky's listener. false:
// one line said on standard error, the program stops with status 2.
bool station_start(const MachineConfig& machine);
void station_stop();
// --live: live mode until SIGTERM or SIGINT with standard input unread; SIGHUP reopens
// File.log. Ends with one summary line on standard error; returns the exit status.
int station_run_live();
