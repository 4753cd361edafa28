// A scripted PC under the driver: 8250-family UART models at chosen base addresses, the
// two 8259 mask registers, a vector table, a BIOS data area with a settable tick count,
// and the interrupt flag as a binary semaphore. Every port access is logged with the
// tick count at that moment. Interrupts reach the driver only when a test (or the wait
// hook) delivers them, so each case decides exactly when the routine runs.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/hw.h"
#include "serial/uart_regs.h"

struct FakeUart {
    uint16_t base = 0;
    UartChip chip = UART_16550A;
    int irq = 4;
    uint8_t ier = 0, lcr = 0, mcr = 0x03, dll = 0x0C, dlm = 0, scr = 0, fcr = 0;
    std::deque<uint8_t> rx;     // bytes at the receiver, oldest first
    std::vector<uint8_t> sent;  // bytes written to the transmit holding register
    uint8_t lsr_errors = 0;     // OE/PE/FE/BI waiting to be read from the line status
    uint8_t msr = 0;            // modem lines and delta bits
    bool thre_pending = false;  // transmit-empty cause raised and not yet identified
    bool thr_busy = false;      // a byte is still in the holding register
    bool tx_instant = true;     // the holding register empties at once after a write
    bool temt_stuck = false;    // the transmitter never reports empty
    bool timeout_id = false;    // received data identified as a 16550A time-out (0x0C)
    bool dead_thre = false;     // enabling transmit-empty raises nothing
    int stuck_iir = -1;         // 0..255: identification always reads this (not a UART)

    uint8_t iir_id() const;  // identification without FIFO bits, no side effect
    // The transmitter finished the byte in the holding register.
    void finish_tx();
};

struct PortAccess {
    uint16_t port;
    uint8_t value;
    bool write;
    uint32_t tick;
};

struct ScriptedHw {
    std::mutex bus;  // device state, vectors, log; taken for each access
    std::vector<FakeUart> uarts;
    std::vector<PortAccess> log;
    bool logging = true;
    uint8_t pic_mask[2] = {0xB8, 0xFF};  // master, slave
    IsrHandler vectors[256] = {};
    uint16_t bda_com[4] = {0x3F8, 0x2F8, 0, 0};
    uint16_t kbd_head = 0x1E, kbd_tail = 0x1E;
    std::atomic<uint32_t> ticks{0};

    // The interrupt flag: interrupts_off waits for it and clears it.
    std::mutex flag_mu;
    std::condition_variable flag_cv;
    bool flag = true;
    std::thread::id flag_holder;  // who cleared it: a delivery only re-sets its own
    bool threaded = false;        // a second thread may hold the flag: wait instead of failing
    std::atomic<int> flag_errors{0};

    // Called by wait_for_interrupt; by default one tick passes and pending UART
    // interrupts are delivered.
    std::function<void()> on_wait;
    int wait_calls = 0;
    std::atomic<uint64_t> deliveries{0};
    std::mutex wfi_mu;
    std::condition_variable wfi_cv;

    FakeUart& add_uart(uint16_t base, UartChip chip, int irq);
    FakeUart& uart(size_t i = 0) { return uarts[i]; }

    // Runs the handler of the IRQ's vector as the 8259 and processor would: flag off,
    // handler, flag back on if the handler left it off.
    void deliver(int irq);
    // Delivers the interrupt of each UART whose output is active and unmasked; returns
    // the number delivered.
    int deliver_pending();
    bool uart_interrupting(const FakeUart& u) const;

    std::vector<uint8_t> writes_to(uint16_t port) const;
    // Index in the log of the first write of value to port at or after from; -1 if none.
    int find_write(uint16_t port, uint8_t value, size_t from = 0) const;
    void default_wait();
};

ScriptedHw& hw();
// Fresh state, installed as the hardware-access layer.
ScriptedHw& hw_reset();
void hw_remove();

uint8_t vector_of_irq(int irq);
