// Opening, closing and interrupt service of one UART, plus the tick clock and the
// keyboard test the driver offers beside them.
#include "serial/serial_port.h"

#include <atomic>
#include <cstddef>

#include "serial/hw.h"
#include "serial/serial_internal.h"
#include "serial/uart_regs.h"

SerialPort receiver_port;
SerialPort output_port;

namespace {

// The machine runs a handler without arguments, so each instance has its own entry.
void receiver_port_isr() {
    serial_isr(&receiver_port);
}
void output_port_isr() {
    serial_isr(&output_port);
}

// Any other SerialPort (a caller's own) borrows a spare entry while it is open.
constexpr int SPARE_ENTRIES = 4;
std::atomic<SerialPort*> spare_bound[SPARE_ENTRIES];

template <int N>
void spare_isr() {
    if (SerialPort* sp = spare_bound[N].load(std::memory_order_acquire)) serial_isr(sp);
}

const IsrHandler spare_entry[SPARE_ENTRIES] = {spare_isr<0>, spare_isr<1>, spare_isr<2>,
                                               spare_isr<3>};

// Index of the spare entry sp holds or may take; -1 when all are taken.
int spare_slot(const SerialPort* sp) {
    int free_slot = -1;
    for (int i = 0; i < SPARE_ENTRIES; ++i) {
        SerialPort* bound = spare_bound[i].load(std::memory_order_relaxed);
        if (bound == sp) return i;
        if (bound == nullptr && free_slot < 0) free_slot = i;
    }
    return free_slot;
}

IsrHandler bind_entry(SerialPort* sp) {
    if (sp == &receiver_port) return receiver_port_isr;
    if (sp == &output_port) return output_port_isr;
    int slot = spare_slot(sp);
    spare_bound[slot].store(sp, std::memory_order_release);
    return spare_entry[slot];
}

void release_entry(const SerialPort* sp) {
    for (auto& bound : spare_bound) {
        if (bound.load(std::memory_order_relaxed) == sp)
            bound.store(nullptr, std::memory_order_release);
    }
}

bool has_entry(const SerialPort* sp) {
    return sp == &receiver_port || sp == &output_port || spare_slot(sp) >= 0;
}

struct DivisorEntry {
    uint32_t rate;
    uint16_t divisor;  // 115200 / rate
};
constexpr DivisorEntry divisors[] = {
    {110, 0x0417},   {300, 0x0180},   {600, 0x00C0},    {1200, 0x0060},
    {2400, 0x0030},  {4800, 0x0018},  {9600, 0x000C},   {19200, 0x0006},
    {38400, 0x0003}, {57600, 0x0002}, {115200, 0x0001},
};

struct CharBits {
    char c;
    uint8_t bits;
};
constexpr CharBits parity_bits[] = {
    {'N', 0x00},
    {'O', LCR_PARITY},
    {'E', LCR_PARITY | LCR_EPAR},
    {'M', LCR_PARITY | LCR_SPAR},
    {'S', LCR_PARITY | LCR_EPAR | LCR_SPAR},
};
constexpr CharBits data_bits_table[] = {{'7', LCR_WLEN7}, {'8', LCR_WLEN8}};
constexpr CharBits stop_bits_table[] = {{'1', 0x00}, {'2', LCR_STOP2}};

template <size_t N>
int lookup(const CharBits (&table)[N], char c) {
    for (const CharBits& e : table) {
        if (e.c == c) return e.bits;
    }
    return -1;
}

// A ring must hold at least one byte; sizes are powers of two so wrapping is a mask.
bool ring_size_ok(int32_t size) {
    return size > 0 && (static_cast<uint32_t>(size) & (static_cast<uint32_t>(size) - 1)) == 0;
}

// A broken or vanished device could keep its interrupt cause or data-ready bit set for
// ever; these bound one interrupt's work (the UART is served again at its next one).
constexpr int ISR_PASS_LIMIT = 256;
constexpr int RX_BYTE_LIMIT = 256;

constexpr uint8_t LSR_ERROR_BITS = LSR_OE | LSR_PE | LSR_FE | LSR_BI | LSR_FIFOE;

void store_received(SerialPort* sp, uint8_t byte) {
    const uint32_t size = sp->rx_mask + 1;
    // A full ring keeps what it holds, in order; the newcomer is counted as lost.
    if (sp->rx_count.load(std::memory_order_acquire) >= size) {
        sp->rx_dropped.fetch_add(1, std::memory_order_relaxed);
        sp->rx_overflowed.store(1, std::memory_order_relaxed);
        return;
    }
    sp->rx_buf[sp->rx_head] = byte;
    sp->rx_head = (sp->rx_head + 1) & sp->rx_mask;
    sp->rx_count.fetch_add(1, std::memory_order_acq_rel);
}

void serve_received(SerialPort* sp) {
    int n = 0;
    uint8_t lsr;
    do {
        sp->isr_byte = port_in(reg(sp->rbr_port));
        const uint8_t byte = sp->isr_byte;
        if (sp->flow_mode == FLOW_XON_XOFF && byte == sp->xon_char) {
            port_out(reg(sp->ier_port), IER_ALL);
            sp->ier_shadow.store(IER_ALL);
        } else if (sp->flow_mode == FLOW_XON_XOFF && byte == sp->xoff_char) {
            port_out(reg(sp->ier_port), IER_NO_TX);
            sp->ier_shadow.store(IER_NO_TX);
        } else {
            store_received(sp, byte);
        }
        // Reading the line status clears its error bits; keep those of the next byte.
        lsr = port_in(reg(sp->lsr_port));
        if (lsr & LSR_ERROR_BITS) sp->line_status.fetch_or(lsr & LSR_ERROR_BITS);
    } while ((lsr & LSR_DR) && ++n < RX_BYTE_LIMIT);
}

void serve_transmit(SerialPort* sp) {
    for (int i = 0; i < sp->tx_burst; ++i) {
        const uint32_t tail = sp->tx_tail.load(std::memory_order_relaxed);
        if (tail == sp->tx_head) break;
        port_out(reg(sp->thr_port), sp->tx_buf[tail]);
        sp->tx_tail.store((tail + 1) & sp->tx_mask, std::memory_order_release);
    }
}

void serve_modem(SerialPort* sp) {
    const uint8_t msr = port_in(reg(sp->msr_port));
    sp->modem_status.store(msr);
    if (sp->flow_mode == FLOW_HARDWARE) {
        const uint8_t ier = (msr & sp->hw_flow_mask) ? IER_ALL : IER_NO_TX;
        sp->ier_shadow.store(ier);
        port_out(reg(sp->ier_port), ier);
    }
}

}  // namespace

