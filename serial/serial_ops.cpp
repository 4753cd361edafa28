// Operations on an open port: queuing and taking bytes, ring queries and flushes, line
// and modem status, break and flow control. They run on the main flow beside the
// port's interrupt routine.
#include <cstring>

#include "serial/hw.h"
#include "serial/serial_internal.h"
#include "serial/serial_port.h"
#include "serial/uart_regs.h"

namespace {

// A full ring keeps one slot empty, so head == tail means empty.
bool tx_full(const SerialPort* sp) {
    return ((sp->tx_head + 1) & sp->tx_mask) == sp->tx_tail.load(std::memory_order_acquire);
}

// The routine reads tx_head and the byte with interrupts disabled; both change together.
void tx_queue(SerialPort* sp, uint8_t byte) {
    interrupts_off();
    sp->tx_buf[sp->tx_head] = byte;
    sp->tx_head = (sp->tx_head + 1) & sp->tx_mask;
    interrupts_on();
}

void wait_thre(const SerialPort* sp) {
    while (!(port_in(reg(sp->lsr_port)) & LSR_THRE)) {
    }
}

}  // namespace

int serial_putc(SerialPort* sp, int32_t byte) {
    if (!sp->is_open) return -1;
    while (tx_full(sp)) {
        if (serial_tx_held(sp)) return -1;
        wait_for_interrupt();
    }
    tx_queue(sp, static_cast<uint8_t>(byte));
    if (!serial_tx_held(sp)) serial_tx_restart(sp);
    return 0;
}

int serial_write(SerialPort* sp, int32_t length, const uint8_t* bytes) {
    if (!sp->is_open) return -1;
    if (length < 0 || bytes == nullptr) return 0;
    const bool string_mode = length == 0;
    const int32_t limit = string_mode ? 0x7FFF : length;
    int32_t i = 0;
    for (; i < limit; ++i) {
        if (string_mode && bytes[i] == 0) break;
        while (tx_full(sp)) {
            if (serial_tx_held(sp)) return i;
            serial_tx_restart(sp);
            wait_for_interrupt();
        }
        tx_queue(sp, bytes[i]);
    }
    if (!serial_tx_held(sp)) serial_tx_restart(sp);
    return i;
}

int serial_tx_free(SerialPort* sp) {
    const uint32_t waiting =
        (sp->tx_head - sp->tx_tail.load(std::memory_order_acquire)) & sp->tx_mask;
    return static_cast<int>(sp->tx_mask - waiting);
}

int serial_rx_find(SerialPort* sp, const char* str) {
    if (str == nullptr) return -1;
    const size_t n = std::strlen(str);
    if (!sp->is_open) return -1;
    const uint32_t count = sp->rx_count.load(std::memory_order_acquire);
    if (count == 0 || n == 0 || n > count) return -1;
    for (uint32_t start = 0; start + n <= count; ++start) {
        size_t j = 0;
        while (j < n && sp->rx_buf[(sp->rx_tail + start + j) & sp->rx_mask] ==
                            static_cast<uint8_t>(str[j])) {
            ++j;
        }
        if (j == n) return static_cast<int>(start);
    }
    return -1;
}

int serial_peek(SerialPort* sp) {
    if (!sp->is_open || sp->rx_count.load(std::memory_order_acquire) == 0) return -1;
    return sp->rx_buf[sp->rx_tail];
}

int serial_getc(SerialPort* sp) {
    if (!sp->is_open || sp->rx_count.load(std::memory_order_acquire) == 0) return -1;
    const uint8_t byte = sp->rx_buf[sp->rx_tail];
    sp->rx_tail = (sp->rx_tail + 1) & sp->rx_mask;
    // Releases the slot: the routine may store into it once it sees the lower count.
    sp->rx_count.fetch_sub(1, std::memory_order_acq_rel);
    return byte;
}

int serial_gets(SerialPort* sp, int32_t count, uint8_t* buffer) {
    if (!sp->is_open) return -1;
    if (count < 0 || buffer == nullptr) return 0;
    const bool string_mode = count == 0;
    const uint32_t limit = string_mode ? sp->rx_mask : static_cast<uint32_t>(count);
    uint32_t i = 0;
    while (i < limit) {
        const int ch = serial_getc(sp);
        if (ch < 0) break;
        buffer[i++] = static_cast<uint8_t>(ch);
        if (string_mode && ch == 0) break;
    }
    if (!string_mode) buffer[i] = 0;
    return static_cast<int>(i);
}

