// The emulated PC under the hardware-access layer (serial/hw.h): interrupt flag, vector
// table, two 8259s, two 8250-family UARTs, the BIOS data area and the tick counter, run
// by a machine thread that moves each UART's line to a host endpoint. machine_start
// installs it as the layer; machine_stop takes it away.
//
// Its parts, one concern a file: interrupts.h (the flag, the vectors, a delivery),
// bus.h (the device table and port dispatch), line_pump.h (the host queues between the
// chips and their endpoints), machine.cpp (lifecycle, the thread's loop, statistics),
// and the chip models uart8250.h, pic8259.h, bios.h.
//
// Where bytes are lost, layer by layer, and where each count is reported:
// - endpoint_dropped (endpoint/): sent while the far end was gone (no connection or
//   client, a vanished device, a failing file); MachinePortStats::far_end_missed,
//   "COMn sent N characters with no far end" on standard error at machine_stop.
// - dropped_sent (machine, line pump): sent by the UART while the endpoint took nothing
//   and the host queue to it was full, or still queued at machine_stop;
//   MachinePortStats, "COMn dropped N characters its line did not take" at stop.
// - dropped_closed (machine, line pump): arrived while the port was closed (OUT2 off)
//   or looped back; MachinePortStats only (a closed port's line is meant to go nowhere).
// - overruns (machine, UART model): a character that found the receive buffer or FIFO
//   full (LSR OE); MachinePortStats, "COMn lost N characters to receiver overrun".
// - rx_dropped (serial/, the driver): a byte that found the caller's receive ring full,
//   since the port opened; the console's " COM1 debordement: %d octets perdus" when
//   live mode ends (app/menu.cpp). rx_overflowed is its mark, which serial_line_status
//   reports once.
// - dropped_count (report/sentence.cpp): report sentences the COM2 ring could not take;
//   " phrase COM2 perdue (%d)" on the console at each loss.
#pragma once
#include <poll.h>
#include <time.h>

#include <cstdint>

#include "serial/uart_regs.h"

struct MachineConfig {
    // Endpoint of each port: a device path, "pty", "tcp:HOST:PORT",
    // "listen:[HOST:]PORT", "file:PATH", "none" or "demo".
    const char* endpoint[2] = {"demo", "none"};
    UartChip uart[2] = {UART_16550A, UART_16550A};
    // Where the built-in receiver's sky starts (--demo-center, --demo-seed).
    double demo_lat = 48.60;
    double demo_lon = 2.35;
    uint32_t demo_seed = 1;
};

struct Endpoint;

// Opens the endpoints, installs the layer and starts the machine thread. On failure
// prints one "modes-console: ..." line on standard error and returns false.
bool machine_start(const MachineConfig& config);
// The same over endpoints already open (config.endpoint is not looked at). The machine
// owns them from here on, also on failure; nullptr is a line with nothing on it.
bool machine_start_with(const MachineConfig& config, Endpoint* com1, Endpoint* com2);
// Stops and joins the machine thread, destroys the endpoints, puts the empty bus back.
void machine_stop();
// The layer's wait_for_interrupt_or: poll(2) over fds, during which this thread runs the
// machine's rounds on their deadlines (the machine thread sleeps meanwhile, and takes
// them back if this thread is not in such a wait again by its next round). With the flag
// off, in a handler, or with the machine stopped: a plain poll.
int machine_wait_beside(pollfd* fds, int n, int timeout_ms);
// The machine thread's processor clock (it moves COM1's line in); false when not running.
bool machine_thread_clock(clockid_t* out);

// The BIOS keyboard head and tail differ while probe() says a key is waiting on the
// console (it must not take the key). Callable at any time; nullptr: never a key.
void machine_set_key_waiting_probe(bool (*probe)());

// What each line has carried since machine_start; com is 1 or 2.
struct MachinePortStats {
    uint64_t received;        // characters that entered the UART from the line
    uint64_t sent;            // characters the UART sent, handed to the endpoint
    uint64_t overruns;        // characters lost in the UART (RBR or FIFO full, LSR OE)
    uint64_t dropped_closed;  // arrived while the port was closed (OUT2 off) or looped
    uint64_t dropped_sent;    // sent while the far end took nothing and its queue was full
    uint64_t far_end_missed;  // sent with no far end there (endpoint_dropped of named endpoints)
};
MachinePortStats machine_port_stats(int com);
