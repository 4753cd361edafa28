// A serial device opened raw (8N1, no flow control, no echo, no line discipline) at any
// rate the driver takes, through termios2 and BOTHER; apart because <asm/termbits.h>
// and <termios.h> cannot meet in one file.
#pragma once
#include <cstdint>
#include <string>

// A non-blocking descriptor, or -1 with the reason in *err.
int serial_device_open(const char* path, uint32_t rate, std::string* err);
// The input rate the device's settings hold now (bits per second), 0 if unknown.
uint32_t serial_device_rate(int fd);
