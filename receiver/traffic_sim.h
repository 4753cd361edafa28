// The built-in receiver's sky: a dozen aircraft around a centre point, deterministic from
// a seed, heard as the receiver's "*HEX;\n" lines at about 100 frames a second. Times are
// monotonic microseconds; a frame's line is there to read from the moment it is due.
#pragma once
#include <cstddef>
#include <cstdint>

struct TrafficSimConfig {
    double center_lat;
    double center_lon;
    uint32_t seed;
};

// (Re)starts the simulation clock: the same sky from the beginning, for the seed.
void traffic_sim_start(const TrafficSimConfig& cfg, uint64_t now_us);

// Receiver output ("*HEX;\n" lines, ~100 frames/s) due up to now_us, at most cap bytes;
// the rest stays for the next call.
size_t traffic_sim_read(uint64_t now_us, uint8_t* out, size_t cap);

// When the next byte is due (monotonic microseconds); UINT64_MAX before the first start.
uint64_t traffic_sim_next_us();
