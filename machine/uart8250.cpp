#include "machine/uart8250.h"

#include <algorithm>

#include "serial/uart_regs.h"

namespace {

constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;
constexpr uint8_t MSR_LINES = MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD;
constexpr uint8_t FCR_DMA_MODE = 0x08;
constexpr int RX_TRIGGER[4] = {1, 4, 8, 14};  // FCR bits 7-6
constexpr int TIMEOUT_CHARS = 4;              // 16550A: time-out after 4 character times

bool fifo_on(const Uart8250* u) {
    return u->chip == UART_16550A && (u->fcr & FCR_ENABLE_FIFO);
}

int fifo_capacity(const Uart8250* u) {
    return fifo_on(u) ? UART_FIFO_SIZE : 1;
}

uint8_t data_mask(const Uart8250* u) {
    return static_cast<uint8_t>(0xFF >> (3 - (u->lcr & LCR_WLEN_MASK)));
}

uint8_t iir_fifo_bits(const Uart8250* u) {
    if (!(u->fcr & FCR_ENABLE_FIFO)) return 0;
    // The 16550 answers the FIFO enable but its FIFO does not work: bit 7 alone.
    return u->chip == UART_16550A ? IIR_FIFO_ENABLED : IIR_FIFO_UNUSABLE;
}

bool rx_data_available(const Uart8250* u) {
    if (fifo_on(u)) return u->rx_count >= RX_TRIGGER[u->fcr >> 6];
    return u->rx_count > 0;
}

// Recomputes IIR from scratch in priority order and drives the IRQ line.
void uart_update_irq(Uart8250* u) {
    uint8_t id = IIR_NO_INT;
    if ((u->ier & IER_RLSI) && (u->lsr & LSR_ERRORS)) {
        id = IIR_RLSI;
    } else if ((u->ier & IER_RDI) && u->timeout_ipending) {
        id = IIR_TIMEOUT;
    } else if ((u->ier & IER_RDI) && rx_data_available(u)) {
        id = IIR_RDI;
    } else if ((u->ier & IER_THRI) && u->thr_ipending) {
        id = IIR_THRI;
    } else if ((u->ier & IER_MSI) && (u->msr & MSR_DELTA_MASK)) {
        id = IIR_MSI;
    }
    u->iir = id | iir_fifo_bits(u);
    // OUT2 enables the PC's tri-state driver on the IRQ line. In loopback the chip
    // forces its OUT2 pin inactive, so no interrupt reaches the 8259.
    bool level = !(id & IIR_NO_INT) && (u->mcr & MCR_OUT2) && !(u->mcr & MCR_LOOP);
    if (level != u->irq_level) {
        u->irq_level = level;
        if (u->line.irq) u->line.irq(u->line.opaque, level);
    }
}

void set_msr_lines(Uart8250* u, uint8_t lines) {
    uint8_t old = u->msr & MSR_LINES;
    uint8_t diff = old ^ lines;
    uint8_t delta = 0;
    if (diff & MSR_CTS) delta |= MSR_DCTS;
    if (diff & MSR_DSR) delta |= MSR_DDSR;
    if (diff & MSR_DCD) delta |= MSR_DDCD;
    if ((old & MSR_RI) && !(lines & MSR_RI)) delta |= MSR_TERI;  // trailing edge only
    u->msr = static_cast<uint8_t>(lines | (u->msr & MSR_DELTA_MASK) | delta);
}

// In loopback the modem control outputs drive the modem status inputs.
uint8_t loopback_lines(uint8_t mcr) {
    uint8_t lines = 0;
    if (mcr & MCR_RTS) lines |= MSR_CTS;
    if (mcr & MCR_DTR) lines |= MSR_DSR;
    if (mcr & MCR_OUT1) lines |= MSR_RI;
    if (mcr & MCR_OUT2) lines |= MSR_DCD;
    return lines;
}

void rx_clear(Uart8250* u) {
    u->rx_count = 0;
    u->lsr &= static_cast<uint8_t>(~LSR_DR);
    u->timeout_ipending = false;
    u->timeout_armed = false;
}

void thr_now_empty(Uart8250* u) {
    u->lsr |= LSR_THRE;
    u->thr_ipending = true;
}

void tx_clear(Uart8250* u) {
    u->tx_count = 0;
    if (!(u->lsr & LSR_THRE)) thr_now_empty(u);
    if (!u->tsr_busy) u->lsr |= LSR_TEMT;
}

// Holding register (or FIFO head) into the shift register. THRE comes back as soon as
// the holding register is empty, one character before TEMT.
void tx_load(Uart8250* u, int64_t start) {
    u->tsr = u->tx_fifo[u->tx_first];
    u->tx_first = static_cast<uint8_t>((u->tx_first + 1) % UART_FIFO_SIZE);
    u->tx_count--;
    u->tsr_busy = true;
    u->tsr_done_at = start + uart_char_time_ns(u);
    if (u->tx_count == 0) thr_now_empty(u);
}

void receive_at(Uart8250* u, uint8_t byte, int64_t when) {
    byte &= data_mask(u);
    int64_t ct = uart_char_time_ns(u);
    if (u->rx_count == fifo_capacity(u)) {
        u->lsr |= LSR_OE;
        u->overruns++;
        // Without FIFO the new character overwrites RBR; a full 16550A FIFO keeps its
        // contents and the character in the shift register is lost.
        if (!fifo_on(u)) u->rx_fifo[u->rx_first] = byte;
    } else {
        u->rx_fifo[(u->rx_first + u->rx_count) % UART_FIFO_SIZE] = byte;
        u->rx_count++;
    }
    u->lsr |= LSR_DR;
    u->rx_ready_at = when + ct;
    if (fifo_on(u)) {
        u->timeout_armed = true;
        u->timeout_at = when + TIMEOUT_CHARS * ct;
    }
}

uint8_t read_rbr(Uart8250* u, int64_t now) {
    if (u->rx_count > 0) {
        u->rbr = u->rx_fifo[u->rx_first];
        u->rx_first = static_cast<uint8_t>((u->rx_first + 1) % UART_FIFO_SIZE);
        u->rx_count--;
    }
    if (u->rx_count == 0) u->lsr &= static_cast<uint8_t>(~LSR_DR);
    u->timeout_ipending = false;
    u->timeout_armed = fifo_on(u) && u->rx_count > 0;
    if (u->timeout_armed) u->timeout_at = now + TIMEOUT_CHARS * uart_char_time_ns(u);
    return u->rbr;
}

void write_thr(Uart8250* u, uint8_t value, int64_t now) {
    if (u->tx_count < fifo_capacity(u)) {
        u->tx_fifo[(u->tx_first + u->tx_count) % UART_FIFO_SIZE] = value;
        u->tx_count++;
    }  // else: a write to a full transmit FIFO is lost, as on the chip
    u->lsr &= static_cast<uint8_t>(~(LSR_THRE | LSR_TEMT));
    u->thr_ipending = false;
    if (!u->tsr_busy) tx_load(u, now);
}

void write_ier(Uart8250* u, uint8_t value) {
    uint8_t changed = (u->ier ^ value) & IER_ALL;
    u->ier = value & IER_ALL;
    // Enabling the THRE interrupt while the holding register is empty raises it, even
    // after an IIR read had cleared it; drivers rely on this to start transmission.
    if (changed & IER_THRI) u->thr_ipending = (u->ier & IER_THRI) && (u->lsr & LSR_THRE);
}

void write_fcr(Uart8250* u, uint8_t value) {
    if (u->chip == UART_8250 || u->chip == UART_16450) return;  // no FCR
    if (u->chip == UART_16550) {
        u->fcr = value & FCR_ENABLE_FIFO;
        return;
    }
    bool was_on = u->fcr & FCR_ENABLE_FIFO;
    if (!(value & FCR_ENABLE_FIFO)) {
        // Clearing FCR0 empties both FIFOs; the other bits are not programmed.
        if (was_on) {
            rx_clear(u);
            tx_clear(u);
        }
        u->fcr = 0;
        return;
    }
    u->fcr = value & (FCR_ENABLE_FIFO | FCR_DMA_MODE | FCR_TRIGGER_MASK);
    if (!was_on || (value & FCR_CLEAR_RCVR)) rx_clear(u);
    if (!was_on || (value & FCR_CLEAR_XMIT)) tx_clear(u);
}

void write_lcr(Uart8250* u, uint8_t value, int64_t now) {
    uint8_t old = u->lcr;
    u->lcr = value;
    if ((old ^ value) & (LCR_WLEN_MASK | LCR_STOP2 | LCR_PARITY | LCR_EPAR | LCR_SPAR)) {
        u->line_dirty = true;
    }
    if ((old ^ value) & LCR_SBC) {
        u->events |= UART_EV_BREAK;
        // Looped back, a break reaches the receiver as one zero character with BI.
        if ((value & LCR_SBC) && (u->mcr & MCR_LOOP)) {
            receive_at(u, 0, now);
            u->lsr |= LSR_BI;
        }
    }
    if (!(value & LCR_DLAB) && u->line_dirty) {
        u->line_dirty = false;
        u->events |= UART_EV_LINE;
    }
}

void write_mcr(Uart8250* u, uint8_t value) {
    uint8_t old = u->mcr;
    u->mcr = value & (MCR_DTR | MCR_RTS | MCR_OUT1 | MCR_OUT2 | MCR_LOOP);
    uint8_t changed = old ^ u->mcr;
    if (changed & (MCR_DTR | MCR_RTS | MCR_LOOP)) u->events |= UART_EV_MODEM;
    if (changed & MCR_OUT2) u->events |= UART_EV_ACTIVE;
    if (changed & old & MCR_OUT2) u->events |= UART_EV_CLOSED;
    if (u->mcr & MCR_LOOP) {
        set_msr_lines(u, loopback_lines(u->mcr));
    } else if (changed & MCR_LOOP) {
        set_msr_lines(u, u->modem_in);
    }
}

}  // namespace

