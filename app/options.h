// The command line: endpoints and chips of the two ports, the built-in receiver, the
// sky and the view of live mode.
#pragma once
#include "machine/machine.h"
#include "sky/sky.h"

enum class LiveView { scroll, table };

// What options_parse read beside the machine's configuration (defaults before).
struct SkyOptions {
    SkyConfig sky;
    bool receiver_given = false;  // --receiver
    LiveView view = LiveView::scroll;
};
const SkyOptions& sky_options();

// 0: run with *config; 1: --help or --version printed, exit 0; 2: usage error printed
// on standard error, exit 2.
int options_parse(int argc, char** argv, MachineConfig* config);
