// modes-station's command line: its inputs (each `--input INPUT`, or INPUT alone), the
// sky's options (the sky's own parser: the same names and rules as the other
// programs), every feed of the console under the console's names, and the outbound
// pushes. Usage errors are one "modes-station: ..." line and a hint on standard error.
#pragma once
#include <string>
#include <vector>

#include "feeds/feeds.h"
#include "input/input.h"
#include "sky/sky.h"

struct StationOptions {
    std::vector<InputSource> inputs;  // in the order given
    SkyConfig sky;
    FeedsConfig feeds;
};

// 0: run with *options; 1: --help or --version printed, exit 0; 2: usage error, exit 2.
int station_options_parse(int argc, char** argv, StationOptions* options);
