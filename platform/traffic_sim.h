// The built-in receiver's traffic: a dozen simulated aircraft around a centre, whose
// replies come out as the receiver's own text lines ("*HEX;\n", about 100 frames a
// second), deterministic from a seed. Simulated traffic, not real aircraft.
#pragma once
#include <cstddef>
#include <cstdint>

struct TrafficSimConfig {
    double center_lat;
    double center_lon;
    uint32_t seed;
};

// (Re)starts the simulation clock.
void traffic_sim_start(const TrafficSimConfig& cfg, uint64_t now_us);
// Receiver output ("*HEX;\n" lines, ~100 frames/s) due up to now_us; the rest stays for
// the next call.
size_t traffic_sim_read(uint64_t now_us, uint8_t* out, size_t cap);
// When the next byte is due (monotonic microseconds).
uint64_t traffic_sim_next_us();