void serial_isr(SerialPort* sp) {
    // On chips after the 8250 the enable register is rewritten on entry, so a hold or a
    // run chosen with interrupts on takes effect at the next interrupt of any cause.
    if (serial_chip(sp) != UART_8250) port_out(reg(sp->ier_port), sp->ier_shadow.load());
    sp->isr_iir = port_in(reg(sp->iir_port)) & IIR_ID_MASK;
    if (sp->isr_iir & IIR_NO_INT) {
        // Not ours: another device shares the line.
        if (sp->old_vector) vector_call(sp->old_vector);
    } else {
        int passes = 0;
        do {
            // Only the low three bits count, so the 16550A time-out (0x0C) is received data.
            if (sp->isr_iir == IIR_RLSI) {
                sp->line_status.store(port_in(reg(sp->lsr_port)));
            } else if (sp->isr_iir & IIR_RDI) {
                serve_received(sp);
            } else if (sp->isr_iir & IIR_THRI) {
                serve_transmit(sp);
            } else {
                serve_modem(sp);
            }
            sp->isr_iir = port_in(reg(sp->iir_port)) & IIR_ID_MASK;
        } while (!(sp->isr_iir & IIR_NO_INT) && ++passes < ISR_PASS_LIMIT);
    }
    // Once interrupts are on the main flow may reopen the port and rewrite pic_port.
    const uint32_t pic_port = sp->pic_port;
    interrupts_on();
    port_out(reg(pic_port), PIC_EOI);
    if (pic_port == PIC_SLAVE_CMD) port_out(PIC_MASTER_CMD, PIC_EOI);
}

void serial_tx_restart(SerialPort* sp) {
    port_out(reg(sp->ier_port), IER_NO_TX);
    if (serial_chip(sp) == UART_8250) {
        while (!(port_in(reg(sp->lsr_port)) & LSR_THRE)) {
        }
    }
    // The shadow, not a fixed 0x0F: an XOFF served since the caller looked must stand.
    port_out(reg(sp->ier_port), sp->ier_shadow.load());
}

