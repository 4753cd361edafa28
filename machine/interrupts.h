// The processor's side of the emulated PC: the interrupt flag, the vector table, the
// halt that waits for an interrupt, the event that tells the main flow of deliveries,
// and the delivery itself (flag cleared, the vector's handler run, the flag set again
// unless the handler did).
//
// The flag is a binary semaphore, not a recursive lock: interrupts_off waits until it
// is on, then clears it; interrupts_on sets it and wakes waiters. The driver's routine
// sets it itself before its end of interrupt, so a plain mutex would be unlocked by the
// wrong owner, or twice. Deliveries happen on whichever thread holds the bus when an
// interrupt is due and the flag is on: the machine thread in its round, or the main
// flow in its wait beside the machine (machine.h) or at an access, a cli or an sti, as
// a PC takes an interrupt in a halt or between two instructions. cli first brings the devices up to
// now, so the time the flag is off starts at the present.
#pragma once
#include <cstdint>

#include "serial/hw.h"

// Power-on: the flag on, no vector but the BIOS's default handler on the 16 IRQ vectors,
// the interrupt event made. false when it cannot be made.
bool cpu_reset();
// Releases every wait for an interrupt, for the machine's stop; cpu_close then frees
// the event.
void cpu_stop();
void cpu_close();
bool cpu_stopping();

void cpu_interrupts_off();
void cpu_interrupts_on();
IsrHandler cpu_vector_get(uint8_t n);
void cpu_vector_set(uint8_t n, IsrHandler handler);
void cpu_vector_call(IsrHandler handler);
// Returns after the next delivery, or after one BIOS tick without any (the PC's timer
// interrupt would end a halt then too).
void cpu_wait_for_interrupt();
int cpu_interrupt_event_fd();
// The flag is on and this thread is in no handler: an interrupt could be delivered here.
bool cpu_can_take_interrupts_here();
// A delivery the interrupt event tells of has not been taken by a wait yet.
bool cpu_delivery_unseen();
// A delivery has been made: the interrupt event turns readable (once until taken). On a
// thread that checks the mark (below) it is only marked, for that thread's next wait.
void cpu_signal_delivery();
// From now on this thread asks cpu_delivery_unseen before every wait on the event (as
// machine_wait_beside and cpu_wait_for_interrupt do), so its own deliveries are marked
// without the descriptor's write and read. Deliveries on other threads still write.
void cpu_this_thread_checks_the_mark();

enum class Delivery {
    made,            // a handler ran (or the request went away at the acknowledge)
    flag_mine,       // this thread has the flag off, or is itself in a handler
    flag_elsewhere,  // another thread has it off
};
// With the bus lock held: takes the interrupt the 8259s request if the flag is on.
Delivery cpu_try_deliver();
