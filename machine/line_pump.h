// The host side of each emulated UART: bounded byte queues between the chip and its
// endpoint, and the pump that moves them (settings the driver programmed passed on to
// the endpoint, bytes read from it into the UART at the line rate, bytes the UART sent
// written out). On the machine thread only, but for the atomic counters.
#pragma once
#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "machine/bus.h"

struct Endpoint;

constexpr size_t HOST_QUEUE_SIZE = 4096;

// Bytes between a UART and its endpoint, in arrival order.
struct HostQueue {
    uint8_t buf[HOST_QUEUE_SIZE];
    size_t first;
    size_t count;

    size_t room() const { return HOST_QUEUE_SIZE - count; }
    void push(uint8_t b) {
        buf[(first + count) % HOST_QUEUE_SIZE] = b;
        count++;
    }
    uint8_t pop() {
        uint8_t b = buf[first];
        first = (first + 1) % HOST_QUEUE_SIZE;
        count--;
        return b;
    }
    // The oldest bytes that lie in one piece.
    size_t contiguous() const {
        return first + count > HOST_QUEUE_SIZE ? HOST_QUEUE_SIZE - first : count;
    }
    void drop(size_t n) {
        first = (first + n) % HOST_QUEUE_SIZE;
        count -= n;
    }
    void clear() { first = count = 0; }
};

struct HostLine {
    int com;
    // ep and from_open are set and cleared by the machine's start and stop.
    Endpoint* ep;
    bool from_open;       // opened by endpoint_open, so endpoint_dropped applies
    HostQueue from_line;  // received from the far end, waiting to enter the UART
    HostQueue to_line;    // sent by the UART, waiting for the endpoint to take them
    bool active;          // OUT2 as last passed to the endpoint
    bool connected;       // active and not looped back: the line reaches the receiver
    int64_t next_modem_poll;
    int64_t quiet_until;
    int64_t retry_write_at;
    int poll_index;  // in the pollfd array of this round, or -1

    std::atomic<uint64_t> received;
    std::atomic<uint64_t> sent;
    std::atomic<uint64_t> overruns;
    std::atomic<uint64_t> dropped_closed;
    std::atomic<uint64_t> dropped_sent;
    uint64_t far_end_missed;  // endpoint_dropped, kept when the endpoint goes
};

extern HostLine host_lines[MACHINE_PORTS];

// Empty queues and counters for port index i (0 for COM1) over ep.
void line_reset(int i, Endpoint* ep, bool from_open);
// The UART's transmit callback: the character joins the queue to the endpoint.
void line_transmitted(void* opaque, uint8_t byte);

// One round of the pump for a port, in this order, then line_feed_uarts and line_write.
void line_pass_settings(HostLine* l, int64_t now);
void line_poll_modem(HostLine* l, int64_t now);  // when next_modem_poll has come
void line_read(HostLine* l, int64_t now, const pollfd* fds);
// The clocks of both UARTs, and the next received character of each into its UART.
void line_feed_uarts(int64_t now);
void line_write(HostLine* l, int64_t now);

// The earlier of two deadlines, -1 being none.
inline int64_t earlier(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

// What the pump waits for: adds each endpoint's descriptor to fds (from *n on) and
// brings *deadline (-1: none) to the earliest time the pump has something to do.
void line_add_waits(pollfd* fds, int* n, int64_t now, int64_t* deadline);
