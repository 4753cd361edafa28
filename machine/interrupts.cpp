#include "machine/interrupts.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "machine/bus.h"
#include "serial/uart_regs.h"

namespace {

constexpr auto WFI_BOUND = std::chrono::milliseconds(55);  // one BIOS tick
constexpr int DELIVERIES_PER_ROUND = 64;

// The flag with the context that cleared it, so that a handler's own sti and the return
// from interrupt can be told from the main flow's cli.
struct Cpu {
    std::mutex flag_mutex;
    std::condition_variable flag_cv;
    bool flag_on = true;
    std::thread::id flag_owner;
    uint64_t deliveries = 0;
    uint64_t deliveries_waited = 0;  // deliveries when wait_for_interrupt last returned
    std::condition_variable delivered_cv;
    std::atomic<bool> stopping{false};
    std::atomic<IsrHandler> vectors[256];
};

Cpu cpu;

// What the BIOS leaves on the hardware IRQ vectors. It sends no end of interrupt: a
// driver that chains to it sends its own, and a second would end another IRQ's service.
void default_irq_handler() {}

// Takes the flag for a delivery, waiting while the main flow has it off.
bool take_flag_for_delivery(std::thread::id me) {
    std::unique_lock<std::mutex> lock(cpu.flag_mutex);
    cpu.flag_cv.wait(lock, [] { return cpu.flag_on || cpu.stopping.load(); });
    if (cpu.stopping) return false;
    cpu.flag_on = false;
    cpu.flag_owner = me;
    return true;
}

}  // namespace

void cpu_reset() {
    for (int n = 0; n < 256; n++) cpu.vectors[n].store(nullptr);
    for (int irq = 0; irq < 8; irq++) {
        cpu.vectors[PIC_MASTER_VECTOR_BASE + irq].store(default_irq_handler);
        cpu.vectors[PIC_SLAVE_VECTOR_BASE + irq].store(default_irq_handler);
    }
    std::lock_guard<std::mutex> lock(cpu.flag_mutex);
    cpu.flag_on = true;
    cpu.flag_owner = std::thread::id();
    cpu.deliveries = 0;
    cpu.deliveries_waited = 0;
    cpu.stopping = false;
}

void cpu_stop() {
    std::lock_guard<std::mutex> lock(cpu.flag_mutex);
    cpu.stopping = true;
    cpu.flag_cv.notify_all();
    cpu.delivered_cv.notify_all();
}

bool cpu_stopping() {
    return cpu.stopping;
}

void cpu_interrupts_off() {
    std::unique_lock<std::mutex> lock(cpu.flag_mutex);
    std::thread::id me = std::this_thread::get_id();
    if (!cpu.flag_on && cpu.flag_owner == me) return;  // cli with the flag already clear
    cpu.flag_cv.wait(lock, [] { return cpu.flag_on; });
    cpu.flag_on = false;
    cpu.flag_owner = me;
}

void cpu_interrupts_on() {
    std::lock_guard<std::mutex> lock(cpu.flag_mutex);
    if (cpu.flag_on || cpu.flag_owner != std::this_thread::get_id()) return;
    cpu.flag_on = true;
    cpu.flag_owner = std::thread::id();
    cpu.flag_cv.notify_all();
}

IsrHandler cpu_vector_get(uint8_t n) {
    return cpu.vectors[n].load();
}
void cpu_vector_set(uint8_t n, IsrHandler handler) {
    cpu.vectors[n].store(handler);
}
void cpu_vector_call(IsrHandler handler) {
    if (handler) handler();
}

// Like HLT after STI, a delivery that came since the last wait ends this one at once:
// the caller tested its condition before calling, and that delivery may have changed it.
void cpu_wait_for_interrupt() {
    std::unique_lock<std::mutex> lock(cpu.flag_mutex);
    uint64_t seen = cpu.deliveries_waited;
    cpu.delivered_cv.wait_for(lock, WFI_BOUND,
                              [seen] { return cpu.deliveries != seen || cpu.stopping.load(); });
    cpu.deliveries_waited = cpu.deliveries;
}

// The processor takes an interrupt: waits for the flag, clears it, runs the vector's
// handler without the bus lock, and sets the flag again unless the handler did.
void cpu_deliver_interrupts() {
    std::thread::id me = std::this_thread::get_id();
    for (int i = 0; i < DELIVERIES_PER_ROUND; i++) {
        if (!bus_interrupt_requested()) return;
        if (!take_flag_for_delivery(me)) return;
        int vector = bus_acknowledge_interrupt();
        if (vector >= 0) {
            IsrHandler handler = cpu.vectors[vector].load();
            if (handler) handler();
        }
        std::lock_guard<std::mutex> lock(cpu.flag_mutex);
        if (!cpu.flag_on && cpu.flag_owner == me) {
            cpu.flag_on = true;
            cpu.flag_owner = std::thread::id();
            cpu.flag_cv.notify_all();
        }
        if (vector >= 0) {
            cpu.deliveries++;
            cpu.delivered_cv.notify_all();
        }
    }
}
