// The frame reader on an arbitrary byte stream from the receiver port: receiver_link op 1
// over the real driver, its interrupt routine filling the receive ring from a small
// 16450 on COM1. Input: one byte that sets how many bytes reach the UART per interrupt
// (1 to 256, so the ring wraps at every offset), one byte that says where in the line the
// operator presses a key (255: never), then the line's bytes.
//
// When the line runs dry the console's input ends, which kbhit reports as a key too, so
// op 1 gives up as it does for a key: at once between frames, after two ticks of silence
// inside one. Ticks pass only while the line is dry, so each input runs in microseconds.
// A key pressed while bytes keep coming lets the frame under way finish first.
//
// Checked: op 1 ends; no byte is dropped; each frame it accepts took at least "*XX;";
// its frames and rejections are those that read_file_frame finds in the same bytes as a
// file (the first of them only, when a key stopped it early), and without a key it took
// every byte of the line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/frame_reader.h"
#include "fuzz/input_file.h"
#include "runtime/console.h"
#include "runtime/text_file.h"
#include "serial/hw.h"
#include "serial/serial_port.h"
#include "serial/uart_regs.h"
#include "state/files.h"

namespace {

constexpr uint16_t COM1_BASE = 0x3F8;
constexpr uint8_t COM1_VECTOR = PIC_MASTER_VECTOR_BASE + 4;  // IRQ 4
constexpr uint8_t IRQ4_BIT = 0x10;
constexpr size_t SHORTEST_FRAME = 4;  // "*XX;"

// A 16450: no FIFO, scratch register, transmit-empty raised at once after a write.
struct Uart16450 {
    uint8_t ier = 0, lcr = 0, mcr = 0x03, scr = 0, dll = 0x0C, dlm = 0;
    bool thre_pending = false;
};

struct ScriptedPc {
    Uart16450 uart;
    uint8_t pic_mask = 0xB8;
    IsrHandler vectors[256] = {};
    uint32_t ticks = 0;
    const uint8_t* line = nullptr;
    size_t line_len = 0;
    size_t line_pos = 0;
    size_t at_receiver = 0;  // bytes of the line the UART holds now
    size_t per_interrupt = 1;
    int keys_fd = -1;          // write end of the console's input; closed when the line is dry
    size_t key_at = SIZE_MAX;  // line position at which a key is pressed
    size_t waits = 0;
};

ScriptedPc pc;

uint8_t uart_iir() {
    const Uart16450& u = pc.uart;
    if ((u.ier & IER_RDI) && pc.at_receiver > 0) return IIR_RDI;
    if ((u.ier & IER_THRI) && u.thre_pending) return IIR_THRI;
    return IIR_NO_INT;
}

uint8_t fake_port_in(uint16_t port) {
    if (port == PIC_MASTER_DATA) return pc.pic_mask;
    if (port < COM1_BASE || port > COM1_BASE + 7) return 0xFF;
    Uart16450& u = pc.uart;
    const bool dlab = u.lcr & LCR_DLAB;
    switch (port - COM1_BASE) {
        case UART_RBR:
            if (dlab) return u.dll;
            if (pc.at_receiver == 0) return 0;
            --pc.at_receiver;
            return pc.line[pc.line_pos++];
        case UART_IER:
            return dlab ? u.dlm : u.ier;
        case UART_IIR: {
            const uint8_t id = uart_iir();
            if (id == IIR_THRI) u.thre_pending = false;
            return id;
        }
        case UART_LCR:
            return u.lcr;
        case UART_MCR:
            return u.mcr;
        case UART_LSR:
            return (pc.at_receiver ? LSR_DR : 0) | LSR_THRE | LSR_TEMT;
        case UART_MSR:
            return 0;
        default:
            return u.scr;
    }
}

void fake_port_out(uint16_t port, uint8_t value) {
    if (port == PIC_MASTER_DATA) {
        pc.pic_mask = value;
        return;
    }
    if (port < COM1_BASE || port > COM1_BASE + 7) return;
    Uart16450& u = pc.uart;
    const bool dlab = u.lcr & LCR_DLAB;
    switch (port - COM1_BASE) {
        case UART_THR:
            if (dlab)
                u.dll = value;
            else
                u.thre_pending = true;
            break;
        case UART_IER:
            if (dlab) {
                u.dlm = value;
            } else {
                if (!(u.ier & IER_THRI) && (value & IER_THRI)) u.thre_pending = true;
                u.ier = value & 0x0F;
            }
            break;
        case UART_LCR:
            u.lcr = value;
            break;
        case UART_MCR:
            u.mcr = value;
            break;
        case UART_SCR:
            u.scr = value;
            break;
        default:
            break;
    }
}

void fake_flag() {}
IsrHandler fake_vector_get(uint8_t n) {
    return pc.vectors[n];
}
void fake_vector_set(uint8_t n, IsrHandler h) {
    pc.vectors[n] = h;
}
void fake_vector_call(IsrHandler h) {
    if (h) h();
}
uint16_t fake_bda16(uint16_t offset) {
    return offset == BDA_COM1 ? COM1_BASE : 0;
}
uint32_t fake_bda32(uint16_t offset) {
    return offset == BDA_TICKS ? pc.ticks : 0;
}

// The processor halts until the next interrupt: the next bytes of the line arrive, or
// once it is dry, a tick passes.
void fake_wait() {
    if (++pc.waits > pc.line_len + 16) __builtin_trap();
    if (pc.line_pos >= pc.key_at && pc.keys_fd >= 0) {
        pc.key_at = SIZE_MAX;
        if (write(pc.keys_fd, "k", 1) != 1) __builtin_trap();
    }
    if (pc.line_pos < pc.line_len) {
        if (pc.at_receiver == 0) {
            const size_t left = pc.line_len - pc.line_pos;
            pc.at_receiver = left < pc.per_interrupt ? left : pc.per_interrupt;
        }
        const bool raised = (pc.uart.mcr & MCR_OUT2) && uart_iir() != IIR_NO_INT;
        if (raised && !(pc.pic_mask & IRQ4_BIT) && pc.vectors[COM1_VECTOR])
            fake_vector_call(pc.vectors[COM1_VECTOR]);
        return;
    }
    if (pc.keys_fd >= 0) {
        close(pc.keys_fd);
        pc.keys_fd = -1;
    }
    ++pc.ticks;
}

const HardwareLayer fake_layer = {fake_port_in,    fake_port_out,   fake_flag,        fake_flag,
                                  fake_vector_get, fake_vector_set, fake_vector_call, fake_bda16,
                                  fake_bda32,      fake_wait,       nullptr,          nullptr};

struct Frames {
    std::vector<std::vector<uint8_t>> frames;
    uint32_t rejected = 0;
};

void keep_frame(Frames* out) {
    out->frames.emplace_back(frame, frame + frame_len);
}

Frames read_from_port(const uint8_t* data, size_t size, size_t key_at) {
    Frames out;
    int keys[2];
    if (pipe(keys) != 0) __builtin_trap();
    console_reset_for_input(keys[0], true);
    pc.uart = Uart16450{};
    pc.pic_mask = 0xB8;
    pc.line = data;
    pc.line_len = size;
    pc.line_pos = 0;
    pc.at_receiver = 0;
    pc.keys_fd = keys[1];
    pc.key_at = key_at;
    pc.waits = 0;

    static uint8_t rx_ring[RING_SIZE];
    static uint8_t tx_ring[RING_SIZE];
    if (serial_open(&receiver_port, '1', 115200, 'N', '8', '1', RING_SIZE, rx_ring, RING_SIZE,
                    tx_ring) != UART_16450)
        __builtin_trap();
    const uint32_t rejected_before = frames_rejected();
    size_t accepted = 0;
    while (receiver_link(LINK_READ_FRAME)) {
        if (++accepted * SHORTEST_FRAME > size) __builtin_trap();
        if (frame_len == 0 || frame_len > FRAME_MAX) __builtin_trap();
        keep_frame(&out);
    }
    out.rejected = frames_rejected() - rejected_before;
    if (receiver_port.rx_dropped.load() != 0) __builtin_trap();
    // Without a key the whole line went through the ring and out of it.
    const bool whole_line = key_at == SIZE_MAX;
    if (whole_line && (pc.line_pos != size || pc.at_receiver != 0)) __builtin_trap();
    if (whole_line && serial_rx_count(&receiver_port) != 0) __builtin_trap();
    serial_close(&receiver_port);
    if (pc.keys_fd >= 0) close(pc.keys_fd);
    pc.keys_fd = -1;
    close(keys[0]);
    return out;
}

Frames read_from_file(const uint8_t* data, size_t size) {
    Frames out;
    const char* path = fuzz_input_file(data, size);
    if (!path) __builtin_trap();
    input_file = text_open(path, "r");
    if (!input_file) __builtin_trap();
    const uint32_t rejected_before = frames_rejected();
    while (read_file_frame()) keep_frame(&out);
    out.rejected = frames_rejected() - rejected_before;
    text_close(input_file);
    input_file = nullptr;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
        hw_install(&fake_layer);
        log_file = text_open("/dev/null", "a+t");
        return quiet && log_file != nullptr;
    }();
    if (!ready || size < 2) return 0;
    pc.per_interrupt = static_cast<size_t>(data[0]) + 1;
    const size_t key_at = data[1] == 255 ? SIZE_MAX : data[1] * (size - 2) / 255;
    data += 2;
    size -= 2;
    Frames port = read_from_port(data, size, key_at);
    // A file is read in text mode (carriage returns dropped, Ctrl-Z ends it), so the two
    // readers see the same characters only without those bytes.
    if (std::memchr(data, '\r', size) || std::memchr(data, 26, size)) return 0;
    Frames file = read_from_file(data, size);
    if (key_at == SIZE_MAX) {
        if (port.frames != file.frames || port.rejected != file.rejected) __builtin_trap();
        return 0;
    }
    const size_t n = port.frames.size();
    if (n > file.frames.size() || port.rejected > file.rejected) __builtin_trap();
    for (size_t i = 0; i < n; ++i)
        if (port.frames[i] != file.frames[i]) __builtin_trap();
    return 0;
}
