// The machine's processor side: the bus, the vector table, the interrupt flag and
// delivery, the BIOS data area; the line side as the endpoint sees it.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

#include "machine/bios.h"
#include "machine/machine.h"
#include "serial/hw.h"
#include "serial/uart_regs.h"
#include "support/machine_test_line.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;
// The master controller's vectors start at 0x08 and COM1 uses IRQ 4: 0x08 + 4 = 0x0C.
constexpr uint8_t COM1_VECTOR = 0x0C;

// Atomic, like in_handler, because a handler may run on another thread than the test that reads
// them.
std::atomic<int> handler_runs;
std::atomic<bool> in_handler;

// Serves COM1 as a driver would, keeping the transmitter busy.
void busy_transmit_handler() {
    in_handler = true;
    // IIR names one pending cause at a time, so it is read again until it reports none. Each byte
    // written here brings a new transmitter interrupt once it has moved on.
    for (uint8_t iir = port_in(COM1 + UART_IIR); !(iir & IIR_NO_INT);
         iir = port_in(COM1 + UART_IIR)) {
        if ((iir & IIR_ID_MASK) == IIR_THRI) port_out(COM1 + UART_THR, 'x');
    }
    handler_runs++;
    // Cleared before the handler's own sti, so that a main flow which gets to run after it does
    // not see an overlap. IRQ 4 stays in service until the end of interrupt below, which keeps the
    // controller from delivering it again in between.
    in_handler = false;
    interrupts_on();
    port_out(PIC_MASTER_CMD, PIC_EOI);
}

void counting_handler() {
    handler_runs++;
    // Reading IIR clears the transmitter-empty cause. No byte is written, so it does not come
    // back, and tests can expect exactly one run.
    port_in(COM1 + UART_IIR);
    port_out(PIC_MASTER_CMD, PIC_EOI);
}

TEST(machine, ports_nothing_decodes_read_ff) {
    TestMachine m;
    ASSERT_TRUE(m.started);
    // An undriven bus reads as all ones. The first three ports lie where COM3 and COM4 would be.
    for (uint16_t port : {0x3E8, 0x2E8, 0x3EF, 0x80, 0x378}) {
        EXPECT_EQ(port_in(port), 0xFF) << std::hex << port;
    }
    // The two UARTs that do exist show an idle transmitter and no received data, even with nothing
    // attached.
    EXPECT_EQ(port_in(COM1 + UART_LSR), LSR_TEMT | LSR_THRE);
    EXPECT_EQ(port_in(0x2F8 + UART_LSR), LSR_TEMT | LSR_THRE);
}

TEST(machine, stop_puts_the_empty_bus_back) {
    {
        TestMachine m;
        ASSERT_TRUE(m.started);
    }
    // Read after the scope has ended, and with it the TestMachine.
    EXPECT_EQ(port_in(COM1 + UART_LSR), 0xFF);
}

TEST(machine, irq_vectors_carry_the_bios_default_handler) {
    TestMachine m;
    ASSERT_TRUE(m.started);
    for (int irq = 0; irq < 8; irq++) {
        // IRQ 0 to 7 use vectors 0x08 to 0x0F, IRQ 8 to 15 use 0x70 to 0x77.
        EXPECT_NE(vector_get(static_cast<uint8_t>(0x08 + irq)), nullptr) << irq;
        EXPECT_NE(vector_get(static_cast<uint8_t>(0x70 + irq)), nullptr) << irq;
    }
    EXPECT_EQ(vector_get(0x80), nullptr);
    handler_runs = 0;
    vector_set(0x80, counting_handler);
    EXPECT_EQ(vector_get(0x80), counting_handler);
    vector_call(vector_get(0x80));
    // Calling an empty vector does nothing, so the count below stays at one.
    vector_call(nullptr);
    EXPECT_EQ(handler_runs, 1);
}

TEST(machine, default_handler_sends_no_end_of_interrupt) {
    TestMachine m;
    ASSERT_TRUE(m.started);
    test_open_com1(IER_THRI);
    // The BIOS handler leaves IRQ 4 in service: the acknowledge moved it there.
    ASSERT_TRUE(wait_until([] {
        // 0x0B makes the next read of the command port return the in-service register; 0x0A would
        // select the request register. Bit 4, 0x10, is IRQ 4.
        port_out(PIC_MASTER_CMD, 0x0B);
        return port_in(PIC_MASTER_CMD) == 0x10;
    }));
    port_out(PIC_MASTER_CMD, PIC_EOI);
    port_out(PIC_MASTER_CMD, 0x0B);
    EXPECT_EQ(port_in(PIC_MASTER_CMD), 0);
}

