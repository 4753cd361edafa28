// The host side of each emulated UART: bounded byte queues between the chip and its
// endpoint, and the pump that moves them (settings the driver programmed passed on to
// the endpoint, bytes read from it in blocks, bytes the UART sent written out in
// blocks). The UARTs take received bytes from the queue at the line rate as the
// devices' clock moves (catch_up.h). Everything here is under the bus lock; endpoint
// calls are made by whichever thread runs the round (the machine thread, or the main
// flow in its wait beside the machine), one at a time.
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
    int64_t rx_floor;     // the earliest the head of from_line may enter the UART
    bool active;          // OUT2 as last passed to the endpoint
    bool connected;       // active and not looped back: the line reaches the receiver
    int64_t last_read;    // when the endpoint was last read
    int64_t opened_at;    // when the driver last raised OUT2
    int64_t next_modem_poll;
    int64_t quiet_until;
    int64_t retry_write_at;
    int64_t to_line_since;  // when the oldest byte of to_line left the UART
    int poll_index;         // in the pollfd array of this round, or -1
    bool read_held;         // the last wait left the endpoint's input out: read once a quantum

    std::atomic<uint64_t> received;
    std::atomic<uint64_t> sent;
    std::atomic<uint64_t> overruns;
    std::atomic<uint64_t> dropped_closed;
    std::atomic<uint64_t> dropped_sent;
    uint64_t far_end_missed;  // endpoint_dropped, kept when the endpoint goes
};

extern HostLine host_lines[MACHINE_PORTS];

// Empty queues and counters for port index i (0 for COM1) over ep.
void line_reset(int i, Endpoint* ep, bool from_open, int64_t now);
// The UART's transmit callback: the character joins the queue to the endpoint.
void line_transmitted(void* opaque, uint8_t byte);
// When the head of port i's queue enters its UART, at the devices' clock or later; -1
// when the queue is empty or the line does not reach the receiver.
int64_t line_next_entry(int i);

// The machine thread's round for a port: settings and reads before the devices catch
// up, writes and modem lines after.
void line_pass_settings(HostLine* l, int64_t now);
void line_read(HostLine* l, int64_t now, const pollfd* fds);
// Bytes for the endpoint go in blocks: once LINE_WRITE_BLOCK wait, or the oldest has
// waited LINE_WRITE_WAIT_NS (a slow line's bytes a few rounds at a time, as a USB
// adapter's latency timer sends them), or at once when whole is set (the machine's stop).
constexpr size_t LINE_WRITE_BLOCK = 64;
constexpr int64_t LINE_WRITE_WAIT_NS = 80'000'000;
void line_write(HostLine* l, int64_t now, bool whole = false);
// When line_write next writes (-1: nothing waits).
int64_t line_write_due(const HostLine& l);
void line_sample_modem(HostLine* l, int64_t now);

// The earlier of two deadlines, -1 being none.
inline int64_t earlier(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

// What the pump waits for: adds each endpoint's descriptor to fds (from *n on) and
// brings *deadline (-1: none) to the earliest time the pump has something to do.
void line_add_waits(pollfd* fds, int* n, int64_t now, int64_t* deadline);
