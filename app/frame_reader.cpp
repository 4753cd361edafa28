#include "app/frame_reader.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/files.h"
#include "platform/console.h"
#include "serial/serial_port.h"

uint8_t frame[FRAME_MAX];
uint8_t frame_len;

namespace {

// Ring storage handed to the driver by op 0; it uses it while the ports are open.
uint8_t receiver_rx_ring[RING_SIZE];
uint8_t receiver_tx_ring[RING_SIZE];
uint8_t output_rx_ring[RING_SIZE];
uint8_t output_tx_ring[RING_SIZE];

uint32_t rejected_count = 0;

enum class HexState : uint8_t { idle, high_digit, low_digit };
enum class HexStep : uint8_t { more, accepted, rejected };

// One hex frame being read. Bytes are built here and reach frame/frame_len only when
// the frame's ';' accepts them, so a bad frame leaves the last good one in place.
struct HexReader {
    HexState state = HexState::idle;
    uint8_t byte_index = 0;
    uint8_t pending = 0;
    bool bad = false;  // a character that is not a hex digit, or a fifteenth byte
    uint8_t bytes[FRAME_MAX] = {};
};

int digit_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// '*' starts a frame wherever it comes (a partial frame before it is dropped, its
// characters already echoed) and ';' always ends one, so a damaged frame costs only
// itself and never swallows the next.
HexStep hex_step(HexReader* r, uint8_t c) {
    if (c == '*') {
        r->state = HexState::high_digit;
        r->byte_index = 0;
        r->bad = false;
        return HexStep::more;
    }
    if (r->state == HexState::idle) return HexStep::more;
    if (c == ';') {
        bool odd = r->state == HexState::low_digit;
        r->state = HexState::idle;
        if (r->bad || odd || r->byte_index == 0) return HexStep::rejected;
        std::memcpy(frame, r->bytes, r->byte_index);
        frame_len = r->byte_index;
        return HexStep::accepted;
    }
    int v = digit_value(c);
    if (v < 0) {
        r->bad = true;
        return HexStep::more;
    }
    if (r->state == HexState::high_digit) {
        r->pending = static_cast<uint8_t>(v);
        r->state = HexState::low_digit;
        return HexStep::more;
    }
    if (r->byte_index < FRAME_MAX)
        r->bytes[r->byte_index++] = static_cast<uint8_t>(r->pending << 4 | v);
    else
        r->bad = true;
    r->state = HexState::high_digit;
    return HexStep::more;
}

bool hex_in_frame(const HexReader* r) {
    return r->state != HexState::idle;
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

// A frame that has started is finished before a waiting key is heeded, unless its
// bytes stop: after two BIOS ticks of silence (or 110 ms, should the tick count not
// move) it is dropped.
constexpr uint32_t QUIET_TICKS = 2;
constexpr auto QUIET_TIME = std::chrono::milliseconds(110);

uint8_t read_port_frame() {
    HexReader reader;
    uint32_t received = 0;
    uint32_t received_at_check = 0;
    bool quiet_timing = false;
    uint32_t quiet_tick = 0;
    auto quiet_since = std::chrono::steady_clock::now();
    for (;;) {
        // Between frames a waiting key wins over bytes still in the ring, and so it does
        // in a frame already spoilt: noise after a '*' must not keep the operator waiting.
        if ((!hex_in_frame(&reader) || reader.bad) && kbhit()) return 0;
        int c = serial_rx_count(&receiver_port) > 0 ? serial_getc(&receiver_port) : -1;
        if (c >= 0) {
            uint8_t ch = static_cast<uint8_t>(c);
            console_echo(ch);
            text_write(log_file, &ch, 1);
            ++received;
            HexStep step = hex_step(&reader, ch);
            if (step == HexStep::accepted) return 1;
            if (step == HexStep::rejected) note_rejected();
            continue;
        }
        if (hex_in_frame(&reader) && kbhit()) {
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
        console_flush();
        // A port that did not open never delivers: wait on the keyboard instead.
        if (receiver_port.is_open)
            wait_for_interrupt();
        else
            console_wait_key(100);
    }
}

}  // namespace

uint8_t read_file_frame() {
    HexReader reader;
    for (;;) {
        uint8_t c;
        if (!text_read(input_file, &c)) return 0;
        std::putchar(c);
        HexStep step = hex_step(&reader, c);
        if (step == HexStep::accepted) return 1;
        if (step == HexStep::rejected) note_rejected();
    }
}

uint8_t receiver_link(uint8_t op) {
    switch (op) {
        case 0:
            open_ports();
            return 0;
        case 1:
            return read_port_frame();
        case 2:
            serial_close(&receiver_port);
            serial_close(&output_port);
            return 0;
        case 10:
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

uint32_t frames_rejected() {
    return rejected_count;
}
