#include "machine/catch_up.h"

#include <algorithm>

#include "machine/bus.h"
#include "machine/interrupts.h"
#include "machine/line_pump.h"

namespace {

// Deliveries at one instant before the events go on, so that a handler that raises its
// own interrupt again cannot hold the clock still.
constexpr int DELIVERIES_PER_INSTANT = 64;

// false: an interrupt waits for a flag another thread has off.
bool deliver_pending() {
    for (int n = 0; machine_bus.pic.int_output && n < DELIVERIES_PER_INSTANT; n++) {
        switch (cpu_try_deliver()) {
            case Delivery::made:
                break;
            case Delivery::flag_mine:
                return true;  // this thread's own cli: the events go on without it
            case Delivery::flag_elsewhere:
                return false;
        }
    }
    return true;
}

void run_events_at(int64_t t) {
    machine_bus.clock = t;
    for (int i = 0; i < MACHINE_PORTS; i++) {
        Uart8250& u = machine_bus.uart[i];
        uart_advance(&u, t);
        HostLine& l = host_lines[i];
        if (line_next_entry(i) == t) {
            uart_receive_at(&u, l.from_line.pop(), t);
            l.received++;
        }
        l.overruns = u.overruns;
    }
}

}  // namespace

int64_t catch_up_next_event() {
    int64_t next = -1;
    for (int i = 0; i < MACHINE_PORTS; i++) {
        int64_t e = uart_next_event(&machine_bus.uart[i]);
        if (e >= 0) next = earlier(next, std::max(e, machine_bus.clock));
        next = earlier(next, line_next_entry(i));
    }
    return next;
}

void catch_up(int64_t target) {
    for (;;) {
        if (!deliver_pending()) return;
        int64_t t = catch_up_next_event();
        if (t < 0 || t > target) break;
        run_events_at(t);
    }
    if (target > machine_bus.clock) machine_bus.clock = target;
}

void catch_up_receive_timeouts(int64_t now) {
    // A byte entering meanwhile arms the time-out again: a few passes at most.
    for (int pass = 0; pass < 4; pass++) {
        int64_t target = -1;
        for (const Uart8250& u : machine_bus.uart) {
            if (u.timeout_armed && u.timeout_at > machine_bus.clock &&
                u.timeout_at <= now + CATCH_UP_LEAD_NS)
                target = std::max(target, u.timeout_at);
        }
        if (target < 0) return;
        catch_up(target);
    }
}

void catch_up_deliver() {
    deliver_pending();
}

bool catch_up_machine_wanted() {
    if (machine_bus.wake_pending) return false;
    int64_t due = catch_up_next_event();
    for (int i = 0; i < MACHINE_PORTS; i++) {
        if (machine_bus.uart[i].events) return true;
        const int64_t write_at = line_write_due(host_lines[i]);
        if (write_at >= 0) due = earlier(due, std::max(write_at, machine_bus.clock));
    }
    if (due < 0) return false;
    int64_t candidate = std::max(due, machine_bus.last_round + MACHINE_QUANTUM_NS);
    return machine_bus.planned_wake < 0 || candidate < machine_bus.planned_wake;
}
