#include "machine/bus.h"

#include "endpoint/endpoint.h"
#include "machine/bios.h"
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

const BusDevice* device_at(uint16_t address) {
    for (const BusDevice& d : DEVICES) {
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

void bus_reset() {
    pic_reset(&machine_bus.pic);
    uint16_t com_table[4] = {};
    for (int i = 0; i < MACHINE_PORTS; i++) com_table[i] = uart_device(i).base;
    bios_reset(com_table);
    machine_bus.wake_pending = false;
}

void bus_reset_uart(int index, UartChip chip, void (*transmit)(void* opaque, uint8_t byte),
                    uint8_t modem_lines) {
    void* opaque = reinterpret_cast<void*>(static_cast<intptr_t>(index));
    uart_reset(&machine_bus.uart[index], chip, UartLine{opaque, transmit, uart_irq}, modem_lines);
}

uint8_t bus_port_in(uint16_t address) {
    int64_t now = endpoint_now_ns();
    std::lock_guard<std::mutex> lock(machine_bus.lock);
    const BusDevice* d = device_at(address);
    if (!d) return 0xFF;  // nothing decodes the address: the bus floats
    if (d->kind == Kind::Pic) return pic_read(&machine_bus.pic, address);
    return uart_read(&machine_bus.uart[d->unit], address - d->base, now);
}

bool bus_port_out(uint16_t address, uint8_t value, bool from_machine_thread) {
    int64_t now = endpoint_now_ns();
    std::lock_guard<std::mutex> lock(machine_bus.lock);
    const BusDevice* d = device_at(address);
    if (!d) return false;
    if (d->kind == Kind::Pic) {
        pic_write(&machine_bus.pic, address, value);
    } else {
        uart_write(&machine_bus.uart[d->unit], address - d->base, value, now);
    }
    // A handler's writes are seen when the machine thread looks again after it; from
    // the main flow one wake-up covers every write until the machine looks.
    if (from_machine_thread || machine_bus.wake_pending) return false;
    machine_bus.wake_pending = true;
    return true;
}

bool bus_interrupt_requested() {
    std::lock_guard<std::mutex> lock(machine_bus.lock);
    return machine_bus.pic.int_output;
}

int bus_acknowledge_interrupt() {
    std::lock_guard<std::mutex> lock(machine_bus.lock);
    return pic_acknowledge(&machine_bus.pic);
}
