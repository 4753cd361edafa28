// The current frame as upper-case hex, for expectations and failure messages.
#pragma once
#include <cstdio>
#include <string>

#include "state/frame.h"

inline std::string frame_hex() {
    std::string s;
    char two[3];
    for (int i = 0; i < frame_len; ++i) {
        std::snprintf(two, sizeof two, "%02X", frame[i]);
        s += two;
    }
    return s;
}
