// The processor's side of the emulated PC: the interrupt flag, the vector table, the
// halt that waits for an interrupt, and the delivery of one (flag cleared, the vector's
// handler run, the flag set again unless the handler did).
//
// The flag is a binary semaphore, not a recursive lock: interrupts_off waits until it
// is on, then clears it; interrupts_on sets it and wakes waiters. The driver's routine
// sets it itself before its end of interrupt, so a plain mutex would be unlocked by the
// wrong owner, or twice. Lock order: the flag's lock, then the bus lock.
#pragma once
#include <cstdint>

#include "serial/hw.h"

// Power-on: the flag on, no vector but the BIOS's default handler on the 16 IRQ vectors.
void cpu_reset();
// Releases every wait on the flag or for an interrupt, for the machine's stop.
void cpu_stop();
// Until the next cpu_reset, deliveries and waits return at once.
bool cpu_stopping();

void cpu_interrupts_off();
void cpu_interrupts_on();
IsrHandler cpu_vector_get(uint8_t n);
void cpu_vector_set(uint8_t n, IsrHandler handler);
void cpu_vector_call(IsrHandler handler);
// Returns after the next delivery, or after one BIOS tick without any.
void cpu_wait_for_interrupt();

// Delivers what the 8259s request, up to a bound per call so that the machine thread
// also serves its lines; on the machine thread only.
void cpu_deliver_interrupts();
