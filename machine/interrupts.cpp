#include "machine/interrupts.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "machine/bus.h"
#include "serial/uart_regs.h"

namespace {

constexpr int WFI_BOUND_MS = 55;  // one BIOS tick

// The flag with the context that cleared it, so that a handler's own sti and the return
// from interrupt can be told from the main flow's cli.
struct Cpu {
    std::mutex flag_mutex;
    std::condition_variable flag_cv;
    int flag_waiters = 0;  // threads in cli waiting for the flag (under flag_mutex)
    bool flag_on = true;
    std::thread::id flag_owner;
    std::atomic<bool> stopping{false};
    std::atomic<IsrHandler> vectors[256];
    // The interrupt event: event_set says the descriptor holds a count, and both
    // change together under event_mutex, so a signal is never read away unseen.
    int event_fd = -1;
    std::mutex event_mutex;
    bool event_set = false;
    bool event_in_fd = false;  // set by a write: a wait on the descriptor sees it
};

Cpu cpu;
thread_local int handler_depth = 0;  // handlers this thread is running
// This thread looks at the event's mark before each wait (it waits beside the machine):
// its own deliveries mark the event without writing the descriptor.
thread_local bool checks_mark_first = false;

// What the BIOS leaves on the hardware IRQ vectors. It sends no end of interrupt: a
// driver that chains to it sends its own, and a second would end another IRQ's service.
void default_irq_handler() {}

void take_event() {
    std::lock_guard<std::mutex> lock(cpu.event_mutex);
    if (!cpu.event_set) return;
    if (cpu.event_in_fd) {
        uint64_t count;
        ssize_t r = read(cpu.event_fd, &count, sizeof count);
        (void)r;
    }
    cpu.event_set = cpu.event_in_fd = false;
}

bool event_is_set() {
    std::lock_guard<std::mutex> lock(cpu.event_mutex);
    return cpu.event_set;
}

void write_event() {
    std::lock_guard<std::mutex> lock(cpu.event_mutex);
    if (cpu.event_in_fd) return;
    uint64_t one = 1;
    ssize_t r = write(cpu.event_fd, &one, sizeof one);
    (void)r;  // a full eventfd is readable already
    cpu.event_set = cpu.event_in_fd = true;
}

}  // namespace

bool cpu_reset() {
    for (int n = 0; n < 256; n++) cpu.vectors[n].store(nullptr);
    for (int irq = 0; irq < 8; irq++) {
        cpu.vectors[PIC_MASTER_VECTOR_BASE + irq].store(default_irq_handler);
        cpu.vectors[PIC_SLAVE_VECTOR_BASE + irq].store(default_irq_handler);
    }
    {
        std::lock_guard<std::mutex> lock(cpu.flag_mutex);
        cpu.flag_on = true;
        cpu.flag_owner = std::thread::id();
        cpu.stopping = false;
    }
    if (cpu.event_fd < 0) cpu.event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    take_event();
    return cpu.event_fd >= 0;
}

void cpu_stop() {
    {
        std::lock_guard<std::mutex> lock(cpu.flag_mutex);
        cpu.stopping = true;
        cpu.flag_cv.notify_all();
    }
    write_event();  // whoever waits on the descriptor
}

void cpu_close() {
    if (cpu.event_fd >= 0) close(cpu.event_fd);
    cpu.event_fd = -1;
}

bool cpu_stopping() {
    return cpu.stopping;
}

void cpu_interrupts_off() {
    std::thread::id me = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(cpu.flag_mutex);
        if (!cpu.flag_on && cpu.flag_owner == me) return;  // cli with the flag already clear
    }
    // What fell due while the flag was on is taken before it goes off.
    if (!bus_held_here()) BusEntry catch_up_first;
    std::unique_lock<std::mutex> lock(cpu.flag_mutex);
    cpu.flag_waiters++;
    cpu.flag_cv.wait(lock, [] { return cpu.flag_on; });
    cpu.flag_waiters--;
    cpu.flag_on = false;
    cpu.flag_owner = me;
}

void cpu_interrupts_on() {
    {
        std::lock_guard<std::mutex> lock(cpu.flag_mutex);
        if (cpu.flag_on || cpu.flag_owner != std::this_thread::get_id()) return;
        cpu.flag_on = true;
        cpu.flag_owner = std::thread::id();
        if (cpu.flag_waiters > 0) cpu.flag_cv.notify_all();
    }
    // An interrupt that waited for the flag is taken at once, with what fell due since.
    if (!bus_held_here()) BusEntry take_pending;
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
    if (!event_is_set() && !cpu.stopping) {
        pollfd p = {cpu.event_fd, POLLIN, 0};
        poll(&p, 1, WFI_BOUND_MS);
    }
    take_event();
}

int cpu_interrupt_event_fd() {
    return cpu.event_fd;
}

bool cpu_delivery_unseen() {
    return event_is_set();
}

bool cpu_can_take_interrupts_here() {
    if (handler_depth > 0) return false;
    std::lock_guard<std::mutex> lock(cpu.flag_mutex);
    return cpu.flag_on;
}

void cpu_signal_delivery() {
    if (!checks_mark_first) {
        write_event();
        return;
    }
    std::lock_guard<std::mutex> lock(cpu.event_mutex);
    cpu.event_set = true;
}

void cpu_this_thread_checks_the_mark() {
    checks_mark_first = true;
}

Delivery cpu_try_deliver() {
    if (handler_depth > 0) return Delivery::flag_mine;
    std::thread::id me = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(cpu.flag_mutex);
        if (!cpu.flag_on)
            return cpu.flag_owner == me ? Delivery::flag_mine : Delivery::flag_elsewhere;
        cpu.flag_on = false;
        cpu.flag_owner = me;
    }
    int vector = pic_acknowledge(&machine_bus.pic);
    if (vector >= 0) {
        IsrHandler handler = cpu.vectors[vector].load();
        handler_depth++;
        if (handler) handler();
        handler_depth--;
        machine_bus.unsignalled++;
    }
    std::lock_guard<std::mutex> lock(cpu.flag_mutex);
    if (!cpu.flag_on && cpu.flag_owner == me) {
        cpu.flag_on = true;
        cpu.flag_owner = std::thread::id();
    }
    if (cpu.flag_waiters > 0) cpu.flag_cv.notify_all();
    return Delivery::made;
}
