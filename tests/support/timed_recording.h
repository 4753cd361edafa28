// A recorder's file (`<seconds> *HEX;` lines) of minutes of traffic for the tests of the
// history: the Atlanta recording of tests/data (61 s) played `copies` times end to end,
// each copy's times moved on by the recording's span, so that times always go forward.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "support/run_binary.h"

struct TimedFrame {
    double t;
    std::string hex;
};

inline std::vector<TimedFrame> long_recording(int copies, int every = 1) {
    std::vector<TimedFrame> one;
    std::string text =
        read_file(std::string(MODES_TEST_DATA) + "/data/rs1090-short-flights-ts.txt");
    size_t at = 0;
    for (int n = 0; at < text.size(); ++n) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t star = line.find('*'), semi = line.find(';');
        if (star == std::string::npos || semi == std::string::npos || n % every != 0) continue;
        one.push_back({std::stod(line.substr(0, star)), line.substr(star + 1, semi - star - 1)});
    }
    double span = one.back().t - one.front().t + 1;
    std::vector<TimedFrame> all;
    for (int k = 0; k < copies; ++k)
        for (const TimedFrame& f : one) all.push_back({f.t + k * span, f.hex});
    return all;
}

inline std::string recording_text(const std::vector<TimedFrame>& frames) {
    std::string s;
    char t[32];
    for (const TimedFrame& f : frames) {
        std::snprintf(t, sizeof t, "%.6f", f.t);
        s += std::string(t) + " *" + f.hex + ";\n";
    }
    return s;
}
