/*
 * Routes port reads and writes to the 8259s and UARTs through a static address table, each access
 * inside a BusEntry. The outermost entry locks the bus and runs the devices up to the present; the
 * access then happens at that clock, and a delivery pass runs handlers for what it raised. Those
 * handlers may access ports on the same thread, where held_here turns the inner entry into a
 * no-op.
 */
#include "machine/bus.h"

#include "endpoint/endpoint.h"
#include "machine/bios.h"
#include "machine/catch_up.h"
#include "machine/interrupts.h"
#include "serial/uart_regs.h"

Bus machine_bus;

namespace {

enum class Kind { Pic, Uart };

// One device: the ports it decodes (base to base + span - 1, span a power of two), the
// request line it drives at the 8259s (-1: none), and its unit (UART index).
struct BusDevice {
    const char* name;
    Kind kind;
    uint16_t base;
    uint16_t span;
    int irq;
    int unit;
};

constexpr BusDevice DEVICES[] = {
    {"8259 master", Kind::Pic, PIC_MASTER_CMD, 2, -1, 0},
    {"8259 slave", Kind::Pic, PIC_SLAVE_CMD, 2, -1, 1},
    {"COM1", Kind::Uart, 0x3F8, 8, 4, 0},
    {"COM2", Kind::Uart, 0x2F8, 8, 3, 1},
};

thread_local bool held_here = false;

const BusDevice* device_at(uint16_t address) {
    for (const BusDevice& d : DEVICES) {
        // Clears the offset within the span: for COM1, 0x3FD & ~7 gives 0x3F8, a match, and the
        // register is 5. A base not aligned to its span would never match.
        if ((address & ~(d.span - 1)) == d.base) return &d;
    }
    return nullptr;
}

const BusDevice& uart_device(int unit) {
    for (const BusDevice& d : DEVICES) {
        if (d.kind == Kind::Uart && d.unit == unit) return d;
    }
    return DEVICES[0];  // not reached: every unit is in the table
}

void uart_irq(void* opaque, bool level) {
    pic_set_irq(&machine_bus.pic, uart_device(bus_port_index(opaque)).irq, level);
}

}  // namespace

void bus_reset(int64_t now) {
    pic_reset(&machine_bus.pic);
    uint16_t com_table[4] = {};
    for (int i = 0; i < MACHINE_PORTS; i++) com_table[i] = uart_device(i).base;
    bios_reset(com_table);
    machine_bus.clock = now;
    machine_bus.last_round = now;
    machine_bus.planned_wake = -1;
    machine_bus.wake_pending = false;
    machine_bus.unsignalled = 0;
}

void bus_reset_uart(int index, UartChip chip, void (*transmit)(void* opaque, uint8_t byte),
                    uint8_t modem_lines) {
    void* opaque = reinterpret_cast<void*>(static_cast<intptr_t>(index));
    uart_reset(&machine_bus.uart[index], chip, UartLine{opaque, transmit, uart_irq}, modem_lines);
}

bool bus_held_here() {
    return held_here;
}

void bus_set_held_here(bool held) {
    held_here = held;
}

BusEntry::BusEntry() : outer_(!held_here) {
    if (!outer_) return;
    machine_bus.lock.lock();
    // Set before catch_up, whose handlers may enter the bus again and would otherwise lock the
    // mutex twice.
    held_here = true;
    catch_up(endpoint_now_ns());
}

BusEntry::~BusEntry() {
    if (!outer_) return;
    // Taken and cleared under the lock, because other threads count deliveries there too. The
    // signal and the poke follow the unlock, so a woken thread need not wait for this one to let
    // go.
    bool signal = machine_bus.unsignalled > 0;
    machine_bus.unsignalled = 0;
    bool poke = catch_up_machine_wanted();
    // Keeps later entries from poking again while this wake-up is on its way.
    if (poke) machine_bus.wake_pending = true;
    held_here = false;
    machine_bus.lock.unlock();
    if (signal) cpu_signal_delivery();
    if (poke) machine_thread_poke();
}

uint8_t bus_port_in(uint16_t address) {
    BusEntry entry;
    const BusDevice* d = device_at(address);
    uint8_t value = 0xFF;  // nothing decodes the address: the bus floats
    if (d && d->kind == Kind::Pic) {
        value = pic_read(&machine_bus.pic, address);
    } else if (d) {
        value = uart_read(&machine_bus.uart[d->unit], address - d->base, machine_bus.clock);
    }
    // The value is already read, so a handler run here cannot change it.
    catch_up_deliver();
    return value;
}

void bus_port_out(uint16_t address, uint8_t value) {
    BusEntry entry;
    const BusDevice* d = device_at(address);
    if (d && d->kind == Kind::Pic) {
        pic_write(&machine_bus.pic, address, value);
    } else if (d) {
        uart_write(&machine_bus.uart[d->unit], address - d->base, value, machine_bus.clock);
    }
    catch_up_deliver();
}
