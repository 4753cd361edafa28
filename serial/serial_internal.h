// Steps the driver's two halves (serial_port.cpp, serial_ops.cpp) share; not for callers.
#pragma once
#include "serial/serial_port.h"

// Re-enables the transmit-empty interrupt so the UART asks for the next bytes.
void serial_tx_restart(SerialPort* sp);

// Register ports are kept as 32-bit fields; the bus is 16 bits wide.
inline uint16_t reg(uint32_t port) {
    return static_cast<uint16_t>(port);
}
