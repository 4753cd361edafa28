// `demo`: the built-in receiver. Its lines come from the traffic simulation, which
// starts (again) each time the port opens, so nothing it says is lost to a closed port
// and every live session begins at the simulation's start. There is one simulation, so
// one port at most can have it. What the port sends to it is ignored, as a receiver
// ignores what it is not built to hear.
#include <cstdint>

#include "endpoint/endpoint_backend.h"
#include "receiver/traffic_sim.h"
#include "serial/uart_regs.h"

namespace {

struct DemoState {
    EndpointHeader head;
    TrafficSimConfig sim;
    bool active = false;
};

bool demo_taken = false;

DemoState* state_of(Endpoint* ep) {
    return static_cast<DemoState*>(ep->state);
}

size_t demo_read(Endpoint* ep, uint8_t* buf, size_t cap, int64_t now_ns) {
    if (!state_of(ep)->active || cap == 0 || now_ns < 0) return 0;
    return traffic_sim_read(uint64_t(now_ns) / 1000, buf, cap);
}

size_t demo_write(Endpoint*, const uint8_t*, size_t n) {
    return n;
}
uint8_t demo_modem_lines(Endpoint*) {
    return MSR_CTS | MSR_DSR | MSR_DCD;
}
int64_t demo_next_time(Endpoint* ep, int64_t) {
    if (!state_of(ep)->active) return -1;
    uint64_t us = traffic_sim_next_us();
    if (us >= uint64_t(INT64_MAX) / 1000) return -1;
    return int64_t(us) * 1000;
}

void demo_port_active(Endpoint* ep, bool active) {
    DemoState* st = state_of(ep);
    if (active && !st->active) traffic_sim_start(st->sim, uint64_t(endpoint_now_ns()) / 1000);
    st->active = active;
}

void demo_destroy(Endpoint* ep) {
    delete state_of(ep);
    delete ep;
    demo_taken = false;
}

// Its bytes are timed, never on a descriptor; line settings and modem control mean
// nothing to it.
const EndpointOps DEMO_OPS = {
    .read = demo_read,
    .write = demo_write,
    .modem_lines = demo_modem_lines,
    .next_time = demo_next_time,
    .port_active = demo_port_active,
    .destroy = demo_destroy,
};

}  // namespace

Endpoint* endpoint_demo_open(int com, const TrafficSimConfig& sky, char* err, size_t err_cap) {
    if (demo_taken) {
        return endpoint_fail(err, err_cap,
                             "demo: the built-in receiver is already on the other port");
    }
    DemoState* st = new DemoState;
    st->sim = sky;
    demo_taken = true;
    endpoint_report("COM%d is the built-in receiver (simulated traffic, not real aircraft)", com);
    return endpoint_make(&DEMO_OPS, st, com);
}
