// The emulated PC's I/O bus: one static table of devices (the two 8259s, COM1 and COM2,
// each with its ports and IRQ, in the manner of kvmtool's device table), the state of
// those devices behind one lock, and the dispatch of port_in/port_out to them.
#pragma once
#include <cstdint>
#include <mutex>

#include "machine/pic8259.h"
#include "machine/uart8250.h"

constexpr int MACHINE_PORTS = 2;  // COM1, COM2

struct Bus {
    std::mutex lock;  // lock order: the interrupt flag's lock, then this one
    PicPair pic;
    Uart8250 uart[MACHINE_PORTS];  // COM1, COM2
    bool wake_pending;             // a wake-up is on its way to the machine thread
};

extern Bus machine_bus;

// Power-on: both 8259s, the BIOS data area with the ports of the table. Then each UART
// by bus_reset_uart; its transmit callback gets the port's index (0 for COM1) as
// bus_port_index(opaque).
void bus_reset();
void bus_reset_uart(int index, UartChip chip, void (*transmit)(void* opaque, uint8_t byte),
                    uint8_t modem_lines);
inline int bus_port_index(void* opaque) {
    return static_cast<int>(reinterpret_cast<intptr_t>(opaque));
}

// A read of any port: a device's register, or 0xFF where nothing decodes the address.
uint8_t bus_port_in(uint16_t address);
// A write. True when the machine thread should be woken to look at the devices: the
// first write from outside it since it last looked (bus_look clears the mark).
bool bus_port_out(uint16_t address, uint8_t value, bool from_machine_thread);
// The machine thread looks at the devices: what was written so far is seen. Bus lock held.
inline void bus_look() {
    machine_bus.wake_pending = false;
}

// The processor's side of the 8259s: whether INT is raised, and the acknowledge (the
// vector now in service, or -1 when the request went away).
bool bus_interrupt_requested();
int bus_acknowledge_interrupt();
