// The emulated PC under the hardware-access layer: interrupt flag, vector table, two
// 8259s, two 8250-family UARTs, the BIOS data area and the tick counter, run by a
// machine thread that moves each UART's line to a host endpoint.
#pragma once
#include <cstdint>

enum class UartModel { U8250, U16450, U16550, U16550A };

struct MachineConfig {
    // Endpoint of each port: a device path, "pty", "tcp:HOST:PORT",
    // "listen:[HOST:]PORT", "file:PATH", "none" or "demo".
    const char* endpoint[2] = {"demo", "none"};
    UartModel uart[2] = {UartModel::U16550A, UartModel::U16550A};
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
