// Time that moves only when someone looks. The devices do nothing between observable
// moments: when a thread enters the bus (a register access, cli, sti) or the machine
// thread makes its round, the chips are brought from their clock up to the present in
// one step, event by event in virtual time (a character sent or received, a time-out,
// the interrupt it raises and the handler that serves it, run at that instant), so a
// late host wake-up never makes the receiver overrun where the chip running in real time
// would not have. The machine thread looks at most once a quantum while a line is busy,
// so the chips' clock lags the host's by at most about one quantum between looks.
// Every call here is made with the bus lock held.
#pragma once
#include <cstdint>

// A busy line's bytes wait up to a quantum before the console sees them, so a frame
// reaches the feeds' clients within about a quantum and a few ms; each look costs three
// threads a wake-up (this one, the main flow it hands the bytes to, the feeds' thread).
constexpr int64_t MACHINE_QUANTUM_NS = 44'000'000;

// Runs every device event due up to target, delivering the interrupts they raise while
// the flag allows. Stops early, the clock where the events stopped, when an interrupt
// is waiting and another thread has the flag off: that thread's sti catches up.
void catch_up(int64_t target);
// After catch_up(now) in the machine thread's round: a FIFO's character time-out that
// falls within CATCH_UP_LEAD_NS of now (the last bytes of a block just read; four
// characters at 115200 baud) is run now, with what falls due before it, rather than a
// quantum later: those bytes, often a frame's end, would otherwise wait that long.
constexpr int64_t CATCH_UP_LEAD_NS = 1'000'000;
void catch_up_receive_timeouts(int64_t now);
// Delivers what the 8259s request at the present clock (after an access raised it).
void catch_up_deliver();
// When the next device event falls due (a character, a time-out), or -1.
int64_t catch_up_next_event();
// From a thread other than the machine thread, on leaving the bus: whether the machine
// thread must be woken to see what it did (new settings, an event earlier than planned).
bool catch_up_machine_wanted();
