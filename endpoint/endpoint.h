// The line side of an emulated UART: one host endpoint per port behind a few calls, so
// a UART model never touches a descriptor. Backends: host serial device, pty, TCP
// client, TCP server, file, none, and the built-in receiver.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/machine.h"

struct LineSettings {
    uint32_t baud;      // 115200 / divisor
    uint8_t data_bits;  // 5 to 8
    char parity;        // 'N', 'O', 'E', 'M', 'S'
    uint8_t stop_bits;  // 1 or 2
};

struct Endpoint;

struct EndpointOps {
    // Bytes that have arrived from the far end, without blocking; returns the count.
    size_t (*read)(Endpoint* ep, uint8_t* buf, size_t cap, int64_t now_ns);
    // Hands bytes to the far end; returns how many it took (the rest is the caller's).
    size_t (*write)(Endpoint* ep, const uint8_t* buf, size_t n);
    void (*set_line)(Endpoint* ep, const LineSettings& settings);
    void (*set_modem_control)(Endpoint* ep, bool dtr, bool rts);
    uint8_t (*modem_lines)(Endpoint* ep);  // MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD
    void (*set_break)(Endpoint* ep, bool on);
    // Descriptor the machine thread polls, with the events wanted now; -1 for none.
    int (*wait_fd)(Endpoint* ep, short* events);
    // Monotonic time (ns) at which read may next yield bytes without a descriptor
    // (file playback, built-in receiver), or -1.
    int64_t (*next_time)(Endpoint* ep, int64_t now_ns);
    // The driver opened (true) or closed (false) the port: OUT2 raised or dropped.
    void (*port_active)(Endpoint* ep, bool active);
    void (*destroy)(Endpoint* ep);
};

struct Endpoint {
    const EndpointOps* ops;
    void* state;
    int com;  // 1 or 2
};

// Opens the endpoint named ep_name ("pty", "tcp:HOST:PORT", ...) for COM1 or COM2. On failure
// writes a one-line reason (without "modes-console: ") into err and returns nullptr.
//
// How every backend behaves on the line:
// - While the port is not active, read takes what has arrived and drops it: bytes that
//   reach a closed port are lost, as on a real line. `file:` starts playing at each
//   activation and `demo` starts producing then.
// - write takes nothing (returns 0, and wait_fd then asks for POLLOUT) while a present
//   far end is slow: a tty or pty whose buffer is full, a socket whose peer does not
//   read. Bytes sent while the far end is gone (no TCP connection or client, a vanished
//   device, a failing file) are taken and counted by endpoint_dropped.
// - Runtime events (connection lost or made, device gone) are reported once each on
//   standard error as whole "modes-console: COMn ..." lines.
// - Modem lines: CTS, DSR and DCD on while a far end is there (pty, file, demo, a
//   connected socket; a device reports its real lines), all off otherwise.
Endpoint* endpoint_open(const char* ep_name, int com, const MachineConfig& config, char* err,
                        size_t err_cap);
// Bytes of an endpoint from endpoint_open that its far end never got. Safe from any
// thread.
uint64_t endpoint_dropped(const Endpoint* ep);
