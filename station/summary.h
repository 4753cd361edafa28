// The station's end line: what every input read and how each frame went (decoded,
// refused, lost), the aircraft held, what each feed dropped, the reconnects. One line on
// standard error when the station ends; the counts come from the inputs, the sky and the
// feeds as they stood after the last frame was served.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct StationInputCount {
    std::string name;  // the input as given on the command line
    uint64_t bytes = 0, frames = 0;
    uint64_t lost = 0;        // frames dropped for lack of room
    uint64_t garbage = 0;     // bytes skipped between frames (resynchronising)
    uint64_t reconnects = 0;  // connections or opens after the first
};

struct StationFeedCount {
    std::string name;  // "raw feed", "push beast:HOST:PORT", ...
    uint64_t frames_dropped = 0;
    uint64_t clients_dropped = 0;
    uint64_t bytes_missed = 0;
};

struct StationSummary {
    std::vector<StationInputCount> inputs;
    uint64_t decoded = 0;  // frames the sky took
    uint64_t refused_parity = 0, refused_unknown = 0, refused_format = 0;
    uint64_t aircraft = 0;  // shown at the end
    std::vector<StationFeedCount> feeds;
};

// "modes-station: ended: ..." without the line feed.
std::string station_summary_line(const StationSummary& s);
