#include "station/summary.h"

#include <cstdio>

namespace {

void add(std::string* out, const char* fmt, unsigned long long a, unsigned long long b = 0,
         unsigned long long c = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    *out += buf;
}

}  // namespace

std::string station_summary_line(const StationSummary& s) {
    uint64_t frames = 0, lost = 0, reconnects = 0;
    for (const StationInputCount& in : s.inputs) {
        frames += in.frames;
        lost += in.lost;
        reconnects += in.reconnects;
    }
    uint64_t refused = s.refused_parity + s.refused_unknown + s.refused_format;
    std::string line = "modes-station: ended: ";
    add(&line, "%llu frames in = %llu decoded + %llu refused", frames, s.decoded, refused);
    add(&line, " (parity %llu, unknown address %llu, format %llu), ", s.refused_parity,
        s.refused_unknown, s.refused_format);
    add(&line, "%llu lost; ", lost);
    add(&line, "%llu aircraft; ", s.aircraft);
    line += "inputs:";
    for (size_t i = 0; i < s.inputs.size(); ++i) {
        const StationInputCount& in = s.inputs[i];
        line += i == 0 ? " " : ", ";
        line += in.name;
        add(&line, " %llu frames (%llu bytes, %llu lost", in.frames, in.bytes, in.lost);
        add(&line, ", %llu garbage bytes, %llu reconnects)", in.garbage, in.reconnects);
    }
    line += "; feeds dropped:";
    if (s.feeds.empty()) line += " none open";
    for (size_t i = 0; i < s.feeds.size(); ++i) {
        const StationFeedCount& f = s.feeds[i];
        line += i == 0 ? " " : ", ";
        line += f.name;
        add(&line, " %llu frames, %llu clients (%llu bytes)", f.frames_dropped, f.clients_dropped,
            f.bytes_missed);
    }
    add(&line, "; %llu reconnects", reconnects);
    return line;
}
