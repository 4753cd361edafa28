// The unchanged driver on the emulated PC: chip detection, handler chaining on close,
// bytes at the programmed line rate both ways, XON/XOFF from the far end, and real
// kernel objects (a pseudo-terminal, a TCP peer) on the line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "machine/machine.h"
#include "serial/serial_port.h"
#include "support/endpoint_test_support.h"
#include "support/loopback.h"
#include "support/machine_test_line.h"
#include "support/uart_chip_name.h"

namespace {

using Clock = std::chrono::steady_clock;

uint8_t rx_store[2][1024];
uint8_t tx_store[2][1024];

int open_receiver() {
    return serial_open(&receiver_port, '1', 115200, 'N', '8', '1', 1024, rx_store[0], 1024,
                       tx_store[0]);
}

int open_output() {
    return serial_open(&output_port, '2', 9600, 'N', '8', '1', 1024, rx_store[1], 1024,
                       tx_store[1]);
}

// The machine with both ports closed again at the end of a test.
struct Pc {
    Pc(UartChip model, Endpoint* com1, Endpoint* com2) {
        MachineConfig config;
        config.uart[0] = config.uart[1] = model;
        started = machine_start_with(config, com1, com2);
    }
    explicit Pc(const MachineConfig& config) { started = machine_start(config); }
    ~Pc() {
        serial_close(&receiver_port);
        serial_close(&output_port);
        machine_stop();
    }
    bool started;
};

// Takes bytes from the receive ring as the live mode does, until n came or the bound.
std::string take_received(SerialPort* sp, size_t n, int seconds = 60) {
    std::string got;
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (got.size() < n && Clock::now() < end) {
        int c = serial_getc(sp);
        if (c < 0) {
            wait_for_interrupt();
            continue;
        }
        got.push_back(static_cast<char>(c));
    }
    return got;
}

std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    return s;
}

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The machine with a pseudo-terminal on COM1 (nothing on COM2), and the test's end of it.
struct ComPty {
    StderrCapture err;
    MachineConfig config = pty_config();
    Pc pc{config};
    std::string said;

    static MachineConfig pty_config() {
        MachineConfig c;
        c.endpoint[0] = "pty";
        c.endpoint[1] = "none";
        return c;
    }
    // Its raw far end with COM1 open (a 16550A), or -1.
    int start() {
        if (!pc.started) return -1;
        std::smatch m;
        said = err.text();
        if (!std::regex_search(said, m, std::regex("COM1 pty (\\S+)"))) return -1;
        int peer = open(m[1].str().c_str(), O_RDWR | O_NOCTTY);
        if (peer < 0) return -1;
        termios t;
        tcgetattr(peer, &t);
        cfmakeraw(&t);
        tcsetattr(peer, TCSANOW, &t);
        if (open_receiver() != UART_16550A) {
            close(peer);
            return -1;
        }
        return peer;
    }
};

// Takes bytes from COM1's ring as live mode does, waiting beside the machine (which runs
// its rounds in these waits), until got holds n or the bound.
void take_waiting_beside(std::string* got, size_t n) {
    auto end = Clock::now() + std::chrono::seconds(60);
    while (got->size() < n && Clock::now() < end) {
        int c = serial_getc(&receiver_port);
        if (c >= 0) {
            got->push_back(static_cast<char>(c));
            continue;
        }
        pollfd fds[1] = {{interrupt_event_fd(), POLLIN, 0}};
        if (wait_for_interrupt_or(fds, 1, 1000) > 0) wait_for_interrupt();
    }
}

TEST(machine_driver, each_chip_type_is_detected_as_such) {
    struct {
        UartChip model;
        int type;
    } cases[] = {
        {UART_8250, 1},
        {UART_16450, 2},
        {UART_16550, 3},
        {UART_16550A, 4},
    };
    for (const auto& c : cases) {
        Pc pc(c.model, nullptr, nullptr);
        ASSERT_TRUE(pc.started);
        EXPECT_EQ(open_receiver(), c.type) << chip_name(c.model);
        EXPECT_EQ(open_output(), c.type) << chip_name(c.model);
    }
}

TEST(machine_driver, com3_and_com4_have_no_uart) {
    Pc pc(UART_16550A, nullptr, nullptr);
    ASSERT_TRUE(pc.started);
    SerialPort other{};
    EXPECT_EQ(serial_open(&other, '3', 9600, 'N', '8', '1', 1024, rx_store[1], 1024, tx_store[1]),
              0);
    EXPECT_EQ(serial_open(&other, '4', 9600, 'N', '8', '1', 1024, rx_store[1], 1024, tx_store[1]),
              0);
}

