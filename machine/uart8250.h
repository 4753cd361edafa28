// One emulated 8250-family UART (8250, 16450, 16550, 16550A) at the register level.
// Time is passed in by the caller (monotonic nanoseconds); the line side is reached
// through UartLine callbacks and the events word, so the model never knows what is on
// the far end. Not thread-safe: the machine holds its bus lock around every call.
#pragma once
#include <cstdint>

#include "endpoint/line_settings.h"
#include "serial/uart_regs.h"

constexpr int UART_FIFO_SIZE = 16;

// What the model reports to the machine, which passes it on to the endpoint.
constexpr uint8_t UART_EV_LINE = 0x01;    // speed or framing changed (DLAB off)
constexpr uint8_t UART_EV_MODEM = 0x02;   // DTR or RTS pin changed
constexpr uint8_t UART_EV_BREAK = 0x04;   // LCR set-break changed
constexpr uint8_t UART_EV_ACTIVE = 0x08;  // OUT2 changed: the driver opened or closed
constexpr uint8_t UART_EV_CLOSED = 0x10;  // OUT2 fell, whether or not it has risen again

struct UartLine {
    void* opaque;
    void (*transmit)(void* opaque, uint8_t byte);  // a character left the shift register
    void (*irq)(void* opaque, bool level);         // the IRQ line on the PC bus changed
};

struct Uart8250 {
    UartChip chip;
    UartLine line;

    // Registers as the datasheet names them. RBR and THR are the heads of rx_fifo and
    // tx_fifo, which hold one byte when the FIFOs are off.
    uint8_t rbr;  // the character last taken from the receiver
    uint8_t ier;
    uint8_t iir;
    uint8_t fcr;
    uint8_t lcr;
    uint8_t mcr;
    uint8_t lsr;
    uint8_t msr;
    uint8_t scr;
    uint16_t divisor;

    uint8_t rx_fifo[UART_FIFO_SIZE];
    uint8_t rx_first;
    uint8_t rx_count;
    uint8_t tx_fifo[UART_FIFO_SIZE];
    uint8_t tx_first;
    uint8_t tx_count;

    uint8_t tsr;  // transmit shift register
    bool tsr_busy;
    int64_t tsr_done_at;  // when the character in the shift register has gone out
    int64_t rx_ready_at;  // earliest time the next character can be complete
    bool timeout_armed;   // 16550A character time-out timer
    int64_t timeout_at;

    bool thr_ipending;      // THRE interrupt latched, cleared by IIR read or THR write
    bool timeout_ipending;  // 16550A character time-out (IIR 0x0C)
    uint8_t modem_in;       // CTS/DSR/RI/DCD as the far end drives them
    bool line_dirty;        // divisor or framing written while DLAB was on
    bool irq_level;
    uint8_t events;     // UART_EV_*, taken by the machine
    uint32_t overruns;  // characters lost to a full RBR or FIFO
};

// Power-on state; modem_lines is what the far end drives then (no delta bits).
void uart_reset(Uart8250* u, UartChip chip, const UartLine& line, uint8_t modem_lines);
uint8_t uart_read(Uart8250* u, uint16_t offset, int64_t now_ns);
void uart_write(Uart8250* u, uint16_t offset, uint8_t value, int64_t now_ns);

// Receive side: a character from the far end is complete no earlier than one character
// time after the previous one. uart_rx_ready_at says when the next can enter.
int64_t uart_rx_ready_at(const Uart8250* u);
void uart_receive(Uart8250* u, uint8_t byte, int64_t now_ns);
// The same on a virtual clock: the character is complete at exactly when, which is no
// earlier than uart_rx_ready_at.
void uart_receive_at(Uart8250* u, uint8_t byte, int64_t when_ns);
void uart_set_modem_lines(Uart8250* u, uint8_t lines);  // MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD

// Runs the clock to now: at most one character leaves the shift register per call, and
// the 16550A character time-out fires.
void uart_advance(Uart8250* u, int64_t now_ns);
// When uart_advance next has something to do, or -1.
int64_t uart_next_event(const Uart8250* u);

int64_t uart_char_time_ns(const Uart8250* u);
LineSettings uart_line_settings(const Uart8250* u);
