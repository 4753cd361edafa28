// Temporary: stand-ins until the module lands.
#include <cstdint>

#include "platform/traffic_sim.h"
void traffic_sim_start(const TrafficSimConfig&, uint64_t) {}
size_t traffic_sim_read(uint64_t, uint8_t*, size_t) {
    return 0;
}
uint64_t traffic_sim_next_us() {
    return UINT64_MAX;
}
