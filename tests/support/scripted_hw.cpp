/*
 * Plays a PC's serial hardware in memory behind the function table that hw_reset installs. Port
 * accesses take the bus lock, find the mask register or UART model concerned, apply the side
 * effects of the access and log it. Interrupt causes wait in the UART models until deliver_pending
 * finds those that are enabled and unmasked, and deliver then calls the handler with the interrupt
 * flag cleared. The flag has a lock of its own, and handlers run with neither lock held so that
 * they can call back into the layer. hw_reset has to come first, as the layer's functions work on
 * the current object.
 */
#include "support/scripted_hw.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "serial/uart_regs.h"

namespace {

std::unique_ptr<ScriptedHw> current;

// A driver loop that never ends would hang the test run; fail loudly instead.
constexpr int WAIT_CALL_LIMIT = 200000;

[[noreturn]] void die(const char* why) {
    std::fprintf(stderr, "scripted hardware: %s\n", why);
    std::abort();
}

bool has_fifo(const FakeUart& u) {
    return u.chip == UART_16550 || u.chip == UART_16550A;
}

// Expects the bus lock to be held. Reading changes state: it takes a byte from the receive queue,
// clears line errors and modem deltas, or drops an identified transmit-empty cause.
uint8_t uart_read(FakeUart& u, uint16_t offset) {
    const bool dlab = u.lcr & LCR_DLAB;
    switch (offset) {
        case UART_RBR: {
            if (dlab) return u.dll;
            if (u.rx.empty()) return 0;
            const uint8_t b = u.rx.front();
            u.rx.pop_front();
            return b;
        }
        case UART_IER:
            return dlab ? u.dlm : u.ier;
        case UART_IIR: {
            if (u.stuck_iir >= 0) return static_cast<uint8_t>(u.stuck_iir);
            uint8_t id = u.iir_id();
            if (id == IIR_THRI) u.thre_pending = false;  // identifying THRE clears it
            // Only the reported number changes; the cause is still the waiting data and goes away
            // when rx is emptied.
            if (id == IIR_RDI && u.timeout_id) id = IIR_TIMEOUT;
            uint8_t fifo = 0;
            if (u.fcr & FCR_ENABLE_FIFO) {
                if (u.chip == UART_16550A) fifo = IIR_FIFO_ENABLED;
                if (u.chip == UART_16550) fifo = IIR_FIFO_UNUSABLE;
            }
            return id | fifo;
        }
        case UART_LCR:
            return u.lcr;
        case UART_MCR:
            return u.mcr;
        case UART_LSR: {
            uint8_t lsr = u.lsr_errors;
            // Errors show in one read only, while the data-ready and transmitter bits below are
            // worked out afresh each time.
            u.lsr_errors = 0;
            if (!u.rx.empty()) lsr |= LSR_DR;
            if (!u.thr_busy) {
                lsr |= LSR_THRE;
                if (!u.temt_stuck) lsr |= LSR_TEMT;
            }
            return lsr;
        }
        case UART_MSR: {
            const uint8_t msr = u.msr;
            // The low four bits are the deltas and the high four the line levels: 0x11 reads as
            // 0x11 once and as 0x10 after that.
            u.msr &= 0xF0;
            return msr;
        }
        default:  // scratch; the 8250 has none and the bus floats high
            return u.chip == UART_8250 ? 0xFF : u.scr;
    }
}

void uart_write(FakeUart& u, uint16_t offset, uint8_t v) {
    const bool dlab = u.lcr & LCR_DLAB;
    switch (offset) {
        case UART_THR:
            if (dlab) {
                u.dll = v;
                return;
            }
            u.sent.push_back(v);
            // Either the byte leaves at once and this same write raises the next transmit-empty
            // cause, or it stays in the holding register until the test calls finish_tx.
            if (u.tx_instant) {
                u.thre_pending = true;
            } else {
                u.thr_busy = true;
                u.thre_pending = false;
            }
            return;
        case UART_IER:
            if (dlab) {
                u.dlm = v;
                return;
            }
            // Turning the transmit-empty enable on with the holding register empty
            // raises the cause; writing it again while on does not.
            if ((v & IER_THRI) && !(u.ier & IER_THRI) && !u.thr_busy && !u.dead_thre)
                u.thre_pending = true;
            // Has to follow the test above, which compares v with the old value to see the enable
            // going from off to on.
            u.ier = v & 0x0F;
            return;
        case UART_FCR:
            // Chips without a FIFO ignore the write. On the others only the enable and trigger
            // bits are kept, and rx is left as it is.
            if (has_fifo(u)) u.fcr = v & (FCR_ENABLE_FIFO | FCR_TRIGGER_MASK);
            return;
        case UART_LCR:
            u.lcr = v;
            return;
        case UART_MCR:
            u.mcr = v & 0x1F;
            return;
        case UART_SCR:
            if (u.chip != UART_8250) u.scr = v;
            return;
        default:
            return;
    }
}

// Each UART answers on eight ports: base 0x3F8 covers 0x3F8 to 0x3FF, so port 0x3FD becomes offset
// 5 in the callers. They hold the bus lock.
FakeUart* uart_at(ScriptedHw& h, uint16_t port) {
    for (FakeUart& u : h.uarts) {
        if (port >= u.base && port < u.base + 8) return &u;
    }
    return nullptr;
}

uint8_t s_port_in(uint16_t port) {
    ScriptedHw& h = *current;
    std::lock_guard<std::mutex> lock(h.bus);
    // A port that nothing claims reads as all ones.
    uint8_t v = 0xFF;
    if (port == PIC_MASTER_DATA) {
        v = h.pic_mask[0];
    } else if (port == PIC_SLAVE_DATA) {
        v = h.pic_mask[1];
    } else if (FakeUart* u = uart_at(h, port)) {
        v = uart_read(*u, static_cast<uint16_t>(port - u->base));
    }
    // Logged after the access because the value is known only then; s_port_out logs before the
    // write takes effect.
    if (h.logging) h.log.push_back({port, v, false, h.ticks.load()});
    return v;
}

void s_port_out(uint16_t port, uint8_t value) {
    ScriptedHw& h = *current;
    std::lock_guard<std::mutex> lock(h.bus);
    if (h.logging) h.log.push_back({port, value, true, h.ticks.load()});
    if (port == PIC_MASTER_DATA) {
        h.pic_mask[0] = value;
    } else if (port == PIC_SLAVE_DATA) {
        h.pic_mask[1] = value;
    } else if (FakeUart* u = uart_at(h, port)) {
        uart_write(*u, static_cast<uint16_t>(port - u->base), value);
    }
}

// Takes the flag as one would a binary semaphore. Without a second thread nobody could turn it
// back on during a wait, so finding it off is counted as an error at once; with threaded set, the
// caller waits for the holder, up to 20 s.
void take_flag(ScriptedHw& h) {
    std::unique_lock<std::mutex> lock(h.flag_mu);
    if (!h.flag && !h.threaded) {
        h.flag_errors++;  // nested interrupts_off, or a delivery with interrupts off
        std::fprintf(stderr, "scripted hardware: interrupts already off\n");
        return;
    }
    if (!h.flag_cv.wait_for(lock, std::chrono::seconds(20), [&] { return h.flag; }))
        die("interrupt flag held for 20 s");
    h.flag = false;
    h.flag_holder = std::this_thread::get_id();
}

void s_interrupts_off() {
    take_flag(*current);
}

void s_interrupts_on() {
    ScriptedHw& h = *current;
    std::lock_guard<std::mutex> lock(h.flag_mu);
    // Turning on a flag that is already on is counted as an error, but the flag still ends up on.
    if (h.flag) {
        h.flag_errors++;
        std::fprintf(stderr, "scripted hardware: interrupts already on\n");
    }
    h.flag = true;
    h.flag_holder = std::thread::id();
    h.flag_cv.notify_all();
}

IsrHandler s_vector_get(uint8_t n) {
    std::lock_guard<std::mutex> lock(current->bus);
    return current->vectors[n];
}

void s_vector_set(uint8_t n, IsrHandler handler) {
    std::lock_guard<std::mutex> lock(current->bus);
    current->vectors[n] = handler;
}

void s_vector_call(IsrHandler handler) {
    if (handler) handler();
}

uint16_t s_bda_read16(uint16_t offset) {
    ScriptedHw& h = *current;
    std::lock_guard<std::mutex> lock(h.bus);
    // The port table holds 16-bit entries, so offset 2 gives bda_com[1], 0x2F8 by default. Odd
    // offsets fall through to 0.
    if (offset <= BDA_COM4 && offset % 2 == 0) return h.bda_com[offset / 2];
    if (offset == BDA_KBD_HEAD) return h.kbd_head;
    if (offset == BDA_KBD_TAIL) return h.kbd_tail;
    return 0;
}

uint32_t s_bda_read32(uint16_t offset) {
    return offset == BDA_TICKS ? current->ticks.load() : 0;
}

void s_wait_for_interrupt() {
    ScriptedHw& h = *current;
    // The limit is 200000 calls in one thread and 50 times that, 10 million, when threaded.
    if (++h.wait_calls > (h.threaded ? 50 * WAIT_CALL_LIMIT : WAIT_CALL_LIMIT))
        die("the driver waits for ever");
    if (h.on_wait) {
        h.on_wait();
    } else {
        h.default_wait();
    }
}

// Filled in by position, so the order must follow the fields of HardwareLayer.
const HardwareLayer scripted_layer = {
    s_port_in,    s_port_out,    s_interrupts_off, s_interrupts_on, s_vector_get,
    s_vector_set, s_vector_call, s_bda_read16,     s_bda_read32,    s_wait_for_interrupt,
    nullptr,  // no interrupt event: the driver's callers fall back to wait_for_interrupt
    nullptr,  // a wait beside other descriptors is a plain poll
};

}  // namespace