namespace {

// The rings: each a power of two in size, with storage. Pointers, masks and indexes are
// kept even when a check fails, as the caller's port shows them.
int open_rings(SerialPort* sp, int32_t rx_size, uint8_t* rx_buf, int32_t tx_size, uint8_t* tx_buf) {
    if (!ring_size_ok(rx_size)) return SERIAL_OPEN_BAD_RX_RING;
    sp->rx_mask = static_cast<uint32_t>(rx_size) - 1;
    sp->rx_buf = rx_buf;
    if (rx_buf == nullptr) return SERIAL_OPEN_BAD_RX_RING;
    if (!ring_size_ok(tx_size)) return SERIAL_OPEN_BAD_TX_RING;
    sp->tx_mask = static_cast<uint32_t>(tx_size) - 1;
    sp->tx_buf = tx_buf;
    if (tx_buf == nullptr) return SERIAL_OPEN_BAD_TX_RING;
    sp->tx_tail.store(0);
    sp->tx_head = 0;
    sp->rx_tail = 0;
    sp->rx_head = 0;
    return 1;
}

// The base address and IRQ of port '1' to '4' (the BIOS data area's, else the usual
// ones) or '0' (the caller's); false for any other port or an unusable one.
bool port_address(const SerialPort* sp, char port, uint32_t* base, uint32_t* irq) {
    switch (port) {
        case '1':
            *base = bda_read16(BDA_COM1);
            if (*base == 0) *base = 0x3F8;
            *irq = 4;
            break;
        case '2':
            *base = bda_read16(BDA_COM2);
            if (*base == 0) *base = 0x2F8;
            *irq = 3;
            break;
        case '3':
            // 0x3220 and 0x3228 are the PS/2 addresses of COM3 and COM4.
            *base = bda_read16(BDA_COM3);
            if (*base == 0) *base = 0x3E8;
            *irq = *base == 0x3220 ? 3 : 4;
            break;
        case '4':
            *base = bda_read16(BDA_COM4);
            if (*base == 0) *base = 0x2E8;
            *irq = *base == 0x3228 ? 4 : 3;
            break;
        case '0':
            // The eight registers must lie inside the 16-bit I/O space.
            if (sp->user_base == 0 || sp->user_base > 0xFFF8) return false;
            *base = sp->user_base;
            *irq = sp->user_irq;
            break;
        default:
            return false;
    }
    return *irq <= 15 && has_entry(sp);
}

// The interrupt's vector and 8259; returns its bit in that 8259's mask.
uint8_t route_irq(SerialPort* sp, uint32_t irq) {
    if (irq < 8) {
        sp->vector = PIC_MASTER_VECTOR_BASE + irq;
        sp->pic_port = PIC_MASTER_CMD;
        return static_cast<uint8_t>(1u << irq);
    }
    sp->vector = PIC_SLAVE_VECTOR_BASE + (irq - 8);
    sp->pic_port = PIC_SLAVE_CMD;
    return static_cast<uint8_t>(1u << (irq - 8));
}

// The line control value of parity, data bits and stop bits, or the code of the first
// one that is not known.
int line_control(char parity, char data_bits, char stop_bits, uint8_t* lcr) {
    const int parity_lcr = lookup(parity_bits, parity);
    if (parity_lcr < 0) return SERIAL_OPEN_BAD_PARITY;
    const int data_lcr = lookup(data_bits_table, data_bits);
    if (data_lcr < 0) return SERIAL_OPEN_BAD_DATA_BITS;
    const int stop_lcr = lookup(stop_bits_table, stop_bits);
    if (stop_lcr < 0) return SERIAL_OPEN_BAD_STOP_BITS;
    *lcr = static_cast<uint8_t>(data_lcr | parity_lcr | stop_lcr);
    return 1;
}

void set_register_ports(SerialPort* sp, uint32_t base) {
    sp->thr_port = base + UART_THR;
    sp->rbr_port = base + UART_RBR;
    sp->ier_port = base + UART_IER;
    sp->iir_port = base + UART_IIR;
    sp->fcr_port = base + UART_FCR;
    sp->lcr_port = base + UART_LCR;
    sp->mcr_port = base + UART_MCR;
    sp->lsr_port = base + UART_LSR;
    sp->msr_port = base + UART_MSR;
}

// Presence: with every interrupt disabled nothing may be pending, and enabling the
// transmit-empty interrupt alone must raise exactly that cause (some 8250s need the
// enable written twice).
bool uart_present(SerialPort* sp) {
    port_out(reg(sp->fcr_port), 0x00);
    const uint8_t kept_mcr = port_in(reg(sp->mcr_port));
    const uint8_t kept_ier = port_in(reg(sp->ier_port));
    port_out(reg(sp->ier_port), 0x00);
    port_in(reg(sp->rbr_port));
    port_in(reg(sp->lsr_port));
    port_in(reg(sp->msr_port));
    port_in(reg(sp->iir_port));
    if (port_in(reg(sp->iir_port)) != IIR_NO_INT) return false;
    port_out(reg(sp->lcr_port), 0x00);
    port_out(reg(sp->ier_port), IER_THRI);
    port_out(reg(sp->ier_port), IER_THRI);
    const uint8_t thre_iir = port_in(reg(sp->iir_port));
    port_out(reg(sp->ier_port), kept_ier);
    port_out(reg(sp->mcr_port), kept_mcr);
    return thre_iir == IIR_THRI;
}

// Type: the 8250 has no scratch register; FIFO control answers 0x80 on a 16550,
// whose FIFO is unusable, and 0xC0 on a 16550A. Sets the transmit burst to match.
UartChip detect_chip(SerialPort* sp, uint32_t base) {
    sp->tx_burst = 1;
    port_out(reg(base + UART_SCR), 0x55);
    if (port_in(reg(base + UART_SCR)) != 0x55) return UART_8250;
    port_out(reg(sp->fcr_port), FCR_ON_TRIGGER_4);
    const uint8_t fifo = port_in(reg(sp->iir_port)) & IIR_FIFO_MASK;
    if (fifo == IIR_FIFO_ENABLED) {
        sp->tx_burst = 16;  // the transmit FIFO takes 16 bytes per interrupt
        return UART_16550A;
    }
    port_out(reg(sp->fcr_port), 0x00);
    return fifo == IIR_FIFO_UNUSABLE ? UART_16550 : UART_16450;
}

// 0 for a rate the table does not have.
uint16_t baud_divisor(uint32_t baud) {
    uint16_t divisor = 0;
    for (const DivisorEntry& e : divisors) {
        if (e.rate == baud) divisor = e.divisor;
    }
    return divisor;
}

// The interrupt routine may run from the moment its vector is set: give it a fresh
// state first, so nothing it stores is wiped afterwards.
void install_handler(SerialPort* sp, UartChip type) {
    sp->flow_mode = FLOW_NONE;
    sp->rx_count.store(0);
    sp->line_status.store(0);
    sp->ier_shadow.store(IER_ALL);
    sp->chip_code = type - 1;
    sp->rx_dropped.store(0);
    sp->rx_overflowed.store(0);

    interrupts_off();
    sp->old_vector = vector_get(static_cast<uint8_t>(sp->vector));
    vector_set(static_cast<uint8_t>(sp->vector), bind_entry(sp));
    interrupts_on();
}

// Rate and character format; OUT2 connects the UART's interrupt output to the bus, DTR
// and RTS stay as found. Then whatever the chip held is read away.
void program_line(SerialPort* sp, uint32_t base, uint16_t divisor, uint8_t lcr) {
    port_out(reg(sp->ier_port), 0x00);
    port_out(reg(sp->lcr_port), LCR_DLAB);
    port_out(reg(base + UART_DLL), static_cast<uint8_t>(divisor & 0xFF));
    port_out(reg(base + UART_DLM), static_cast<uint8_t>(divisor >> 8));
    port_out(reg(sp->lcr_port), lcr);

    port_out(reg(sp->mcr_port), port_in(reg(sp->mcr_port)) | MCR_OUT2);

    port_in(reg(sp->iir_port));
    port_in(reg(sp->lsr_port));
    port_in(reg(sp->rbr_port));
    port_in(reg(sp->msr_port));
}

// Every cause but transmit on, and the IRQ unmasked at its 8259 (the mask found kept for
// the close).
void enable_interrupts(SerialPort* sp, uint8_t irq_bit) {
    interrupts_off();
    port_out(reg(sp->ier_port), IER_NO_TX);
    port_in(reg(sp->iir_port));
    const uint16_t mask_port = reg(sp->pic_port + 1);
    sp->saved_pic_mask = port_in(mask_port);
    port_out(mask_port, static_cast<uint8_t>(sp->saved_pic_mask & ~irq_bit));
    sp->modem_status.store(port_in(reg(sp->msr_port)) & 0xF0);
    interrupts_on();
}

}  // namespace

