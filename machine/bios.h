// The BIOS data area as the driver reads it: the COM base table, the keyboard buffer
// head and tail, and the timer tick count, which follows the host's local clock.
#pragma once
#include <cstdint>

// COM1 to COM4 base addresses; 0 where the BIOS found no port.
void bios_reset(const uint16_t com_base[4]);
// Tells whether a key is waiting on the console without taking it; nullptr: never.
void bios_set_key_waiting_probe(bool (*probe)());
uint16_t bios_read16(uint16_t offset);  // little-endian, linear 0x400 + offset
uint32_t bios_read32(uint16_t offset);
// Ticks since local midnight, 1193180 / 65536 per second, 0 to 1573039.
uint32_t bios_ticks_now();
