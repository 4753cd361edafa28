#include "app/frame_reader.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "parse/frame_text.h"
#include "runtime/console.h"
#include "serial/hw.h"
#include "serial/serial_port.h"
#include "state/files.h"

namespace {

// Ring storage handed to the driver by op 0; it uses it while the ports are open.
uint8_t receiver_rx_ring[RING_SIZE];
uint8_t receiver_tx_ring[RING_SIZE];
uint8_t output_rx_ring[RING_SIZE];
uint8_t output_tx_ring[RING_SIZE];

uint32_t rejected_count = 0;
uint64_t unlogged = 0;  // bytes received while File.log was not open
FrameText accepted_text;

// The frame's ';' accepted it: only now does it replace the current frame, so a bad
// frame leaves the last good one in place.
uint8_t accept(const FrameText& reader) {
    std::memcpy(frame, reader.bytes, reader.len);
    frame_len = reader.len;
    accepted_text = reader;
    return 1;
}

void note_rejected() {
    std::fputs(" trame rejetee\n", stdout);
    ++rejected_count;
}

void report_open(const char* name, int result) {
    if (result > 0) return;
    console_flush();
    std::fprintf(stderr, "modes-console: %s did not open (serial_open %d)\n", name, result);
}

// The one-second settling pause comes before COM1 opens, not after: at 115200 baud a
// receiver fills the 1024-byte ring in under 0.1 s, so a pause with COM1 open and
// nobody reading it would throw away the first second of traffic.
void open_ports() {
    delay(1000);
    int r = serial_open(&receiver_port, '1', 115200, 'N', '8', '1', RING_SIZE, receiver_rx_ring,
                        RING_SIZE, receiver_tx_ring);
    report_open("COM1", r);
    serial_tx_flush(&receiver_port);
    r = serial_open(&output_port, '2', 9600, 'N', '8', '1', RING_SIZE, output_rx_ring, RING_SIZE,
                    output_tx_ring);
    report_open("COM2", r);
    serial_tx_flush(&output_port);
    serial_flow_control(&output_port, FLOW_XON_XOFF, 0x11, 0x13);
}

// The close lets COM2's ring drain, but not for a far end that holds the flow (its XOFF
// may never be lifted) nor past a line that stopped taking bytes: what is still queued
// then is lost with the port, so it is counted here.
void close_output_port() {
    bool was_open = serial_is_open(&output_port);
    bool held = serial_tx_held(&output_port);
    serial_close(&output_port);
    if (!was_open) return;
    int unsent = serial_tx_capacity(&output_port) - serial_tx_free(&output_port);
    if (unsent <= 0) return;
    console_flush();
    if (held)
        std::fprintf(stderr,
                     "modes-console: COM2 closed while held by XOFF: %d queued bytes not sent\n",
                     unsent);
    else
        std::fprintf(stderr,
                     "modes-console: COM2 closed with %d queued bytes its line did not take\n",
                     unsent);
}

// A frame that has started is finished before a waiting key is heeded, unless its
// bytes stop: after two BIOS ticks of silence (or 110 ms, should the tick count not
// move) it is dropped.
constexpr uint32_t QUIET_TICKS = 2;
constexpr auto QUIET_TIME = std::chrono::milliseconds(110);
constexpr int TICK_MS = 55;

uint8_t read_port_frame() {
    FrameText reader;
    uint32_t received = 0;
    uint32_t received_at_check = 0;
    bool quiet_timing = false;
    uint32_t quiet_tick = 0;
    auto quiet_since = std::chrono::steady_clock::now();
    for (;;) {
        // Between frames a waiting key wins over bytes still in the ring, and so it does
        // in a frame already spoilt: noise after a '*' must not keep the operator waiting.
        if ((!frame_text_in_frame(&reader) || reader.bad) && kbhit()) return 0;
        int c = serial_rx_count(&receiver_port) > 0 ? serial_getc(&receiver_port) : -1;
        if (c >= 0) {
            uint8_t ch = static_cast<uint8_t>(c);
            console_echo(ch);
            if (text_write(log_file, &ch, 1) == 0) ++unlogged;
            ++received;
            FrameTextStep step = frame_text_step(&reader, ch);
            if (step == FrameTextStep::accepted) return accept(reader);
            if (step == FrameTextStep::rejected) note_rejected();
            continue;
        }
        if (frame_text_in_frame(&reader) && kbhit()) {
            if (!quiet_timing || received != received_at_check) {
                quiet_timing = true;
                received_at_check = received;
                quiet_tick = serial_ticks(&receiver_port, 1);
                quiet_since = std::chrono::steady_clock::now();
            } else if (serial_ticks(&receiver_port, 1) - quiet_tick >= QUIET_TICKS ||
                       std::chrono::steady_clock::now() - quiet_since >= QUIET_TIME) {
                return 0;
            }
        }
        // A port that did not open never delivers: wait on the keyboard instead.
        if (!serial_is_open(&receiver_port)) {
            console_wait_key(100);
            continue;
        }
        int event = interrupt_event_fd();
        if (event < 0) {
            console_flush();
            wait_for_interrupt();
            console_look_again();  // a key may have come meanwhile
            continue;
        }
        // The keyboard and the interrupt event, with a deadline only while an
        // unfinished frame is timed (a tick at most, for the tick count): an idle line
        // costs no wake-up.
        int timeout_ms = -1;
        if (quiet_timing) {
            auto left = QUIET_TIME - (std::chrono::steady_clock::now() - quiet_since);
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
            timeout_ms = ms < 1 ? 1 : ms > TICK_MS ? TICK_MS : static_cast<int>(ms);
        }
        // The wait looked at the keyboard itself.
        if (console_wait_key_or(event, timeout_ms, wait_for_interrupt_or)) wait_for_interrupt();
    }
}

}  // namespace

// A block at a time: what the parser took is echoed in one piece, up to and with the
// character that ended a frame.
uint8_t read_file_frame() {
    FrameText reader;
    for (;;) {
        // A signal ends the file here as its end would: a file of gigabytes without a
        // frame must not keep the program reading (one block at most).
        if (console_interrupted()) return 0;
        const uint8_t* text;
        size_t n = text_peek(input_file, &text);
        if (n == 0) return 0;
        size_t used;
        FrameTextStep step = frame_text_run(&reader, text, n, &used);
        std::fwrite(text, 1, used, stdout);
        text_take(input_file, used);
        if (step == FrameTextStep::accepted) return accept(reader);
        if (step == FrameTextStep::rejected) note_rejected();
    }
}

uint8_t receiver_link(uint8_t op) {
    switch (op) {
        case LINK_OPEN:
            open_ports();
            return 0;
        case LINK_READ_FRAME:
            return read_port_frame();
        case LINK_CLOSE:
            serial_close(&receiver_port);
            close_output_port();
            return 0;
        case LINK_SHOW_COM2:
            if (serial_rx_count(&output_port) != 0) {
                int c = serial_getc(&output_port);
                if (c >= 0) {
                    std::fputs("COM2: ", stdout);
                    console_echo(static_cast<unsigned char>(c));
                }
            }
            return 0;
        default:
            return 0;
    }
}

const FrameText& frame_reader_text() {
    return accepted_text;
}

uint32_t frames_rejected() {
    return rejected_count;
}

uint64_t frame_reader_take_unlogged() {
    uint64_t n = unlogged;
    unlogged = 0;
    return n;
}