void uart_reset(Uart8250* u, UartChip chip, const UartLine& line, uint8_t modem_lines) {
    *u = Uart8250{};
    u->chip = chip;
    u->line = line;
    u->iir = IIR_NO_INT;
    u->lcr = LCR_WLEN8;            // 8N1, as the BIOS's port set-up leaves it
    u->mcr = MCR_DTR | MCR_RTS;    // 0x03: the BIOS leaves DTR and RTS raised
    u->lsr = LSR_TEMT | LSR_THRE;  // 0x60: nothing to send, nothing received
    u->divisor = 12;               // 115200 / 12 = 9600 baud
    u->modem_in = modem_lines & MSR_LINES;
    u->msr = u->modem_in;
    uart_update_irq(u);
}

uint8_t uart_read(Uart8250* u, uint16_t offset, int64_t now_ns) {
    uint8_t value = 0xFF;
    switch (offset & 7) {
        case UART_RBR:
            value = (u->lcr & LCR_DLAB) ? static_cast<uint8_t>(u->divisor) : read_rbr(u, now_ns);
            break;
        case UART_IER:
            value = (u->lcr & LCR_DLAB) ? static_cast<uint8_t>(u->divisor >> 8) : u->ier;
            break;
        case UART_IIR:
            value = u->iir;
            if ((value & (IIR_ID_MASK | IIR_TIMEOUT)) == IIR_THRI) u->thr_ipending = false;
            break;
        case UART_LCR:
            value = u->lcr;
            break;
        case UART_MCR:
            value = u->mcr;
            break;
        case UART_LSR:
            value = u->lsr;
            u->lsr &= static_cast<uint8_t>(~LSR_ERRORS);
            break;
        case UART_MSR:
            value = u->msr;
            u->msr &= static_cast<uint8_t>(~MSR_DELTA_MASK);
            break;
        case UART_SCR:
            // The 8250 has no scratch register: the bus floats.
            value = u->chip == UART_8250 ? 0xFF : u->scr;
            break;
    }
    uart_update_irq(u);
    return value;
}

