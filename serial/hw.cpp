/*
 * Forwards each hardware call through one pointer to a table of functions. The pointer starts at
 * the empty bus and hw_install turns null back into it, so it is never null. Only the pointer is
 * kept, so an installed table must outlive its use. The last two entries may be null; the others
 * are called unchecked.
 */
#include "serial/hw.h"

namespace {

// The empty bus: no device answers, vectors are a plain table, time stands still.
IsrHandler empty_vectors[256];
// All bits read as set, so a loop waiting for a status bit, like wait_thre, ends at once.
uint8_t empty_port_in(uint16_t) {
    return 0xFF;
}
void empty_port_out(uint16_t, uint8_t) {}
void empty_flag() {}
IsrHandler empty_vector_get(uint8_t n) {
    return empty_vectors[n];
}
void empty_vector_set(uint8_t n, IsrHandler h) {
    empty_vectors[n] = h;
}
// A vector never set is null, since the static table starts zeroed.
void empty_vector_call(IsrHandler h) {
    if (h) h();
}
uint16_t empty_bda16(uint16_t) {
    return 0;
}
uint32_t empty_bda32(uint16_t) {
    return 0;
}
void empty_wait() {}

const HardwareLayer empty_layer = {
    empty_port_in,     empty_port_out, empty_flag,  empty_flag, empty_vector_get, empty_vector_set,
    empty_vector_call, empty_bda16,    empty_bda32, empty_wait, nullptr,          nullptr};

const HardwareLayer* layer = &empty_layer;

}  // namespace

void hw_install(const HardwareLayer* l) {
    layer = l ? l : &empty_layer;
}

uint8_t port_in(uint16_t port) {
    return layer->port_in(port);
}
void port_out(uint16_t port, uint8_t value) {
    layer->port_out(port, value);
}
void interrupts_off() {
    layer->interrupts_off();
}
void interrupts_on() {
    layer->interrupts_on();
}
IsrHandler vector_get(uint8_t n) {
    return layer->vector_get(n);
}
void vector_set(uint8_t n, IsrHandler handler) {
    layer->vector_set(n, handler);
}
void vector_call(IsrHandler handler) {
    layer->vector_call(handler);
}
uint16_t bda_read16(uint16_t offset) {
    return layer->bda_read16(offset);
}
uint32_t bda_read32(uint16_t offset) {
    return layer->bda_read32(offset);
}
void wait_for_interrupt() {
    layer->wait_for_interrupt();
}
// poll skips negative descriptors, so a caller can put the -1 in its list as it is.
int interrupt_event_fd() {
    return layer->interrupt_event_fd ? layer->interrupt_event_fd() : -1;
}
int wait_for_interrupt_or(pollfd* fds, int n, int timeout_ms) {
    if (layer->wait_for_interrupt_or) return layer->wait_for_interrupt_or(fds, n, timeout_ms);
    return poll(fds, static_cast<nfds_t>(n), timeout_ms);
}