TEST(machine_driver, closing_a_port_puts_the_previous_handler_back) {
    Pc pc(UART_16550A, nullptr, nullptr);
    ASSERT_TRUE(pc.started);
    IsrHandler before_com1 = vector_get(0x0C);
    IsrHandler before_com2 = vector_get(0x0B);
    ASSERT_NE(before_com1, nullptr);
    ASSERT_EQ(open_receiver(), UART_16550A);
    ASSERT_EQ(open_output(), UART_16550A);
    EXPECT_NE(vector_get(0x0C), before_com1);
    EXPECT_NE(vector_get(0x0B), before_com2);
    EXPECT_EQ(port_in(PIC_MASTER_DATA) & 0x18, 0) << "IRQ 3 and 4 unmasked";
    serial_close(&receiver_port);
    serial_close(&output_port);
    EXPECT_EQ(vector_get(0x0C), before_com1);
    EXPECT_EQ(vector_get(0x0B), before_com2);
    EXPECT_EQ(port_in(0x3F8 + UART_MCR) & MCR_OUT2, 0);
    // Opened again, the port works as the first time.
    ASSERT_EQ(open_receiver(), UART_16550A);
    serial_close(&receiver_port);
    EXPECT_EQ(vector_get(0x0C), before_com1);
}

TEST(machine_driver, bytes_at_115200_arrive_in_the_receive_ring_intact_in_order_at_the_rate) {
    for (UartChip model : {UART_8250, UART_16450, UART_16550, UART_16550A}) {
        auto line = test_line_new();
        ASSERT_TRUE(line);
        Pc pc(model, test_line_endpoint(line.get(), 1), nullptr);
        ASSERT_TRUE(pc.started);
        ASSERT_GT(open_receiver(), 0);
        serial_tx_flush(&receiver_port);
        // Not a multiple of the 16550A's trigger of 4: the last character comes with
        // the character time-out.
        std::string sent = pattern(3001);
        auto t0 = Clock::now();
        line->write_far(sent);
        std::string got = take_received(&receiver_port, sent.size());
        double elapsed = seconds_since(t0);
        EXPECT_EQ(got.size(), sent.size()) << chip_name(model);
        EXPECT_TRUE(got == sent) << chip_name(model) << ": bytes changed or out of order";
        EXPECT_EQ(serial_line_status(&receiver_port), 0) << chip_name(model);
        EXPECT_EQ(machine_port_stats(1).overruns, 0u) << chip_name(model);
        // 3001 characters of 10 bits at 115200 baud take 0.26 s: never faster.
        EXPECT_GT(elapsed, 0.8 * 3001 * 10 / 115200.0) << chip_name(model);
    }
}

// A file on the line plays again at each opening, however soon it follows the closing:
// the machine thread may look at the UART only after both.
TEST(machine_driver, a_port_closed_and_opened_again_at_once_is_activated_again) {
    auto line = test_line_new();
    ASSERT_TRUE(line);
    Pc pc(UART_16550A, test_line_endpoint(line.get(), 1), nullptr);
    ASSERT_TRUE(pc.started);
    ASSERT_GT(open_receiver(), 0);
    ASSERT_TRUE(wait_until([&] { return line->activations == 1; }));
    constexpr int REOPENINGS = 5;
    for (int i = 0; i < REOPENINGS; ++i) {
        serial_close(&receiver_port);
        ASSERT_GT(open_receiver(), 0);
        ASSERT_TRUE(wait_until([&] { return line->activations == 2 + i; }))
            << "reopening " << i + 1 << ": activations " << line->activations;
    }
    EXPECT_TRUE(line->active);
}

TEST(machine_driver, bytes_queued_at_9600_leave_at_that_rate) {
    auto line = test_line_new();
    ASSERT_TRUE(line);
    Pc pc(UART_16550A, nullptr, test_line_endpoint(line.get(), 2));
    ASSERT_TRUE(pc.started);
    ASSERT_EQ(open_output(), UART_16550A);
    serial_tx_flush(&output_port);
    std::string sent = pattern(960);
    auto t0 = Clock::now();
    ASSERT_EQ(serial_write(&output_port, static_cast<int32_t>(sent.size()),
                           reinterpret_cast<const uint8_t*>(sent.data())),
              static_cast<int>(sent.size()));
    std::string got = line->read_far(sent.size(), 60000);
    double elapsed = seconds_since(t0);
    EXPECT_TRUE(got == sent);
    // 960 characters at 960 a second: about one second, and never much less.
    EXPECT_GT(elapsed, 0.8);
    EXPECT_LT(elapsed, 30.0);
    EXPECT_EQ(line->baud, 9600u);
}

