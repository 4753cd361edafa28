// Interrupt-driven driver for 8250, 16450, 16550 and 16550A UARTs with caller-supplied
// ring buffers and flow control, over the hardware-access layer (serial/hw.h) only.
// Two instances: receiver_port (COM1) and output_port (COM2), each with its own
// interrupt entry point. Negative results are errors; -1 is "not open".
#pragma once
#include <atomic>
#include <cstdint>

#include "serial/hw.h"
#include "serial/uart_regs.h"

// serial_open returns the UART type as a UartChip (serial/uart_regs.h, 1 to 4), or the
// first failure below, checked in the order -1 to -6, then the UART's presence (0), then
// the rate (-7). A port that fails is not open, its vector and interrupt mask untouched.
// The console prints the number when COM1 or COM2 does not open.
// Receive ring not a power of two, or no storage.
constexpr int SERIAL_OPEN_BAD_RX_RING = -1;
// Transmit ring not a power of two, or no storage.
constexpr int SERIAL_OPEN_BAD_TX_RING = -2;
// Port not '0' to '4'; '0' without a base in the I/O space or with an IRQ above 15; or
// no interrupt entry left for a caller's own SerialPort.
constexpr int SERIAL_OPEN_BAD_PORT = -3;
constexpr int SERIAL_OPEN_BAD_PARITY = -4;     // not 'N', 'O', 'E', 'M' or 'S'
constexpr int SERIAL_OPEN_BAD_DATA_BITS = -5;  // not '7' or '8'
constexpr int SERIAL_OPEN_BAD_STOP_BITS = -6;  // not '1' or '2'
constexpr int SERIAL_OPEN_NO_UART = 0;         // no UART answers at the port's address
constexpr int SERIAL_OPEN_BAD_RATE = -7;       // not in the divisor table (110 to 115200)

// Flow control modes.
constexpr int FLOW_NONE = 0;
constexpr int FLOW_HARDWARE = 1;
constexpr int FLOW_XON_XOFF = 2;
constexpr int FLOW_QUERY_HELD = 3;
constexpr int FLOW_SEND_NOW = 4;

struct SerialPort {
    int32_t is_open;
    uint32_t user_base;  // port '0': caller-defined base address (0: none)
    uint8_t user_irq;
    IsrHandler old_vector;  // handler found on the vector at open; nullptr when none held
    // Receive ring: the interrupt routine alone writes rx_buf and rx_head, the main side
    // alone rx_tail; rx_count is the fill level, changed in single atomic steps.
    uint32_t rx_head;
    uint32_t rx_tail;
    // Transmit ring: the main side alone writes tx_buf and tx_head (interrupts off), the
    // routine alone advances tx_tail.
    uint32_t tx_head;
    std::atomic<uint32_t> tx_tail;
    std::atomic<uint32_t> rx_count;
    std::atomic<uint8_t> ier_shadow;  // 0x0F transmission runs, 0x0D held
    std::atomic<uint8_t> modem_status;
    std::atomic<uint8_t> line_status;
    int32_t vector;
    int32_t flow_mode;
    int32_t tx_burst;  // bytes per transmit interrupt: 16 on a 16550A, else 1
    uint32_t thr_port;
    uint32_t rbr_port;
    uint32_t iir_port;
    uint32_t fcr_port;
    uint32_t ier_port;
    uint32_t mcr_port;
    uint32_t lsr_port;
    uint32_t lcr_port;
    uint32_t msr_port;
    int32_t chip_code;  // UART type - 1
    uint32_t pic_port;  // 0x20 or 0xA0; mask register at pic_port + 1
    uint32_t rx_mask;
    uint32_t tx_mask;
    uint8_t xon_char;
    uint8_t xoff_char;
    uint8_t hw_flow_mask;
    uint8_t* rx_buf;
    uint8_t* tx_buf;
    uint8_t saved_pic_mask;
    uint8_t isr_iir;
    uint8_t isr_byte;
    uint32_t tick_ref;
    // A byte that finds the receive ring full is dropped and counted, never overwrites.
    std::atomic<uint32_t> rx_dropped;    // since the port was opened
    std::atomic<uint8_t> rx_overflowed;  // set on a drop, reported once by serial_line_status
};

extern SerialPort receiver_port;  // '1', COM1
extern SerialPort output_port;    // '2', COM2

int serial_open(SerialPort* sp, char port, uint32_t baud, char parity, char data_bits,
                char stop_bits, int32_t rx_size, uint8_t* rx_buf, int32_t tx_size, uint8_t* tx_buf);
void serial_close(SerialPort* sp);
void serial_isr(SerialPort* sp);
uint32_t serial_ticks(SerialPort* sp, int32_t keep);
int serial_key_waiting();

int serial_putc(SerialPort* sp, int32_t byte);
// Number of bytes queued (fewer than asked when it stopped on a full ring while held);
// -1 when not open. Length 0: a zero-terminated string of at most 32767 bytes.
int serial_write(SerialPort* sp, int32_t length, const uint8_t* bytes);
int serial_tx_free(SerialPort* sp);  // bytes that can be queued without waiting
int serial_rx_find(SerialPort* sp, const char* str);
int serial_peek(SerialPort* sp);
int serial_getc(SerialPort* sp);
int serial_gets(SerialPort* sp, int32_t count, uint8_t* buffer);
int serial_rx_count(SerialPort* sp);
int serial_line_status(SerialPort* sp);
int serial_modem(SerialPort* sp, int32_t op, int32_t a = 0, int32_t b = 0);
int serial_break(SerialPort* sp);
void serial_rx_flush(SerialPort* sp);
void serial_tx_flush(SerialPort* sp);
int serial_flow_control(SerialPort* sp, int32_t mode, int32_t a = 0, int32_t b = 0);

// What the application may know of a port without reaching into the driver's state.
inline bool serial_is_open(const SerialPort* sp) {
    return sp->is_open != 0;
}
// Bytes dropped on a full receive ring since the port was opened.
inline uint32_t serial_rx_dropped(const SerialPort* sp) {
    return sp->rx_dropped.load();
}
// The most bytes the transmit ring can hold at once.
inline int serial_tx_capacity(const SerialPort* sp) {
    return static_cast<int>(sp->tx_mask);
}

// 1 while transmission is held by flow control.
inline bool serial_tx_held(const SerialPort* sp) {
    return sp->ier_shadow.load() == IER_NO_TX;
}

// The chip an open port found; chip_code keeps it as the type minus one.
inline UartChip serial_chip(const SerialPort* sp) {
    return static_cast<UartChip>(sp->chip_code + 1);
}
