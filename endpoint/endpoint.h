// The line side of an emulated UART: one host endpoint per port behind a few calls, so
// a UART model never touches a descriptor. Backends: host serial device, pty, TCP
// client, TCP server, file, none, and the built-in receiver. endpoint_open makes one
// from its name; the endpoint_* calls below are how the machine (and a test) use it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "endpoint/line_settings.h"
#include "receiver/traffic_sim.h"

struct Endpoint;

// read, write and destroy are always there; any other operation a backend has no use
// for is nullptr (left out of its table, written with designated initializers), and the
// endpoint_* calls below stand in for it.
struct EndpointOps {
    // Bytes that have arrived from the far end, without blocking; returns the count.
    size_t (*read)(Endpoint* ep, uint8_t* buf, size_t cap, int64_t now_ns) = nullptr;
    // Hands bytes to the far end; returns how many it took (the rest is the caller's).
    size_t (*write)(Endpoint* ep, const uint8_t* buf, size_t n) = nullptr;
    void (*set_line)(Endpoint* ep, const LineSettings& settings) = nullptr;
    void (*set_modem_control)(Endpoint* ep, bool dtr, bool rts) = nullptr;
    uint8_t (*modem_lines)(Endpoint* ep) = nullptr;  // MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD
    void (*set_break)(Endpoint* ep, bool on) = nullptr;
    // Descriptor the machine thread polls, with the events wanted now; -1 for none.
    int (*wait_fd)(Endpoint* ep, short* events) = nullptr;
    // Monotonic time (ns) at which read may next yield bytes without a descriptor
    // (file playback, built-in receiver), or -1.
    int64_t (*next_time)(Endpoint* ep, int64_t now_ns) = nullptr;
    // The driver opened (true) or closed (false) the port: OUT2 raised or dropped.
    void (*port_active)(Endpoint* ep, bool active) = nullptr;
    void (*destroy)(Endpoint* ep) = nullptr;
    // Modem lines that change with no descriptor event or call (a host serial device):
    // the machine samples them every 50 ms while the port is open. The others change
    // only inside the calls above, and are read after them.
    bool sample_modem_lines = false;
};

struct Endpoint {
    const EndpointOps* ops;
    void* state;
    int com;  // 1 or 2
};

// Opens the endpoint named ep_name ("pty", "tcp:HOST:PORT", ...) for COM1 or COM2; demo
// is where the built-in receiver's sky starts, should the name be "demo". On failure
// writes a one-line reason (without "modes-console: ") into err and returns nullptr.
//
// How every backend behaves on the line:
// - While the port is not active, read takes what has arrived and drops it: bytes that
//   reach a closed port are lost, as on a real line. `file:` starts playing at each
//   activation and `demo` starts producing then. Except at the start: what a `tcp:` or
//   `listen:` peer sends to COM1 before the driver first opens it is held (bounded)
//   and played in at the opening, so a feeder already waiting loses nothing.
// - write takes nothing (returns 0, and wait_fd then asks for POLLOUT) while a present
//   far end is slow: a tty or pty whose buffer is full, a socket whose peer does not
//   read. Bytes sent while the far end is gone (no TCP connection or client, a vanished
//   device, a failing file) are taken and counted by endpoint_dropped.
// - Runtime events (connection lost or made, device gone) are reported once each on
//   standard error as whole "modes-console: COMn ..." lines.
// - Modem lines: CTS, DSR and DCD on while a far end is there (pty, file, demo, a
//   connected socket; a device reports its real lines), all off otherwise.
// - A new peer on COM2's pty, tcp: or listen: line is a new far end: if the last peer's
//   last flow-control byte was XOFF, the new peer's first byte reaches the port as an
//   XON ("COM2 new peer: hold by XOFF released"), so a hold never outlives its sender.
Endpoint* endpoint_open(const char* ep_name, int com, const TrafficSimConfig& demo, char* err,
                        size_t err_cap);
// Bytes of an endpoint from endpoint_open that its far end never got. Safe from any
// thread.
uint64_t endpoint_dropped(const Endpoint* ep);
// An endpoint from endpoint_open holds bytes from before its port's first opening (COM1's
// tcp: and listen:) that have not been read yet. Machine thread only.
bool endpoint_start_held(const Endpoint* ep);

// CLOCK_MONOTONIC in nanoseconds: the clock of the endpoints and of the machine.
int64_t endpoint_now_ns();

// The optional operations, with what a missing one means: nothing to tell the line,
// every modem line off, no descriptor (-1, no events), no timed bytes (-1).
inline void endpoint_set_line(Endpoint* ep, const LineSettings& settings) {
    if (ep->ops->set_line) ep->ops->set_line(ep, settings);
}
inline void endpoint_set_modem_control(Endpoint* ep, bool dtr, bool rts) {
    if (ep->ops->set_modem_control) ep->ops->set_modem_control(ep, dtr, rts);
}
inline uint8_t endpoint_modem_lines(Endpoint* ep) {
    return ep->ops->modem_lines ? ep->ops->modem_lines(ep) : 0;
}
inline void endpoint_set_break(Endpoint* ep, bool on) {
    if (ep->ops->set_break) ep->ops->set_break(ep, on);
}
inline int endpoint_wait_fd(Endpoint* ep, short* events) {
    *events = 0;
    return ep->ops->wait_fd ? ep->ops->wait_fd(ep, events) : -1;
}
inline int64_t endpoint_next_time(Endpoint* ep, int64_t now_ns) {
    return ep->ops->next_time ? ep->ops->next_time(ep, now_ns) : -1;
}
inline void endpoint_port_active(Endpoint* ep, bool active) {
    if (ep->ops->port_active) ep->ops->port_active(ep, active);
}