int serial_open(SerialPort* sp, char port, uint32_t baud, char parity, char data_bits,
                char stop_bits, int32_t rx_size, uint8_t* rx_buf, int32_t tx_size,
                uint8_t* tx_buf) {
    if (sp->is_open) serial_close(sp);
    sp->saved_pic_mask = 0;

    const int rings = open_rings(sp, rx_size, rx_buf, tx_size, tx_buf);
    if (rings < 0) return rings;
    uint32_t base = 0;
    uint32_t irq = 0;
    if (!port_address(sp, port, &base, &irq)) return SERIAL_OPEN_BAD_PORT;
    const uint8_t irq_bit = route_irq(sp, irq);
    uint8_t lcr = 0;
    const int format = line_control(parity, data_bits, stop_bits, &lcr);
    if (format < 0) return format;

    set_register_ports(sp, base);
    if (!uart_present(sp)) return SERIAL_OPEN_NO_UART;
    const UartChip type = detect_chip(sp, base);
    const uint16_t divisor = baud_divisor(baud);
    if (divisor == 0) return SERIAL_OPEN_BAD_RATE;

    install_handler(sp, type);
    program_line(sp, base, divisor, lcr);
    enable_interrupts(sp, irq_bit);

    serial_ticks(sp, 0);
    sp->is_open = 1;
    return type;
}

