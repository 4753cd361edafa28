// What the endpoint backends share, for endpoint*.cpp only: their open functions, the
// header each backend's state begins with, socket and descriptor helpers and the
// one-line reports.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "endpoint/endpoint.h"
#include "serial/uart_regs.h"

// COM1's start: what a socket's peer sends before the driver first opens the port (a
// feeder already waiting as the program starts) is held and played in once it opens,
// up to START_HOLD_BYTES (nearly 6 s of the line at 115200 baud); past that, and
// whenever the port is closed after its first opening, bytes are dropped as on a real
// line, and counted as arrived while closed. COM2's incoming bytes are flow control,
// which means something only when it comes, so COM2 holds nothing.
constexpr size_t START_HOLD_BYTES = 64 * 1024;
constexpr int START_HOLD_COM = 1;
struct StartHold {
    bool opened = false;  // the port has been opened once: nothing more is held
    uint8_t* data = nullptr;
    size_t first = 0, count = 0;
    StartHold() = default;
    StartHold(const StartHold&) = delete;
    StartHold& operator=(const StartHold&) = delete;
    ~StartHold() { delete[] data; }
};
// The port opened: the held bytes are due.
inline void start_hold_opened(StartHold* h) {
    h->opened = true;
}
// Held bytes still to play in (next_time then asks for a read at once).
inline bool start_hold_due(const StartHold* h) {
    return h->opened && h->count > 0;
}
// For an open port's read: held bytes into buf first; returns how many.
size_t start_hold_take(StartHold* h, uint8_t* buf, size_t cap);
// endpoint_socket_receive with the hold: while the port of com was never opened, what
// arrives is held; once the hold is full it is returned (for the caller to drop and
// count, as for a closed port).
ssize_t endpoint_socket_receive_held(int fd, int com, bool active, StartHold* h, uint8_t* buf,
                                     size_t cap);

// First member of every backend's state, so endpoint_dropped and endpoint_start_held
// can reach it.
struct EndpointHeader {
    std::atomic<uint64_t> dropped{0};
    StartHold start;  // tcp: and listen: only
};

// Each returns nullptr with a reason in err when the endpoint cannot be opened.
Endpoint* endpoint_tty_open(const char* path, int com, char* err, size_t err_cap);
Endpoint* endpoint_pty_open(int com, char* err, size_t err_cap);
Endpoint* endpoint_tcp_open(const char* host_port, int com, char* err, size_t err_cap);
Endpoint* endpoint_listen_open(const char* host_port, int com, char* err, size_t err_cap);
Endpoint* endpoint_file_open(const char* path, int com, char* err, size_t err_cap);
Endpoint* endpoint_none_open(int com);
Endpoint* endpoint_demo_open(int com, const TrafficSimConfig& sky, char* err, size_t err_cap);

Endpoint* endpoint_make(const EndpointOps* ops, void* state, int com);

// Writes what a non-blocking descriptor takes now: the count (0 when it would block;
// *want_out then asks the machine to offer the rest on POLLOUT), or -1 with errno when
// the line failed. A socket is written with send, so a gone peer gives EPIPE, not SIGPIPE.
ssize_t endpoint_write_fd(int fd, const uint8_t* buf, size_t n, bool* want_out,
                          bool socket = false);

// Reads what a socket holds into buf, or into a scrap buffer and drops it while the
// port is closed. Returns the bytes for the port, or -1 when the peer is gone (end of
// stream or an error other than "nothing yet").
ssize_t endpoint_socket_receive(int fd, bool active, uint8_t* buf, size_t cap);

// A hold by XOFF belongs to the far end that sent it, not to the line: when that peer
// goes and a new one comes (a TCP client accepted, a connection made again, a program
// opening a pty), the line hands the UART one XON (0x11) as the new peer's first byte,
// and says so. A serial device keeps no such memory: its far end is the same wire.
// Only COM2 carries XON/XOFF flow control; on COM1 0x11 and 0x13 are data, passed as
// they come.
struct PeerHold {
    bool xoff_last = false;  // the last flow-control byte given to the port was XOFF
    bool xon_due = false;    // a new peer came after it: an XON goes first
};
constexpr int PEER_HOLD_COM = 2;
void peer_hold_new_peer(PeerHold* h);
// The port opened: the driver starts without a hold.
void peer_hold_port_opened(PeerHold* h);
// For an active port's read: puts the due XON at buf[0] (reported once) and returns 1,
// or returns 0.
size_t peer_hold_take_xon(PeerHold* h, int com, uint8_t* buf, size_t cap);
// Bytes just given to the port: their last XON or XOFF is remembered.
void peer_hold_delivered(PeerHold* h, const uint8_t* buf, size_t n);

// The modem lines of a line whose far end is there: CTS, DSR and DCD on.
constexpr uint8_t ENDPOINT_LINES_UP = MSR_CTS | MSR_DSR | MSR_DCD;

// One whole line on standard error, "modes-console: " and then the formatted text.
void endpoint_report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// snprintf into err; returns nullptr so an open function can end with it.
Endpoint* endpoint_fail(char* err, size_t err_cap, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// What arrives while the port is closed is drained in at most this many chunks per read,
// so a peer that never stops cannot keep the machine thread in one call.
constexpr size_t ENDPOINT_DISCARD_CHUNK = 512;
constexpr int ENDPOINT_DISCARD_ROUNDS = 64;
