// The station's end line: how the frames went as a whole (frames in = decoded +
// refused, and lost), the aircraft shown, each input's own counts, what the feeds
// dropped, the reconnects. One line on standard error when the station ends, from the
// counts of the inputs, the sky and the feeds after the last frame was served.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct StationInputCount {
    std::string name;  // the input as given on the command line
    uint64_t bytes = 0, frames = 0;
    uint64_t decoded = 0;     // of its frames, those the sky took
    uint64_t lost = 0;        // frames dropped for lack of room
    uint64_t broken = 0;      // text frames refused by the parser, Beast records cut short
    uint64_t garbage = 0;     // bytes skipped between Beast records
    uint64_t modeac = 0;      // Beast records skipped: Mode A/C and other types
    uint64_t reconnects = 0;  // connections made again after a drop or a SIGHUP
};

struct StationSummary {
    std::vector<StationInputCount> inputs;
    uint64_t decoded = 0;          // frames the sky took
    uint64_t refused_parity = 0;   // bad parity, or a parity that names no aircraft heard
    uint64_t refused_unknown = 0;  // of those, the latter
    uint64_t refused_format = 0;   // a length or downlink format the sky does not take
    uint64_t aircraft = 0;         // shown at the end
    bool feeds_open = false;
    uint64_t feed_frames_dropped = 0;   // found the feeds' queue full
    uint64_t feed_clients_dropped = 0;  // for not keeping up
    uint64_t feed_bytes_missed = 0;     // by them
    uint64_t pushes = 0;                // outbound connections asked for
    uint64_t push_dropped = 0;          // dropped for not keeping up
    uint64_t push_bytes_dropped = 0;    // bytes they did not get
    uint64_t push_reconnects = 0;
};

// "modes-station: ended: ..." without the line feed.
std::string station_summary_line(const StationSummary& s);
