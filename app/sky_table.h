// The lines of live mode's table view: a status line, a header and one row per aircraft
// shown, most recently heard first, each cut to the terminal's width.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sky/sky.h"

struct SkyTableStatus {
    double frames_per_s;
    uint64_t aircraft;  // shown
    uint64_t positions;
    uint64_t corrected;
    uint32_t sentences_dropped;  // on COM2 (" phrase COM2 perdue")
    uint64_t positions_discarded;
    uint64_t aircraft_dropped;  // by the sky's limit
    uint32_t table_full;        // the console's table ("database pleine")
    // Comm-B replies read as no register: fitting none, or several (SkyStats).
    uint64_t commb_none, commb_ambiguous;
};

// now_s: the sky's clock, for the seconds since each aircraft was heard. At most rows
// lines; aircraft that do not fit are counted on the last one.
std::vector<std::string> sky_table_lines(const std::vector<SkyAircraft>& shown,
                                         const SkyTableStatus& status, double now_s, int rows,
                                         int cols);
