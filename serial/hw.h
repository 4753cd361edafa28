// The hardware-access layer: everything the UART driver knows of the machine. The calls
// forward to whichever realisation is installed (the emulated PC, a scripted layer in
// tests); with none installed the bus is empty (ports read 0xFF) and nothing answers.
#pragma once
#include <poll.h>

#include <cstdint>

using IsrHandler = void (*)();  // an interrupt vector's handler; nullptr is "none"

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
void interrupts_off();
void interrupts_on();
IsrHandler vector_get(uint8_t n);
void vector_set(uint8_t n, IsrHandler handler);
void vector_call(IsrHandler handler);
uint16_t bda_read16(uint16_t offset);  // BIOS data area, linear 0x400 + offset
uint32_t bda_read32(uint16_t offset);
// The processor's halt: returns after the next interrupt, or soon if none comes.
void wait_for_interrupt();
// A descriptor that polls readable while an interrupt delivered since the last
// wait_for_interrupt is unseen, so that a main flow can wait on it beside others (and
// then call wait_for_interrupt, which returns at once); -1 when the layer has none.
int interrupt_event_fd();
// poll(2) over fds, during which the layer may serve its hardware on this thread: the
// halt of a main flow that waits beside other descriptors (it puts interrupt_event_fd
// among them, and an interrupt delivered meanwhile makes it readable). Returns as poll
// does, over fds alone.
int wait_for_interrupt_or(pollfd* fds, int n, int timeout_ms);

struct HardwareLayer {
    uint8_t (*port_in)(uint16_t port);
    void (*port_out)(uint16_t port, uint8_t value);
    void (*interrupts_off)();
    void (*interrupts_on)();
    IsrHandler (*vector_get)(uint8_t n);
    void (*vector_set)(uint8_t n, IsrHandler handler);
    void (*vector_call)(IsrHandler handler);
    uint16_t (*bda_read16)(uint16_t offset);
    uint32_t (*bda_read32)(uint16_t offset);
    void (*wait_for_interrupt)();
    int (*interrupt_event_fd)();                                       // nullptr: none (-1)
    int (*wait_for_interrupt_or)(pollfd* fds, int n, int timeout_ms);  // nullptr: poll
};

// Installs a realisation (nullptr puts back the empty bus).
void hw_install(const HardwareLayer* layer);