int serial_rx_count(SerialPort* sp) {
    const uint32_t count = sp->rx_count.load(std::memory_order_acquire);
    const uint32_t size = sp->rx_mask + 1;
    return static_cast<int>(count > size ? size : count);
}

int serial_line_status(SerialPort* sp) {
    // Taken and cleared in one step, so an error the routine stores meanwhile is kept.
    int r = sp->line_status.exchange(0) & (LSR_OE | LSR_PE | LSR_FE | LSR_BI | LSR_FIFOE);
    if (sp->rx_overflowed.exchange(0)) r |= 0x01;
    return r;
}

int serial_modem(SerialPort* sp, int32_t op, int32_t a, int32_t b) {
    if (!sp->is_open) return -1;
    if (op == 2) return port_in(reg(sp->mcr_port));
    if (op == 1) {
        const uint8_t bits = static_cast<uint8_t>(a);
        const uint8_t mcr = port_in(reg(sp->mcr_port));
        port_out(reg(sp->mcr_port), b != 0 ? mcr | bits : mcr & static_cast<uint8_t>(~bits));
        return 0;
    }
    return sp->modem_status.fetch_and(0xF0);
}

int serial_break(SerialPort* sp) {
    if (!sp->is_open) return -1;
    while (sp->tx_tail.load(std::memory_order_acquire) != sp->tx_head && !serial_tx_held(sp)) {
        wait_for_interrupt();
    }
    wait_thre(sp);
    const uint8_t lcr = port_in(reg(sp->lcr_port));
    const uint32_t t0 = serial_ticks(sp, 1);
    port_out(reg(sp->lcr_port), lcr | LCR_SBC);
    // Four tick edges: between three and four tick periods, about 165 to 220 ms.
    while (serial_ticks(sp, 1) - t0 < 4) wait_for_interrupt();
    port_out(reg(sp->lcr_port), lcr);
    return 0;
}

void serial_rx_flush(SerialPort* sp) {
    if (!sp->is_open) return;
    interrupts_off();
    sp->rx_tail = sp->rx_head;
    sp->rx_count.store(0, std::memory_order_release);
    // Emptying the ring ends the overflow mark; the dropped bytes stay in rx_dropped.
    sp->rx_overflowed.store(0);
    if (serial_chip(sp) == UART_16550A)
        port_out(reg(sp->fcr_port), FCR_ON_TRIGGER_4 | FCR_CLEAR_RCVR);
    interrupts_on();
}

void serial_tx_flush(SerialPort* sp) {
    if (!sp->is_open) return;
    interrupts_off();
    sp->tx_tail.store(sp->tx_head, std::memory_order_release);
    if (serial_chip(sp) == UART_16550A)
        port_out(reg(sp->fcr_port), FCR_ON_TRIGGER_4 | FCR_CLEAR_XMIT);
    interrupts_on();
}

int serial_flow_control(SerialPort* sp, int32_t mode, int32_t a, int32_t b) {
    if (!sp->is_open) return -1;
    // The routine reads the mode and its characters: they change with interrupts off.
    switch (mode) {
        case FLOW_NONE:
            interrupts_off();
            sp->flow_mode = FLOW_NONE;
            interrupts_on();
            return 0;
        case FLOW_HARDWARE: {
            interrupts_off();
            sp->flow_mode = FLOW_HARDWARE;
            // a's bits 0x1, 0x2, 0x4, 0x8 pick CTS, DSR, RI, DCD.
            sp->hw_flow_mask = static_cast<uint8_t>((a & 0x0F) << 4);
            const uint8_t msr = port_in(reg(sp->msr_port));
            sp->ier_shadow.store((sp->hw_flow_mask & msr) ? IER_ALL : IER_NO_TX);
            interrupts_on();
            return 0;
        }
        case FLOW_XON_XOFF:
            interrupts_off();
            sp->flow_mode = FLOW_XON_XOFF;
            sp->xon_char = static_cast<uint8_t>(a);
            sp->xoff_char = static_cast<uint8_t>(b);
            interrupts_on();
            return 0;
        case FLOW_QUERY_HELD:
            return serial_tx_held(sp) ? 1 : 0;
        case FLOW_SEND_NOW:
            // Past the ring and past a hold: the transmit-empty interrupt is kept off
            // while the holding register is taken.
            port_out(reg(sp->ier_port), IER_NO_TX);
            wait_thre(sp);
            port_out(reg(sp->thr_port), static_cast<uint8_t>(a));
            port_out(reg(sp->ier_port), sp->ier_shadow.load());
            return 0;
        default:
            return 0;
    }
}