TEST(machine_driver, xoff_from_the_far_end_holds_transmission_and_xon_resumes_it) {
    auto line = test_line_new();
    ASSERT_TRUE(line);
    Pc pc(UART_16550A, nullptr, test_line_endpoint(line.get(), 2));
    ASSERT_TRUE(pc.started);
    ASSERT_EQ(open_output(), UART_16550A);
    serial_flow_control(&output_port, FLOW_XON_XOFF, 0x11, 0x13);
    line->write_far("\x13");
    ASSERT_TRUE(wait_until([] { return serial_flow_control(&output_port, FLOW_QUERY_HELD) == 1; }));
    std::string sent = "held until XON\n";
    ASSERT_EQ(serial_write(&output_port, static_cast<int32_t>(sent.size()),
                           reinterpret_cast<const uint8_t*>(sent.data())),
              static_cast<int>(sent.size()));
    EXPECT_EQ(line->read_far(1, 300), "") << "nothing leaves while held";
    line->write_far("\x11");
    EXPECT_EQ(line->read_far(sent.size()), sent);
    EXPECT_EQ(serial_rx_count(&output_port), 0) << "XON and XOFF are not data";
}

TEST(machine_driver, a_pseudo_terminal_on_com1_feeds_the_receive_ring) {
    ComPty pty;
    int peer = pty.start();
    ASSERT_GE(peer, 0) << pty.said;
    std::string sent = pattern(5003);
    std::thread writer([&] { write_all(peer, sent); });
    std::string got = take_received(&receiver_port, sent.size());
    writer.join();
    close(peer);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes changed or out of order";
    EXPECT_EQ(serial_line_status(&receiver_port), 0);
}

// COM1's handler, wrapped to count where it runs: on the thread that waits beside the
// machine (its rounds), or elsewhere (the machine thread's).
std::atomic<std::thread::id> waiting_thread;
std::atomic<int> handled_by_waiter{0};
std::atomic<int> handled_elsewhere{0};
IsrHandler com1_handler = nullptr;
void counting_handler() {
    if (std::this_thread::get_id() == waiting_thread.load())
        handled_by_waiter++;
    else
        handled_elsewhere++;
    com1_handler();
}

TEST(machine_driver, a_main_flow_waiting_beside_the_machine_runs_its_rounds_and_hands_them_back) {
    ComPty pty;
    int peer = pty.start();
    ASSERT_GE(peer, 0) << pty.said;
    const uint8_t vector = PIC_MASTER_VECTOR_BASE + 4;
    com1_handler = vector_get(vector);
    waiting_thread = std::this_thread::get_id();
    vector_set(vector, counting_handler);

    // Waiting as live mode does: the rounds run in this thread's waits.
    std::string sent = pattern(3000);
    std::thread writer([&] { write_all(peer, sent); });
    std::string got;
    take_waiting_beside(&got, sent.size());
    writer.join();
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes, or changed";
    EXPECT_GT(handled_by_waiter.load(), 0) << "the waiting thread ran no round";

    // Away from the wait for good: the machine thread takes the rounds back, and bytes
    // still reach the ring (which holds them all).
    handled_elsewhere = 0;
    std::string more = pattern(600);
    write_all(peer, more);
    auto end = Clock::now() + std::chrono::seconds(60);
    while (serial_rx_count(&receiver_port) < static_cast<int>(more.size()) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string rest = take_received(&receiver_port, more.size(), 5);
    EXPECT_TRUE(rest == more) << rest.size() << " of " << more.size() << " bytes, or changed";
    EXPECT_GT(handled_elsewhere.load(), 0);
    close(peer);
}

// A far end that pauses, then writes three rings' worth at once (faster than the line):
// the block enters the UART from a quantum back at most, so the ring of a main flow
// that waits beside the machine (and drains it between its waits) never overflows.
TEST(machine_driver, a_burst_after_a_pause_reaches_a_ring_drained_between_waits_whole) {
    ComPty pty;
    int peer = pty.start();
    ASSERT_GE(peer, 0) << pty.said;
    std::string first = pattern(100);
    write_all(peer, first);
    std::string got;
    take_waiting_beside(&got, first.size());
    // The pause (the scenario itself, not a wait for anything): the last read ages.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string burst = pattern(3000);
    write_all(peer, burst);
    take_waiting_beside(&got, first.size() + burst.size());
    close(peer);
    EXPECT_TRUE(got == first + burst) << got.size() << " bytes";
    EXPECT_EQ(receiver_port.rx_dropped.load(), 0u);
}

TEST(machine_driver, a_tcp_peer_on_loopback_feeds_com1) {
    int listener = loopback_listener();
    ASSERT_GE(listener, 0);
    std::string ep_name = "tcp:127.0.0.1:" + std::to_string(port_of(listener));

    StderrCapture err;
    MachineConfig config;
    config.endpoint[0] = ep_name.c_str();
    config.endpoint[1] = "none";
    Pc pc(config);
    ASSERT_TRUE(pc.started);
    ASSERT_TRUE(wait_ready(listener, POLLIN));
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(wait_until([&] { return err.count("connected") > 0; }));
    ASSERT_EQ(open_receiver(), UART_16550A);
    std::string sent = "*8D4840D6202CC371C32CE0576098;\n";
    write_all(peer, sent);
    EXPECT_EQ(take_received(&receiver_port, sent.size()), sent);
    close(peer);
    close(listener);
}

}  // namespace
