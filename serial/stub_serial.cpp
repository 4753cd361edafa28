// Temporary: stand-ins until the driver lands.
#include "serial/serial_port.h"
// Static storage zeroes both ports and nothing here writes to them, so serial_is_open stays false
// and serial_tx_capacity gives 0.
SerialPort receiver_port;
SerialPort output_port;
// 0 is SERIAL_OPEN_NO_UART, so callers see an absent chip, not a rejected argument.
int serial_open(SerialPort*, char, uint32_t, char, char, char, int32_t, uint8_t*, int32_t, uint8_t*) { return 0; }
void serial_close(SerialPort*) {}
void serial_isr(SerialPort*) {}
// Elapsed time never grows, so a loop waiting for ticks to pass would not end.
uint32_t serial_ticks(SerialPort*, int32_t) { return 0; }
int serial_key_waiting() { return 0; }
int serial_putc(SerialPort*, int32_t) { return -1; }
// -1 is the "not open" result, given even for length 0.
int serial_write(SerialPort*, int32_t, const uint8_t*) { return -1; }
int serial_tx_free(SerialPort*) { return 0; }
int serial_rx_find(SerialPort*, const char*) { return -1; }
int serial_peek(SerialPort*) { return -1; }
int serial_getc(SerialPort*) { return -1; }
int serial_gets(SerialPort*, int32_t, uint8_t*) { return -1; }
int serial_rx_count(SerialPort*) { return 0; }
int serial_line_status(SerialPort*) { return 0; }
int serial_modem(SerialPort*, int32_t, int32_t, int32_t) { return -1; }
int serial_break(SerialPort*) { return -1; }
void serial_rx_flush(SerialPort*) {}
void serial_tx_flush(SerialPort*) {}
int serial_flow_control(SerialPort*, int32_t, int32_t, int32_t) { return -1; }