TEST(machine, no_interrupt_is_taken_while_the_flag_is_off) {
    TestMachine m;
    ASSERT_TRUE(m.started);
    handler_runs = 0;
    vector_set(COM1_VECTOR, counting_handler);
    // Must come before the port is opened: enabling the transmitter interrupt on an idle UART
    // raises it at once.
    interrupts_off();
    test_open_com1(IER_THRI);
    for (int i = 0; i < 3; i++) wait_for_interrupt();  // bounded: a tick each
    EXPECT_EQ(handler_runs, 0);
    port_out(PIC_MASTER_CMD, 0x0A);
    EXPECT_EQ(port_in(PIC_MASTER_CMD) & 0x10, 0x10) << "IRQ 4 still requested";
    // The request waited in the controller, so turning the flag on is enough to have it taken,
    // with no new event from the UART.
    interrupts_on();
    EXPECT_TRUE(wait_until([] { return handler_runs == 1; }));
}

TEST(machine, a_handler_runs_with_interrupts_off_and_its_sti_is_its_own) {
    // Without a FIFO, each byte the handler writes soon leaves the holding register empty again,
    // so 500 runs come quickly.
    TestMachine m(UART_16450);
    ASSERT_TRUE(m.started);
    handler_runs = 0;
    in_handler = false;
    vector_set(COM1_VECTOR, busy_transmit_handler);
    test_open_com1(IER_THRI);
    int held = 0;
    int overlaps = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (handler_runs < 500 && std::chrono::steady_clock::now() < end) {
        // From here on no handler may be running, not even one that had begun before the call;
        // otherwise the first check below would count it.
        interrupts_off();
        // Held across several bus accesses: a delivery that gave the flag back on
        // return after the handler's own sti would run a handler now.
        for (int i = 0; i < 20; i++) {
            if (in_handler) overlaps++;
            port_in(COM1 + UART_LSR);
        }
        interrupts_on();
        held++;
    }
    EXPECT_GE(handler_runs, 500);
    // Zero overlaps would mean nothing had the flag never been held off.
    EXPECT_GT(held, 0);
    EXPECT_EQ(overlaps, 0);
    // Ends the cycle in which each handler run causes the next.
    port_out(COM1 + UART_IER, 0);
}

TEST(machine, cli_twice_then_sti_once_turns_interrupts_on) {
    TestMachine m;
    ASSERT_TRUE(m.started);
    handler_runs = 0;
    vector_set(COM1_VECTOR, counting_handler);
    interrupts_off();
    // The flag is a single state and not a nesting count, so the second call changes nothing and
    // one interrupts_on() undoes both.
    interrupts_off();
    test_open_com1(IER_THRI);
    interrupts_on();
    EXPECT_TRUE(wait_until([] { return handler_runs == 1; }));
}

TEST(machine, wait_for_interrupt_returns_after_a_delivery) {
    TestMachine m;
    ASSERT_TRUE(m.started);
    handler_runs = 0;
    vector_set(COM1_VECTOR, counting_handler);
    test_open_com1(IER_THRI);
    EXPECT_TRUE(wait_until([] {
        wait_for_interrupt();
        return handler_runs >= 1;
    }));
}

TEST(machine, bios_com_table_has_com1_and_com2_only) {
    TestMachine m;
    ASSERT_TRUE(m.started);
    EXPECT_EQ(bda_read16(BDA_COM1), 0x3F8);
    EXPECT_EQ(bda_read16(BDA_COM2), 0x2F8);
    EXPECT_EQ(bda_read16(BDA_COM3), 0);
    EXPECT_EQ(bda_read16(BDA_COM4), 0);
    // The two table entries are adjacent words in little-endian order: COM1's 0x03F8 is the low
    // half, COM2's 0x02F8 the high one.
    EXPECT_EQ(bda_read32(BDA_COM1), 0x02F803F8u);
}

// The probe takes no argument, so its answer lives in a global the test can switch.
std::atomic<bool> key_is_waiting{false};
bool probe_key() {
    return key_is_waiting;
}

TEST(machine, keyboard_head_and_tail_differ_while_a_key_waits) {
    TestMachine m;
    ASSERT_TRUE(m.started);
    machine_set_key_waiting_probe(probe_key);
    key_is_waiting = false;
    // As in the BIOS keyboard ring, equal head and tail mean an empty buffer.
    EXPECT_EQ(bda_read16(BDA_KBD_HEAD), bda_read16(BDA_KBD_TAIL));
    key_is_waiting = true;
    EXPECT_NE(bda_read16(BDA_KBD_HEAD), bda_read16(BDA_KBD_TAIL));
    // The flag is still true here, so head and tail can become equal only because the probe is
    // gone.
    machine_set_key_waiting_probe(nullptr);
    EXPECT_EQ(bda_read16(BDA_KBD_HEAD), bda_read16(BDA_KBD_TAIL));
}

TEST(machine, tick_count_follows_the_local_time_of_day) {
    TestMachine m;
    ASSERT_TRUE(m.started);
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    // At noon this gives 43200 s, about 786520 ticks.
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60 + local.tm_sec;
    uint32_t ticks = bda_read32(BDA_TICKS);
    EXPECT_LT(ticks, BDA_TICKS_PER_DAY);
    // 18.2 ticks a second; a few seconds of slack for a slow machine or a midnight.
    double expected = seconds * 1193180.0 / 65536.0;
    // Just after midnight the count may not have started over yet, so the comparison is left out.
    if (seconds > 5) {
        EXPECT_NEAR(ticks, expected, 5 * 18.3);
    }
    uint32_t later = 0;
    EXPECT_TRUE(wait_until([&] { return (later = bda_read32(BDA_TICKS)) != ticks; }));
}

