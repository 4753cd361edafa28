// The PC's two 8259A interrupt controllers: the master at 0x20/0x21 with the slave
// cascaded on its IRQ 2 at 0xA0/0xA1. Edge-triggered requests, fully nested priority,
// non-specific and specific end of interrupt, priority rotation commands. Not
// thread-safe: the machine holds its bus lock around every call.
#pragma once
#include <cstdint>

struct Pic8259 {
    uint8_t irr;  // interrupt request register
    uint8_t isr;  // in-service register
    uint8_t imr;  // interrupt mask register
    uint8_t vector_base;
    uint8_t lowest;    // IRQ of lowest priority (7 after reset)
    uint8_t lines;     // level of each request input, for edge detection
    bool read_isr;     // OCW3: the command port reads ISR instead of IRR
    uint8_t icw_next;  // initialisation: 0 done, else the ICW number expected
    bool icw4_wanted;
    bool single;
};

struct PicPair {
    Pic8259 master;
    Pic8259 slave;
    bool int_output;  // the master's INT line to the processor
};

void pic_reset(PicPair* p);
// Level of request input irq (0 to 15); a rising edge requests the interrupt.
void pic_set_irq(PicPair* p, int irq, bool level);
uint8_t pic_read(PicPair* p, uint16_t port);
void pic_write(PicPair* p, uint16_t port, uint8_t value);
// The processor's acknowledge: the vector of the highest-priority pending IRQ, now in
// service; -1 when none is pending any more.
int pic_acknowledge(PicPair* p);