// The order of the tests is the priority of the causes. With a received byte and an empty
// transmitter both waiting and enabled, the data is reported until rx is empty, and thre_pending
// survives until it is identified itself.
uint8_t FakeUart::iir_id() const {
    if ((ier & IER_RLSI) && lsr_errors) return IIR_RLSI;
    if ((ier & IER_RDI) && !rx.empty()) return IIR_RDI;
    if ((ier & IER_THRI) && thre_pending) return IIR_THRI;
    if ((ier & IER_MSI) && (msr & MSR_DELTA_MASK)) return IIR_MSI;
    return IIR_NO_INT;
}

void FakeUart::finish_tx() {
    // With no byte held there is nothing to finish, so a stray call raises no cause.
    if (!thr_busy) return;
    thr_busy = false;
    thre_pending = true;
}

// The reference points into the vector and lasts only while it does not reallocate; hw_reset
// reserves room for eight.
FakeUart& ScriptedHw::add_uart(uint16_t base, UartChip chip, int irq) {
    FakeUart u;
    u.base = base;
    u.chip = chip;
    u.irq = irq;
    uarts.push_back(u);
    return uarts.back();
}

// IRQ 4 is the master's base plus 4, IRQ 10 the slave's base plus 2.
uint8_t vector_of_irq(int irq) {
    return static_cast<uint8_t>(irq < 8 ? PIC_MASTER_VECTOR_BASE + irq
                                        : PIC_SLAVE_VECTOR_BASE + (irq - 8));
}