TEST(machine, line_starts_at_9600_with_dtr_and_rts_raised_and_follows_the_divisor) {
    // Created before the machine, so it is destroyed after it and the endpoint outlives its user.
    auto line = test_line_new();
    ASSERT_TRUE(line);
    TestMachine m(UART_16550A, test_line_endpoint(line.get(), 1));
    ASSERT_TRUE(m.started);
    TestLine* l = line.get();
    EXPECT_TRUE(wait_until([l] { return l->baud == 9600 && l->dtr && l->rts; }));
    // With DLAB set, the first register address holds the low divisor byte. 9600 baud is divisor
    // 115200 / 9600 = 12, whose high byte is zero, so writing 1 to the low byte alone gives
    // 115200.
    port_out(COM1 + UART_LCR, LCR_DLAB);
    port_out(COM1 + UART_DLL, 1);
    // One write both closes the divisor registers and selects 7 data bits.
    port_out(COM1 + UART_LCR, LCR_WLEN7);
    EXPECT_TRUE(wait_until([l] { return l->baud == 115200 && l->data_bits == 7; }));
    port_out(COM1 + UART_LCR, LCR_WLEN7 | LCR_SBC);
    EXPECT_TRUE(wait_until([l] { return l->in_break.load(); }));
    port_out(COM1 + UART_MCR, MCR_DTR);
    EXPECT_TRUE(wait_until([l] { return l->dtr && !l->rts; }));
}

TEST(machine, out2_opens_the_line_and_modem_lines_reach_msr) {
    auto line = test_line_new();
    ASSERT_TRUE(line);
    TestLine* l = line.get();
    // Set before the machine starts, so the first MSR read shows DSR as a level without a change
    // bit.
    l->modem_lines = MSR_DSR;
    TestMachine m(UART_16550A, test_line_endpoint(l, 1));
    ASSERT_TRUE(m.started);
    EXPECT_EQ(port_in(COM1 + UART_MSR), MSR_DSR);
    port_out(COM1 + UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_TRUE(wait_until([l] { return l->active.load(); }));
    l->modem_lines = MSR_DSR | MSR_CTS;
    // Reading MSR clears its change bits. The read that finds DCTS therefore leaves just the two
    // levels for the comparison below.
    EXPECT_TRUE(wait_until([] { return port_in(COM1 + UART_MSR) & MSR_DCTS; }));
    EXPECT_EQ(port_in(COM1 + UART_MSR), MSR_DSR | MSR_CTS);
    port_out(COM1 + UART_MCR, MCR_DTR | MCR_RTS);
    EXPECT_TRUE(wait_until([l] { return !l->active; }));
}

TEST(machine, bytes_reaching_a_closed_port_are_dropped_and_counted) {
    auto line = test_line_new();
    ASSERT_TRUE(line);
    TestMachine m(UART_16550A, test_line_endpoint(line.get(), 1));
    ASSERT_TRUE(m.started);
    line->write_far("lost");
    // Four characters written, four dropped; nothing has opened the port yet.
    EXPECT_TRUE(wait_until([] { return machine_port_stats(1).dropped_closed == 4; }));
    EXPECT_EQ(port_in(COM1 + UART_LSR) & LSR_DR, 0);
    // Opens the port with no interrupt enabled, so the bytes stay in the UART until the loop below
    // polls them out.
    test_open_com1(0);
    // Without the FIFO a second character would overrun the first. The trigger level delays
    // interrupts only; LSR_DR is set from the first byte.
    port_out(COM1 + UART_FCR, FCR_ENABLE_FIFO | FCR_TRIGGER_14);
    line->write_far("kept");
    // Four and not eight: the dropped bytes are not counted as received.
    EXPECT_TRUE(wait_until([] { return machine_port_stats(1).received == 4; }));
    std::string got;
    while (port_in(COM1 + UART_LSR) & LSR_DR) got += static_cast<char>(port_in(COM1 + UART_RBR));
    EXPECT_EQ(got, "kept");
}

TEST(machine, transmitted_bytes_reach_the_far_end_in_order) {
    auto line = test_line_new();
    ASSERT_TRUE(line);
    TestMachine m(UART_16550A, test_line_endpoint(line.get(), 1));
    ASSERT_TRUE(m.started);
    test_open_com1(0);
    port_out(COM1 + UART_FCR, FCR_ENABLE_FIFO);
    // Sixteen characters fill the 16550A's FIFO exactly, which is why they can be written without
    // asking LSR for room.
    std::string sent = "0123456789ABCDEF";
    for (char c : sent) port_out(COM1 + UART_THR, static_cast<uint8_t>(c));
    EXPECT_EQ(line->read_far(sent.size()), sent);
    // TEMT needs both the FIFO and the shift register empty, so it comes later than THRE.
    EXPECT_TRUE(wait_until([] { return port_in(COM1 + UART_LSR) & LSR_TEMT; }));
}

}  // namespace
