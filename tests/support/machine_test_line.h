// A line for machine tests: an endpoint over one end of a socketpair, the test holding
// the far end, with what the machine told the endpoint recorded for the test to see.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "endpoint/endpoint.h"
#include "machine/machine.h"
#include "serial/hw.h"
#include "serial/uart_regs.h"

struct TestLine {
    int near_fd = -1;
    int far_fd = -1;  // the test's end of the line
    std::atomic<uint8_t> modem_lines{MSR_CTS | MSR_DSR | MSR_DCD};
    std::atomic<bool> active{false};
    std::atomic<int> activations{0};  // times the port became active
    std::atomic<uint32_t> baud{0};
    std::atomic<int> data_bits{0};
    std::atomic<bool> dtr{false};
    std::atomic<bool> rts{false};
    std::atomic<bool> in_break{false};
    std::atomic<bool> destroyed{false};

    ~TestLine() {
        if (far_fd >= 0) close(far_fd);
        if (near_fd >= 0 && !destroyed) close(near_fd);
    }

    // Bytes the machine sent, until n have come or timeout_ms has passed.
    std::string read_far(size_t n, int timeout_ms = 10000) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p = {far_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t r =
                recv(far_fd, buf, sizeof buf < n - got.size() ? sizeof buf : n - got.size(), 0);
            if (r <= 0) break;
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }

    void write_far(const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            ssize_t w = send(far_fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (w <= 0) return;
            done += static_cast<size_t>(w);
        }
    }
};

namespace test_line_ops {

inline TestLine* of(Endpoint* ep) {
    return static_cast<TestLine*>(ep->state);
}

inline size_t read(Endpoint* ep, uint8_t* buf, size_t cap, int64_t) {
    ssize_t r = recv(of(ep)->near_fd, buf, cap, MSG_DONTWAIT);
    return r > 0 ? static_cast<size_t>(r) : 0;
}
inline size_t write(Endpoint* ep, const uint8_t* buf, size_t n) {
    ssize_t w = send(of(ep)->near_fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    return w > 0 ? static_cast<size_t>(w) : 0;
}
inline void set_line(Endpoint* ep, const LineSettings& s) {
    of(ep)->data_bits = s.data_bits;
    of(ep)->baud = s.baud;
}
inline void set_modem_control(Endpoint* ep, bool dtr, bool rts) {
    of(ep)->dtr = dtr;
    of(ep)->rts = rts;
}
inline uint8_t modem_lines(Endpoint* ep) {
    return of(ep)->modem_lines;
}
inline void set_break(Endpoint* ep, bool on) {
    of(ep)->in_break = on;
}
inline int wait_fd(Endpoint* ep, short* events) {
    *events = POLLIN;
    return of(ep)->near_fd;
}
inline int64_t next_time(Endpoint*, int64_t) {
    return -1;
}
inline void port_active(Endpoint* ep, bool active) {
    of(ep)->active = active;
    if (active) ++of(ep)->activations;
}
inline void destroy(Endpoint* ep) {
    close(of(ep)->near_fd);
    of(ep)->destroyed = true;
    delete ep;
}

// The test changes the modem lines behind the machine's back, as a serial device does.
inline const EndpointOps table = {
    .read = read,
    .write = write,
    .set_line = set_line,
    .set_modem_control = set_modem_control,
    .modem_lines = modem_lines,
    .set_break = set_break,
    .wait_fd = wait_fd,
    .next_time = next_time,
    .port_active = port_active,
    .destroy = destroy,
    .sample_modem_lines = true,
};

}  // namespace test_line_ops

// A new line; endpoint() hands its near end to machine_start_with (once).
inline std::unique_ptr<TestLine> test_line_new() {
    auto line = std::make_unique<TestLine>();
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    line->near_fd = fds[0];
    line->far_fd = fds[1];
    return line;
}

inline Endpoint* test_line_endpoint(TestLine* line, int com) {
    return new Endpoint{&test_line_ops::table, line, com};
}

// Polls cond until it holds or timeout_ms has passed.
template <class Cond>
bool wait_until(Cond cond, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The emulated PC over the given lines for one test, stopped at its end.
struct TestMachine {
    explicit TestMachine(UartChip chip = UART_16550A, Endpoint* com1 = nullptr,
                         Endpoint* com2 = nullptr) {
        MachineConfig config;
        config.uart[0] = config.uart[1] = chip;
        started = machine_start_with(config, com1, com2);
    }
    ~TestMachine() { machine_stop(); }
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;
    bool started;
};

// COM1 opened the short way, register by register: 115200 8N1, OUT2 on, IRQ 4 unmasked.
inline void test_open_com1(uint8_t ier) {
    constexpr uint16_t com1 = 0x3F8;
    port_out(com1 + UART_LCR, LCR_DLAB);
    port_out(com1 + UART_DLL, 1);
    port_out(com1 + UART_DLM, 0);
    port_out(com1 + UART_LCR, LCR_WLEN8);
    port_out(com1 + UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    port_out(PIC_MASTER_DATA, port_in(PIC_MASTER_DATA) & ~0x10);
    port_out(com1 + UART_IER, ier);
}