void ScriptedHw::deliver(int irq) {
    IsrHandler handler;
    {
        // The lock covers the lookup alone. The handler's own port accesses take the same mutex,
        // which is not recursive, so holding it across the call would deadlock.
        std::lock_guard<std::mutex> lock(bus);
        handler = vectors[vector_of_irq(irq)];
    }
    take_flag(*this);
    if (handler) handler();
    {
        // The handler may have turned the flag on and the main flow taken it since.
        std::lock_guard<std::mutex> lock(flag_mu);
        if (!flag && flag_holder == std::this_thread::get_id()) {
            flag = true;
            flag_holder = std::thread::id();
            flag_cv.notify_all();
        }
    }
    {
        // The count is atomic, yet it changes under wfi_mu so that a waiter checking it under that
        // lock cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(wfi_mu);
        deliveries++;
    }
    wfi_cv.notify_all();
}

bool ScriptedHw::uart_interrupting(const FakeUart& u) const {
    // OUT2 gates the UART's interrupt output, so a raised cause goes nowhere while it is clear. A
    // set mask bit blocks the IRQ: the initial master mask 0xB8 has bit 4 set and holds back IRQ
    // 4, while 0xA8 lets it through.
    if (!(u.mcr & MCR_OUT2) || u.iir_id() == IIR_NO_INT) return false;
    const bool masked = u.irq < 8 ? (pic_mask[0] >> u.irq) & 1 : (pic_mask[1] >> (u.irq - 8)) & 1;
    return !masked;
}

int ScriptedHw::deliver_pending() {
    std::vector<int> irqs;
    {
        // The IRQs are gathered under the lock and delivered after its release, since deliver
        // takes it again. The list is fixed by then: a cause raised by one of these handlers waits
        // for the next call.
        std::lock_guard<std::mutex> lock(bus);
        for (const FakeUart& u : uarts) {
            if (uart_interrupting(u)) irqs.push_back(u.irq);
        }
    }
    for (int irq : irqs) deliver(irq);
    return static_cast<int>(irqs.size());
}

void ScriptedHw::default_wait() {
    ticks++;
    deliver_pending();
}

std::vector<uint8_t> ScriptedHw::writes_to(uint16_t port) const {
    std::vector<uint8_t> out;
    for (const PortAccess& a : log) {
        if (a.write && a.port == port) out.push_back(a.value);
    }
    return out;
}

// Passing the index of one match plus 1 as from finds the next, which lets a test check the order
// of writes.
int ScriptedHw::find_write(uint16_t port, uint8_t value, size_t from) const {
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].write && log[i].port == port && log[i].value == value)
            return static_cast<int>(i);
    }
    return -1;
}

ScriptedHw& hw() {
    return *current;
}

ScriptedHw& hw_reset() {
    // The layer is taken out before the old object is destroyed, so it is not left installed over
    // state that is being replaced.
    hw_install(nullptr);
    current = std::make_unique<ScriptedHw>();
    current->uarts.reserve(8);  // tests keep references to the UARTs they add
    hw_install(&scripted_layer);
    return *current;
}

// The current object stays alive, so hw() can still be used to inspect the log and counters.
void hw_remove() {
    hw_install(nullptr);
}
