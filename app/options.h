// The command line, into one configuration of the whole run: the emulated PC (endpoints
// and chips of the two ports, the built-in receiver), the sky (sky/sky_options.h), the
// feeds, and live mode's view and start.
#pragma once
#include "app/sky_view.h"
#include "feeds/feeds.h"
#include "machine/machine.h"
#include "sky/sky.h"

struct ConsoleOptions {
    MachineConfig machine;
    SkyConfig sky;      // have_receiver: --receiver was given
    FeedsConfig feeds;  // the addresses, --json and --map-tiles
    LiveView view = LiveView::scroll;
    bool live = false;  // --live: live mode at once, until SIGTERM or SIGINT
};

// Fills *options from its defaults. 0: run with it; 1: --help or --version printed,
// exit 0; 2: usage error printed on standard error, exit 2. Endpoints point into argv.
int options_parse(int argc, char** argv, ConsoleOptions* options);