void uart_write(Uart8250* u, uint16_t offset, uint8_t value, int64_t now_ns) {
    switch (offset & 7) {
        case UART_THR:
            if (u->lcr & LCR_DLAB) {
                u->divisor = static_cast<uint16_t>((u->divisor & 0xFF00) | value);
                u->line_dirty = true;
            } else {
                write_thr(u, value, now_ns);
            }
            break;
        case UART_IER:
            if (u->lcr & LCR_DLAB) {
                u->divisor = static_cast<uint16_t>((u->divisor & 0x00FF) | (value << 8));
                u->line_dirty = true;
            } else {
                write_ier(u, value);
            }
            break;
        case UART_FCR:
            write_fcr(u, value);
            break;
        case UART_LCR:
            write_lcr(u, value, now_ns);
            break;
        case UART_MCR:
            write_mcr(u, value);
            break;
        case UART_LSR:
        case UART_MSR:
            break;  // factory test registers: writes ignored
        case UART_SCR:
            if (u->chip != UART_8250) u->scr = value;
            break;
    }
    uart_update_irq(u);
}

int64_t uart_rx_ready_at(const Uart8250* u) {
    return u->rx_ready_at;
}

void uart_receive(Uart8250* u, uint8_t byte, int64_t now_ns) {
    // A late caller catches up by at most one character, so a stalled host never makes
    // the line run faster than its rate for more than a character or two.
    receive_at(u, byte, std::max(u->rx_ready_at, now_ns - uart_char_time_ns(u)));
    uart_update_irq(u);
}