void serial_close(SerialPort* sp) {
    if (!sp->is_open) return;

    if (sp->ier_shadow.load() == IER_ALL) {
        // Let the ring drain, but give up once no byte has left it for 5 ticks: a far
        // end that holds the flow for ever must not hang the program.
        uint32_t t0 = serial_ticks(sp, 1);
        uint32_t last_tail = sp->tx_tail.load(std::memory_order_acquire);
        for (;;) {
            const uint32_t tail = sp->tx_tail.load(std::memory_order_acquire);
            if (tail == sp->tx_head) break;
            if (tail != last_tail) {
                last_tail = tail;
                t0 = serial_ticks(sp, 1);
            } else if (serial_ticks(sp, 1) - t0 > 4) {
                break;
            }
            wait_for_interrupt();
        }
    }

    const uint32_t t0 = serial_ticks(sp, 1);
    while (!(port_in(reg(sp->lsr_port)) & LSR_TEMT) && serial_ticks(sp, 1) - t0 <= 4) {
        wait_for_interrupt();
    }

    // Priority back to IRQ 0 highest, sent to the master even for an IRQ on the slave.
    // The mask is left as open set it: the IRQ stays unmasked.
    if (sp->saved_pic_mask != 0) {
        interrupts_off();
        port_out(PIC_MASTER_CMD, PIC_SET_PRIORITY_7);
        interrupts_on();
    }

    port_out(reg(sp->ier_port), 0x00);
    port_out(reg(sp->mcr_port), port_in(reg(sp->mcr_port)) & static_cast<uint8_t>(~MCR_OUT2));

    interrupts_off();
    if (sp->old_vector) vector_set(static_cast<uint8_t>(sp->vector), sp->old_vector);
    sp->old_vector = nullptr;
    sp->is_open = 0;
    interrupts_on();
    release_entry(sp);
}

uint32_t serial_ticks(SerialPort* sp, int32_t keep) {
    const uint32_t now = bda_read32(BDA_TICKS);
    const uint32_t elapsed =
        now >= sp->tick_ref ? now - sp->tick_ref : now + BDA_TICKS_PER_DAY - sp->tick_ref;
    if (keep == 0) sp->tick_ref = now;
    return elapsed;
}

int serial_key_waiting() {
    return bda_read16(BDA_KBD_HEAD) != bda_read16(BDA_KBD_TAIL) ? 1 : 0;
}
