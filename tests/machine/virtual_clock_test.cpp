// The devices on their virtual clock: time moves when someone looks, characters and the
// interrupts they raise are run in order at their own instants, and the main flow hears
// of deliveries through the interrupt event.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>

#include "machine/interrupts.h"
#include "machine/machine.h"
#include "serial/hw.h"
#include "serial/uart_regs.h"
#include "support/machine_test_line.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;
constexpr uint8_t COM1_VECTOR = 0x0C;

std::string received;  // by the handler, which runs with the flag off
std::atomic<size_t> received_count{0};
std::atomic<int> deliveries{0};

// Takes what the receiver holds, as the driver's routine does.
void receive_handler() {
    deliveries++;
    while (port_in(COM1 + UART_LSR) & LSR_DR) {
        received += static_cast<char>(port_in(COM1 + UART_RBR));
        received_count = received.size();
    }
    port_out(PIC_MASTER_CMD, PIC_EOI);
}

bool readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// A one-byte receiver under a flag held off: the characters wait for the flag rather
// than overrun, since the time the flag is off starts at the last look.
TEST(virtual_clock, an_8250_loses_nothing_while_the_main_flow_holds_the_flag) {
    auto line = test_line_new();
    ASSERT_TRUE(line);
    TestMachine pc(UART_8250, test_line_endpoint(line.get(), 1));
    ASSERT_TRUE(pc.started);
    received.clear();
    received_count = 0;
    vector_set(COM1_VECTOR, receive_handler);
    test_open_com1(IER_RDI);
    ASSERT_TRUE(wait_until([&] { return line->active.load(); }));

    std::string sent;
    for (int i = 0; i < 200; i++) sent += static_cast<char>('A' + i % 26);
    interrupts_off();
    line->write_far(sent);
    // The machine takes the bytes in while the flag is off; the first one's interrupt
    // waits for it.
    EXPECT_TRUE(wait_until([] { return machine_port_stats(1).received >= 1; }));
    for (int i = 0; i < 3; i++) wait_for_interrupt();  // a tick each
    EXPECT_EQ(received_count, 0u);
    interrupts_on();
    EXPECT_TRUE(wait_until([&] { return received_count == sent.size(); }));
    interrupts_off();
    EXPECT_EQ(received, sent);
    interrupts_on();
    EXPECT_EQ(machine_port_stats(1).overruns, 0u);
}

TEST(virtual_clock, the_interrupt_event_is_readable_after_a_delivery_until_the_next_wait) {
    auto line = test_line_new();
    ASSERT_TRUE(line);
    TestMachine pc(UART_16450, test_line_endpoint(line.get(), 1));
    ASSERT_TRUE(pc.started);
    int fd = interrupt_event_fd();
    ASSERT_GE(fd, 0);
    received.clear();
    received_count = 0;
    deliveries = 0;
    vector_set(COM1_VECTOR, receive_handler);
    test_open_com1(IER_RDI);
    wait_for_interrupt();  // whatever came before is seen
    EXPECT_FALSE(readable(fd));

    line->write_far("x");
    pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_GE(deliveries, 1);
    EXPECT_TRUE(readable(fd)) << "until a wait takes it";
    wait_for_interrupt();  // returns at once: a delivery came since the last wait
    EXPECT_FALSE(readable(fd));
    EXPECT_EQ(received_count, 1u);
}

// Live mode's way of waiting: on the event descriptor alone, taking it with
// wait_for_interrupt each time. No batch of deliveries may leave it unreadable.
TEST(virtual_clock, a_flow_waiting_on_the_interrupt_event_alone_hears_of_every_batch) {
    auto line = test_line_new();
    ASSERT_TRUE(line);
    TestMachine pc(UART_16450, test_line_endpoint(line.get(), 1));
    ASSERT_TRUE(pc.started);
    int fd = interrupt_event_fd();
    ASSERT_GE(fd, 0);
    received.clear();
    received_count = 0;
    vector_set(COM1_VECTOR, receive_handler);
    test_open_com1(IER_RDI);
    ASSERT_TRUE(wait_until([&] { return line->active.load(); }));
    const size_t total = 6000;  // half a second of line
    std::thread feeder([&] { line->write_far(std::string(total, 'z')); });
    int waits = 0;
    while (received_count < total) {
        pollfd p = {fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1)
            << "a delivery went unsignalled after " << received_count << " bytes";
        wait_for_interrupt();
        waits++;
    }
    feeder.join();
    EXPECT_GT(waits, 0);
    EXPECT_EQ(machine_port_stats(1).overruns, 0u);
}

// The event itself under a stream of signals from another thread, as the machine thread
// signals while the main flow takes: a signal is never read away unseen, which would
// leave the descriptor quiet with the event marked set and every later signal skipped.
TEST(virtual_clock, signals_racing_the_take_never_leave_the_event_unreadable) {
    ASSERT_TRUE(cpu_reset());
    int fd = cpu_interrupt_event_fd();
    std::atomic<bool> stop{false};
    std::thread signaller([&] {
        while (!stop) cpu_signal_delivery();
    });
    int takes = 0;
    for (; takes < 20000; takes++) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) break;
        cpu_wait_for_interrupt();  // returns at once and takes the event
    }
    stop = true;
    signaller.join();
    EXPECT_EQ(takes, 20000) << "the event went quiet under signals";
    cpu_close();
}

// The receiver seen between two looks of the machine thread: a read of the line status
// brings the chip up to the moment of the read.
TEST(virtual_clock, a_register_read_sees_characters_due_since_the_last_look) {
    auto line = test_line_new();
    ASSERT_TRUE(line);
    TestMachine pc(UART_16550A, test_line_endpoint(line.get(), 1));
    ASSERT_TRUE(pc.started);
    test_open_com1(0);
    port_out(COM1 + UART_FCR, FCR_ENABLE_FIFO | FCR_TRIGGER_14);
    ASSERT_TRUE(wait_until([&] { return line->active.load(); }));
    line->write_far("0123456789");
    std::string got;
    EXPECT_TRUE(wait_until([&] {
        while (port_in(COM1 + UART_LSR) & LSR_DR)
            got += static_cast<char>(port_in(COM1 + UART_RBR));
        return got.size() >= 10;
    }));
    EXPECT_EQ(got, "0123456789");
    EXPECT_EQ(machine_port_stats(1).overruns, 0u);
}

}  // namespace