void uart_receive_at(Uart8250* u, uint8_t byte, int64_t when_ns) {
    receive_at(u, byte, std::max(u->rx_ready_at, when_ns));
    uart_update_irq(u);
}

void uart_set_modem_lines(Uart8250* u, uint8_t lines) {
    u->modem_in = lines & MSR_LINES;
    if (!(u->mcr & MCR_LOOP)) set_msr_lines(u, u->modem_in);
    uart_update_irq(u);
}

void uart_advance(Uart8250* u, int64_t now_ns) {
    if (u->tsr_busy && now_ns >= u->tsr_done_at) {
        uint8_t byte = u->tsr & data_mask(u);
        int64_t done = u->tsr_done_at;
        u->tsr_busy = false;
        if (u->mcr & MCR_LOOP) {
            receive_at(u, byte, done);  // the serial output is held marking
        } else if (u->line.transmit) {
            u->line.transmit(u->line.opaque, byte);
        }
        if (u->tx_count > 0) {
            tx_load(u, std::max(done, now_ns - uart_char_time_ns(u)));
        } else {
            u->lsr |= LSR_TEMT;
        }
    }
    if (u->timeout_armed && now_ns >= u->timeout_at) {
        u->timeout_armed = false;
        if (fifo_on(u) && u->rx_count > 0) u->timeout_ipending = true;
    }
    uart_update_irq(u);
}

int64_t uart_next_event(const Uart8250* u) {
    int64_t next = -1;
    if (u->tsr_busy) next = u->tsr_done_at;
    if (u->timeout_armed && (next < 0 || u->timeout_at < next)) next = u->timeout_at;
    return next;
}

int64_t uart_char_time_ns(const Uart8250* u) {
    return line_char_ns(u->divisor, 5 + (u->lcr & LCR_WLEN_MASK), u->lcr & LCR_PARITY,
                        u->lcr & LCR_STOP2);
}

LineSettings uart_line_settings(const Uart8250* u) {
    LineSettings s{};
    uint32_t divisor = u->divisor ? u->divisor : 65536;
    s.baud = 115200 / divisor;
    if (s.baud == 0) s.baud = 1;
    s.data_bits = static_cast<uint8_t>(5 + (u->lcr & LCR_WLEN_MASK));
    if (!(u->lcr & LCR_PARITY)) {
        s.parity = 'N';
    } else if (u->lcr & LCR_SPAR) {
        s.parity = (u->lcr & LCR_EPAR) ? 'S' : 'M';  // stick parity: EPS 0 sends a 1
    } else {
        s.parity = (u->lcr & LCR_EPAR) ? 'E' : 'O';
    }
    s.stop_bits = (u->lcr & LCR_STOP2) ? 2 : 1;
    return s;
}
