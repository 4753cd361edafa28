// Register vocabulary of the 8250 family and the 8259, shared by the driver and the
// emulated hardware so both spell every register and bit the same way.
#pragma once
#include <cstdint>

// The chips of the 8250 family, numbered as serial_open reports them (its UART type):
// what the driver detects and what each emulated port is built as.
enum UartChip : int32_t { UART_8250 = 1, UART_16450 = 2, UART_16550 = 3, UART_16550A = 4 };

// Offsets from a UART's base address.
constexpr uint16_t UART_RBR = 0;  // read: receive buffer
constexpr uint16_t UART_THR = 0;  // write: transmit holding
constexpr uint16_t UART_DLL = 0;  // divisor latch low, while LCR_DLAB
constexpr uint16_t UART_IER = 1;
constexpr uint16_t UART_DLM = 1;  // divisor latch high, while LCR_DLAB
constexpr uint16_t UART_IIR = 2;  // read
constexpr uint16_t UART_FCR = 2;  // write
constexpr uint16_t UART_LCR = 3;
constexpr uint16_t UART_MCR = 4;
constexpr uint16_t UART_LSR = 5;
constexpr uint16_t UART_MSR = 6;
constexpr uint16_t UART_SCR = 7;

constexpr uint8_t IER_RDI = 0x01;   // received data available
constexpr uint8_t IER_THRI = 0x02;  // transmit holding register empty
constexpr uint8_t IER_RLSI = 0x04;  // receiver line status
constexpr uint8_t IER_MSI = 0x08;   // modem status
constexpr uint8_t IER_ALL = IER_RDI | IER_THRI | IER_RLSI | IER_MSI;  // 0x0F
constexpr uint8_t IER_NO_TX = IER_RDI | IER_RLSI | IER_MSI;           // 0x0D

constexpr uint8_t IIR_NO_INT = 0x01;
constexpr uint8_t IIR_ID_MASK = 0x07;
constexpr uint8_t IIR_MSI = 0x00;
constexpr uint8_t IIR_THRI = 0x02;
constexpr uint8_t IIR_RDI = 0x04;
constexpr uint8_t IIR_RLSI = 0x06;
constexpr uint8_t IIR_TIMEOUT = 0x0C;  // 16550A: character time-out
constexpr uint8_t IIR_FIFO_MASK = 0xC0;
constexpr uint8_t IIR_FIFO_ENABLED = 0xC0;   // 16550A
constexpr uint8_t IIR_FIFO_UNUSABLE = 0x80;  // 16550

constexpr uint8_t FCR_ENABLE_FIFO = 0x01;
constexpr uint8_t FCR_CLEAR_RCVR = 0x02;
constexpr uint8_t FCR_CLEAR_XMIT = 0x04;
constexpr uint8_t FCR_TRIGGER_MASK = 0xC0;
constexpr uint8_t FCR_TRIGGER_1 = 0x00;
constexpr uint8_t FCR_TRIGGER_4 = 0x40;
constexpr uint8_t FCR_TRIGGER_8 = 0x80;
constexpr uint8_t FCR_TRIGGER_14 = 0xC0;
constexpr uint8_t FCR_ON_TRIGGER_4 = FCR_TRIGGER_4 | FCR_ENABLE_FIFO;  // 0x41

constexpr uint8_t LCR_WLEN_MASK = 0x03;  // 0 5 bits ... 3 8 bits
constexpr uint8_t LCR_WLEN7 = 0x02;
constexpr uint8_t LCR_WLEN8 = 0x03;
constexpr uint8_t LCR_STOP2 = 0x04;
constexpr uint8_t LCR_PARITY = 0x08;
constexpr uint8_t LCR_EPAR = 0x10;
constexpr uint8_t LCR_SPAR = 0x20;
constexpr uint8_t LCR_SBC = 0x40;   // set break
constexpr uint8_t LCR_DLAB = 0x80;  // divisor latch access

constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;  // gates the UART's interrupt line on the PC
constexpr uint8_t MCR_LOOP = 0x10;

constexpr uint8_t LSR_DR = 0x01;
constexpr uint8_t LSR_OE = 0x02;
constexpr uint8_t LSR_PE = 0x04;
constexpr uint8_t LSR_FE = 0x08;
constexpr uint8_t LSR_BI = 0x10;
constexpr uint8_t LSR_THRE = 0x20;
constexpr uint8_t LSR_TEMT = 0x40;
constexpr uint8_t LSR_FIFOE = 0x80;

constexpr uint8_t MSR_DCTS = 0x01;
constexpr uint8_t MSR_DDSR = 0x02;
constexpr uint8_t MSR_TERI = 0x04;
constexpr uint8_t MSR_DDCD = 0x08;
constexpr uint8_t MSR_DELTA_MASK = 0x0F;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;

// 8259 programmable interrupt controllers.
constexpr uint16_t PIC_MASTER_CMD = 0x20;
constexpr uint16_t PIC_MASTER_DATA = 0x21;  // mask register
constexpr uint16_t PIC_SLAVE_CMD = 0xA0;
constexpr uint16_t PIC_SLAVE_DATA = 0xA1;
constexpr uint8_t PIC_EOI = 0x20;             // OCW2 non-specific end of interrupt
constexpr uint8_t PIC_SET_PRIORITY_7 = 0xC7;  // OCW2 set priority, IRQ 7 lowest
constexpr uint8_t PIC_MASTER_VECTOR_BASE = 0x08;
constexpr uint8_t PIC_SLAVE_VECTOR_BASE = 0x70;
constexpr int PIC_CASCADE_IRQ = 2;

// BIOS data area offsets (linear 0x400 + offset).
constexpr uint16_t BDA_COM1 = 0x00;
constexpr uint16_t BDA_COM2 = 0x02;
constexpr uint16_t BDA_COM3 = 0x04;
constexpr uint16_t BDA_COM4 = 0x06;
constexpr uint16_t BDA_KBD_HEAD = 0x1A;
constexpr uint16_t BDA_KBD_TAIL = 0x1C;
constexpr uint16_t BDA_TICKS = 0x6C;
constexpr uint32_t BDA_TICKS_PER_DAY = 1573040;  // 0x1800B0, the count restarts at midnight
