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

// Opens the endpoints, installs the layer and starts the machine thread. On failure
// prints one "modes-console: ..." line on standard error and returns false.
bool machine_start(const MachineConfig& config);
void machine_stop();
