// The emulated PC's I/O bus: one static table of devices (the two 8259s, COM1 and COM2,
// each with its ports and IRQ, in the manner of kvmtool's device table), the state of
// those devices behind one lock, and the dispatch of port_in/port_out to them.
//
// The devices keep a virtual clock (Bus::clock): every chip has been run up to it, and
// a register access happens at it. Whoever takes the lock to look at a device first
// brings the clock up to the host's present (catch_up.h), so a read sees what the chip
// would hold at that instant. The thread that holds the lock also runs the interrupt
// handlers it delivers meanwhile; their own accesses find the lock theirs already.
#pragma once
#include <cstdint>
#include <mutex>

#include "machine/pic8259.h"
#include "machine/uart8250.h"

constexpr int MACHINE_PORTS = 2;  // COM1, COM2

struct Bus {
    std::mutex lock;  // lock order: this one, then the interrupt flag's
    PicPair pic;
    Uart8250 uart[MACHINE_PORTS];  // COM1, COM2
    int64_t clock;                 // the devices' present, monotonic ns
    // The machine thread's plans, so that another thread knows when to wake it: when
    // it last looked, when it means to look next (-1: on host I/O alone), and whether a
    // wake-up is on its way since it last looked.
    int64_t last_round;
    int64_t planned_wake;
    bool wake_pending;
    uint32_t unsignalled;  // deliveries the interrupt event has not told of yet
};

extern Bus machine_bus;

// Power-on: both 8259s, the BIOS data area with the ports of the table, the clock at
// now. Then each UART by bus_reset_uart; its transmit callback gets the port's index
// (0 for COM1) as bus_port_index(opaque).
void bus_reset(int64_t now);
void bus_reset_uart(int index, UartChip chip, void (*transmit)(void* opaque, uint8_t byte),
                    uint8_t modem_lines);
inline int bus_port_index(void* opaque) {
    return static_cast<int>(reinterpret_cast<intptr_t>(opaque));
}

// The bus lock for one entry into the machine from any thread: taken (unless this
// thread holds it already, as a handler does), the devices brought up to now, and on
// release the interrupt event signalled and the machine thread woken when they should.
class BusEntry {
   public:
    BusEntry();
    ~BusEntry();
    BusEntry(const BusEntry&) = delete;
    BusEntry& operator=(const BusEntry&) = delete;

   private:
    bool outer_;
};
// This thread holds the bus lock (inside a BusEntry, or the machine thread's round).
bool bus_held_here();
void bus_set_held_here(bool held);

// The layer's port_in and port_out: an access at the devices' clock, with a catch-up
// before and the deliveries it raises after.
uint8_t bus_port_in(uint16_t address);
void bus_port_out(uint16_t address, uint8_t value);

// Wakes the machine thread (machine.cpp); safe from any thread, without the bus lock.
void machine_thread_poke();
