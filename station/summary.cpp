/*
 * Builds the end line piece by piece in one string: totals first, then a section for each input,
 * then the feeds' losses if a feed was open, and the reconnects last.
 */
#include "station/summary.h"

#include <cstdio>

namespace {

using ull = unsigned long long;

// Formats up to four counts; snprintf ignores those fmt does not use. Longer output would be cut
// at 255 characters.
void add(std::string* out, const char* fmt, ull a, ull b = 0, ull c = 0, ull d = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    *out += buf;
}

}  // namespace

std::string station_summary_line(const StationSummary& s) {
    // Starts from the pushes' reconnects, so the total covers both directions.
    uint64_t frames = 0, lost = 0, reconnects = s.push_reconnects;
    for (const StationInputCount& in : s.inputs) {
        frames += in.frames;
        lost += in.lost;
        reconnects += in.reconnects;
    }
    // Unknown addresses are already within refused_parity: parity 7, of which unknown 5, and
    // format 2 make 9 refused.
    uint64_t refused = s.refused_parity + s.refused_format;
    std::string line = "modes-station: ended: ";
    add(&line, "%llu frames in = %llu decoded + %llu refused", frames, s.decoded, refused);
    add(&line, " (parity %llu, of which unknown address %llu, format %llu), ", s.refused_parity,
        s.refused_unknown, s.refused_format);
    add(&line, "%llu lost; %llu aircraft", lost, s.aircraft);
    for (const StationInputCount& in : s.inputs) {
        // Appended directly, so a long name is not cut and a '%' in it is not read as a format.
        line += "; input " + in.name;
        add(&line, ": %llu frames (%llu bytes), %llu decoded, %llu lost, ", in.frames, in.bytes,
            in.decoded, in.lost);
        add(&line, "%llu broken, %llu garbage bytes, %llu skipped, %llu reconnects", in.broken,
            in.garbage, in.modeac, in.reconnects);
    }
    if (s.feeds_open) {
        add(&line, "; feeds dropped %llu frames, %llu clients (%llu bytes)", s.feed_frames_dropped,
            s.feed_clients_dropped, s.feed_bytes_missed);
        if (s.pushes > 0)
            add(&line, ", %llu pushes (%llu bytes)", s.push_dropped, s.push_bytes_dropped);
    }
    add(&line, "; %llu reconnects", reconnects);
    return line;
}
