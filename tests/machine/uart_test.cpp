// The emulated UART at the register level: reads and writes with their side effects,
// interrupt identification, transmit-empty rules, FIFOs, time-out, overrun, loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/uart8250.h"
#include "serial/uart_regs.h"
#include "support/uart_chip_name.h"

namespace {

// One UART on a bench: a clock the test moves, the characters it sends, its IRQ line.
struct Bench {
    Uart8250 u;
    std::vector<uint8_t> sent;
    bool irq = false;
    int irq_edges = 0;
    // In nanoseconds, like the character times added to it.
    int64_t t = 1000000000;

    // The UART keeps the address of this Bench for its callbacks, so a Bench must stay where it
    // was built; a copy's UART would still report to the first one.
    explicit Bench(UartChip model, uint8_t modem_lines = 0) {
        uart_reset(&u, model, UartLine{this, on_transmit, on_irq}, modem_lines);
    }
    static void on_transmit(void* opaque, uint8_t byte) {
        static_cast<Bench*>(opaque)->sent.push_back(byte);
    }
    static void on_irq(void* opaque, bool level) {
        Bench* b = static_cast<Bench*>(opaque);
        // Only a change from low to high counts, so being told of a high level twice adds no edge.
        if (level && !b->irq) b->irq_edges++;
        b->irq = level;
    }
    uint8_t in(uint16_t offset) { return uart_read(&u, offset, t); }
    void out(uint16_t offset, uint8_t value) { uart_write(&u, offset, value, t); }
    int64_t ct() const { return uart_char_time_ns(&u); }
    // Moves the clock forward, running every event on the way at its own time.
    void run_for(int64_t ns) {
        int64_t end = t + ns;
        // The next event is asked for again after each advance, because one event can schedule
        // another: a character that leaves lets the next one start shifting. A negative time means
        // nothing is scheduled.
        for (int64_t next = uart_next_event(&u); next >= 0 && next <= end;
             next = uart_next_event(&u)) {
            // An event may already be due before the bench's present time; the clock must not step
            // back for it.
            t = std::max(t, next);
            uart_advance(&u, t);
        }
        t = end;
        uart_advance(&u, t);
    }
    // A character from the far end, arriving as soon as the receiver can take it.
    void receive(uint8_t byte) {
        // This moves the bench clock itself, so calls in a row arrive spaced as on a real line,
        // and an overrun in a test comes from characters left unread, not from ones sent too fast.
        t = std::max(t, uart_rx_ready_at(&u));
        uart_receive(&u, byte, t);
    }
    void set_115200() {
        // DLL and DLM share their offsets with the data register and IER, so DLAB must be on
        // before the divisor is written. The last LCR write turns it off again and sets 8N1.
        out(UART_LCR, LCR_DLAB);
        out(UART_DLL, 1);
        out(UART_DLM, 0);
        out(UART_LCR, LCR_WLEN8);
    }
};

constexpr UartChip ALL_MODELS[] = {UART_8250, UART_16450, UART_16550, UART_16550A};

TEST(uart, power_on_state_is_what_the_bios_leaves) {
    for (UartChip model : ALL_MODELS) {
        Bench b(model);
        EXPECT_EQ(b.in(UART_LSR), LSR_TEMT | LSR_THRE) << chip_name(model);
        EXPECT_EQ(b.in(UART_IIR), IIR_NO_INT) << chip_name(model);
        EXPECT_EQ(b.in(UART_MCR), MCR_DTR | MCR_RTS) << chip_name(model);
        EXPECT_EQ(b.in(UART_IER), 0) << chip_name(model);
        // The divisor can be read only with DLAB on. 12 gives 115200 / 12 = 9600 baud.
        b.out(UART_LCR, LCR_DLAB | LCR_WLEN8);
        EXPECT_EQ(b.in(UART_DLL), 12) << chip_name(model);
        EXPECT_EQ(b.in(UART_DLM), 0) << chip_name(model);
        EXPECT_FALSE(b.irq);
    }
}

// A chip without the register ignores the write and reads back 0xFF.
TEST(uart, scratch_register_is_missing_only_on_the_8250) {
    struct {
        UartChip model;
        uint8_t read_back;
    } cases[] = {
        {UART_8250, 0xFF},
        {UART_16450, 0x55},
        {UART_16550, 0x55},
        {UART_16550A, 0x55},
    };
    for (const auto& c : cases) {
        Bench b(c.model);
        b.out(UART_SCR, 0x55);
        EXPECT_EQ(b.in(UART_SCR), c.read_back) << chip_name(c.model);
    }
}

// Bit 0 set means no interrupt is pending. The 16550 adds only bit 7 (0x80), the 16550A bits 6 and
// 7 (0xC0), and the two older chips ignore the FCR write.
TEST(uart, fifo_enable_shows_in_iir_bits_by_chip) {
    struct {
        UartChip model;
        uint8_t iir_after_41;
        uint8_t iir_after_00;
    } cases[] = {
        {UART_8250, 0x01, 0x01},
        {UART_16450, 0x01, 0x01},
        {UART_16550, 0x81, 0x01},
        {UART_16550A, 0xC1, 0x01},
    };
    for (const auto& c : cases) {
        Bench b(c.model);
        b.out(UART_FCR, FCR_ON_TRIGGER_4);
        EXPECT_EQ(b.in(UART_IIR), c.iir_after_41) << chip_name(c.model);
        b.out(UART_FCR, 0);
        EXPECT_EQ(b.in(UART_IIR), c.iir_after_00) << chip_name(c.model);
    }
}

TEST(uart, divisor_latch_hides_rbr_and_ier_and_reports_the_line_when_dlab_drops) {
    Bench b(UART_16550A);
    // Drops whatever the reset reported, so the checks below see only events from this test's own
    // writes.
    b.u.events = 0;
    b.out(UART_IER, IER_RDI);
    b.out(UART_LCR, LCR_DLAB);
    b.out(UART_DLL, 0x17);
    b.out(UART_DLM, 0x04);
    EXPECT_EQ(b.in(UART_DLL), 0x17);
    EXPECT_EQ(b.in(UART_DLM), 0x04);
    EXPECT_EQ(b.u.events & UART_EV_LINE, 0) << "nothing reported while DLAB is on";
    b.out(UART_LCR, LCR_WLEN7 | LCR_PARITY | LCR_EPAR | LCR_STOP2);  // 0x1E
    // DLM was written at the same offset as IER; the enable set before must have survived it.
    EXPECT_EQ(b.in(UART_IER), IER_RDI);
    EXPECT_NE(b.u.events & UART_EV_LINE, 0);
    LineSettings s = uart_line_settings(&b.u);
    // 0x0417 is 1047, and 115200 / 1047 = 110.03, reported as a whole number.
    EXPECT_EQ(s.baud, 110u);  // 115200 / 0x0417
    EXPECT_EQ(s.data_bits, 7);
    EXPECT_EQ(s.parity, 'E');
    EXPECT_EQ(s.stop_bits, 2);
}

// Bit 3 turns parity on, bit 4 makes it even and bit 5 makes it stick. With bit 5 on, 0x2B holds
// the parity bit at mark and 0x3B, which adds bit 4, holds it at space.
TEST(uart, line_control_parity_codes) {
    struct {
        uint8_t lcr;
        char parity;
    } cases[] = {{0x03, 'N'}, {0x0B, 'O'}, {0x1B, 'E'}, {0x2B, 'M'}, {0x3B, 'S'}};
    for (const auto& c : cases) {
        Bench b(UART_16450);
        b.out(UART_LCR, c.lcr);
        EXPECT_EQ(uart_line_settings(&b.u).parity, c.parity) << "LCR " << int(c.lcr);
    }
}

// The time is bits * divisor / 115200 seconds, cut down to whole nanoseconds: 10 bits at divisor 1
// take 86805.56 and count as 86805. For 0x1E the 11 bits are one start, seven data, one parity and
// two stop.
TEST(uart, character_time_counts_start_data_parity_and_stop_bits) {
    struct {
        uint8_t lcr;
        uint16_t divisor;
        int64_t ns;
    } cases[] = {
        {0x03, 1, 86805},     // 10 bits at 115200
        {0x03, 12, 1041666},  // 10 bits at 9600
        {0x1E, 12, 1145833},  // 7E2: 11 bits
        {0x04, 1, 65104},     // 5 data bits and one and a half stop bits: 7.5 bits
    };
    for (const auto& c : cases) {
        Bench b(UART_16450);
        b.out(UART_LCR, LCR_DLAB);
        b.out(UART_DLL, static_cast<uint8_t>(c.divisor));
        b.out(UART_DLM, static_cast<uint8_t>(c.divisor >> 8));
        b.out(UART_LCR, c.lcr);
        EXPECT_EQ(b.ct(), c.ns) << "LCR " << int(c.lcr) << " divisor " << c.divisor;
    }
}

TEST(uart, setting_the_thre_enable_raises_the_interrupt_and_reading_iir_clears_it) {
    Bench b(UART_16450);
    b.out(UART_IER, IER_THRI);
    EXPECT_EQ(b.in(UART_IIR), IIR_THRI);
    EXPECT_EQ(b.in(UART_IIR), IIR_NO_INT) << "the IIR read that reported it cleared it";
    // Writing the same value again is not a change of the enable bit, so it must not raise the
    // interrupt. Turning the bit off and on does.
    b.out(UART_IER, IER_THRI);
    EXPECT_EQ(b.in(UART_IIR), IIR_NO_INT) << "the enable bit did not change";
    b.out(UART_IER, 0);
    b.out(UART_IER, IER_THRI);
    EXPECT_EQ(b.in(UART_IIR), IIR_THRI) << "setting the bit again raises it again";
}

// THRE speaks of the holding register and TEMT of the whole transmitter. After 'a' only TEMT is
// off, after 'b' both are, and each character time moves the queue on by one place.
TEST(uart, writing_thr_clears_thre_until_the_holding_register_empties) {
    Bench b(UART_16450);
    b.out(UART_IER, IER_THRI);
    b.out(UART_THR, 'a');  // straight into the shift register: THR empty again
    EXPECT_EQ(b.in(UART_LSR), LSR_THRE);
    b.out(UART_THR, 'b');  // waits in THR
    EXPECT_EQ(b.in(UART_LSR), 0);
    EXPECT_EQ(b.in(UART_IIR), IIR_NO_INT);
    b.run_for(b.ct());
    EXPECT_EQ(b.sent, std::vector<uint8_t>{'a'});
    EXPECT_EQ(b.in(UART_LSR), LSR_THRE) << "'b' moved into the shift register";
    EXPECT_EQ(b.in(UART_IIR), IIR_THRI);
    b.run_for(b.ct());
    EXPECT_EQ(b.sent, (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(b.in(UART_LSR), LSR_THRE | LSR_TEMT);
}

TEST(uart, a_character_takes_one_character_time_to_leave) {
    Bench b(UART_16450);  // 9600 8N1 from power-on
    b.out(UART_THR, 'x');
    // The two runs add up to exactly one character time, so the character must leave at its end
    // and not a microsecond before.
    b.run_for(b.ct() - 1000);
    EXPECT_TRUE(b.sent.empty());
    EXPECT_EQ(b.in(UART_LSR)&LSR_TEMT, 0);
    b.run_for(1000);
    EXPECT_EQ(b.sent, std::vector<uint8_t>{'x'});
    EXPECT_EQ(b.in(UART_LSR)&LSR_TEMT, LSR_TEMT);
}

TEST(uart, seven_bit_characters_lose_their_top_bit_both_ways) {
    Bench b(UART_16450);
    b.out(UART_LCR, LCR_WLEN7);
    b.out(UART_THR, 0xC1);
    b.run_for(b.ct());
    b.receive(0xC2);
    // 0xC1 loses bit 7 and becomes 0x41; on the way in 0xC2 becomes 0x42.
    EXPECT_EQ(b.sent, std::vector<uint8_t>{0x41});
    EXPECT_EQ(b.in(UART_RBR), 0x42);
}

// All four causes stand at once, and clearing the one reported uncovers the next. Reading LSR
// clears the overrun but leaves the character, so received data comes second.
TEST(uart, iir_reports_causes_in_priority_order) {
    Bench b(UART_16450);
    b.out(UART_IER, IER_ALL);
    b.receive('1');
    b.receive('2');  // overrun: line status
    uart_set_modem_lines(&b.u, MSR_CTS);
    struct {
        uint8_t iir;
        uint16_t clear_by_reading;
    } steps[] = {
        {IIR_RLSI, UART_LSR}, {IIR_RDI, UART_RBR},    {IIR_THRI, UART_IIR},
        {IIR_MSI, UART_MSR},  {IIR_NO_INT, UART_IIR},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(b.in(UART_IIR), s.iir);
        // For THRE the IIR read in the check above has already cleared the cause. This second one
        // does no harm, since a modem status change is cleared only by reading MSR.
        b.in(s.clear_by_reading);
    }
}

TEST(uart, interrupt_line_needs_out2_and_rises_on_a_cause) {
    Bench b(UART_16550A);
    b.out(UART_MCR, MCR_DTR | MCR_RTS);
    b.u.events = 0;
    b.out(UART_IER, IER_THRI);
    // IIR reports the cause even with OUT2 off. This read also clears it, which is why the enable
    // is switched off and on again below.
    EXPECT_EQ(b.in(UART_IIR)&IIR_ID_MASK, IIR_THRI);
    b.out(UART_IER, 0);
    b.out(UART_IER, IER_THRI);
    EXPECT_FALSE(b.irq) << "OUT2 off: the IRQ line stays low";
    // The cause is still pending, so turning OUT2 on is enough to raise the line; no new cause is
    // needed.
    b.out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_TRUE(b.irq);
    EXPECT_NE(b.u.events & UART_EV_ACTIVE, 0);
    b.in(UART_IIR);
    EXPECT_FALSE(b.irq);
    EXPECT_EQ(b.irq_edges, 1);
}

// With room for one character, the newer one replaces the older, so 'b' is read and 'a' is lost.
// Reading LSR clears only the overrun bit; DR stays until RBR is read.
TEST(uart, overrun_without_fifo_overwrites_rbr_and_lsr_read_clears_oe) {
    for (UartChip model : {UART_8250, UART_16450, UART_16550}) {
        Bench b(model);
        b.out(UART_FCR, FCR_ENABLE_FIFO);  // the 16550's FIFO does not work
        b.receive('a');
        b.receive('b');
        EXPECT_EQ(b.in(UART_LSR), LSR_THRE | LSR_TEMT | LSR_OE | LSR_DR) << chip_name(model);
        EXPECT_EQ(b.in(UART_LSR), LSR_THRE | LSR_TEMT | LSR_DR) << chip_name(model);
        EXPECT_EQ(b.in(UART_RBR), 'b') << chip_name(model);
        EXPECT_EQ(b.in(UART_LSR)&LSR_DR, 0) << chip_name(model);
        EXPECT_EQ(b.u.overruns, 1u) << chip_name(model);
    }
}

TEST(uart, full_fifo_keeps_its_sixteen_and_loses_the_seventeenth) {
    Bench b(UART_16550A);
    b.out(UART_FCR, FCR_ENABLE_FIFO | FCR_TRIGGER_14);
    // Seventeen characters. A full FIFO drops the newcomer, here 'g', unlike the single register,
    // where the old character is lost.
    std::string in = "0123456789abcdefg";
    for (char c : in) b.receive(static_cast<uint8_t>(c));
    EXPECT_EQ(b.in(UART_LSR) & (LSR_OE | LSR_DR), LSR_OE | LSR_DR);
    std::string got;
    while (b.in(UART_LSR)&LSR_DR) got += static_cast<char>(b.in(UART_RBR));
    EXPECT_EQ(got, in.substr(0, 16));
    EXPECT_EQ(b.u.overruns, 1u);
}

TEST(uart, receive_trigger_levels) {
    struct {
        uint8_t fcr;
        int trigger;
    } cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    for (const auto& c : cases) {
        Bench b(UART_16550A);
        b.out(UART_FCR, c.fcr);
        b.out(UART_IER, IER_RDI);
        // One short of the trigger. The characters follow each other closely, so no time-out
        // interferes; for trigger 1 the loop doesn't run and the check sees an empty FIFO.
        for (int i = 0; i < c.trigger - 1; i++) b.receive('x');
        EXPECT_EQ(b.in(UART_IIR), IIR_FIFO_ENABLED | IIR_NO_INT) << "FCR " << int(c.fcr);
        b.receive('x');
        EXPECT_EQ(b.in(UART_IIR), IIR_FIFO_ENABLED | IIR_RDI) << "FCR " << int(c.fcr);
    }
}

TEST(uart, character_time_out_after_four_quiet_character_times) {
    Bench b(UART_16550A);
    b.set_115200();
    b.out(UART_FCR, FCR_ON_TRIGGER_4);
    b.out(UART_IER, IER_RDI);
    b.receive('a');
    b.receive('b');
    // The quiet time counts from the last character, so three character times are too short and
    // the one run next completes the four.
    b.run_for(3 * b.ct());
    EXPECT_EQ(b.in(UART_IIR), IIR_FIFO_ENABLED | IIR_NO_INT) << "below the trigger, not yet";
    b.run_for(b.ct());
    EXPECT_EQ(b.in(UART_IIR), IIR_FIFO_ENABLED | IIR_TIMEOUT);
    EXPECT_EQ(b.in(UART_RBR), 'a');
    EXPECT_EQ(b.in(UART_IIR), IIR_FIFO_ENABLED | IIR_NO_INT) << "a read clears the time-out";
    b.run_for(4 * b.ct());
    EXPECT_EQ(b.in(UART_IIR), IIR_FIFO_ENABLED | IIR_TIMEOUT) << "and restarts its timer";
    EXPECT_EQ(b.in(UART_RBR), 'b');
    b.run_for(8 * b.ct());
    EXPECT_EQ(b.in(UART_IIR), IIR_FIFO_ENABLED | IIR_NO_INT) << "an empty FIFO never times out";
}

TEST(uart, transmit_fifo_takes_sixteen_and_sends_one_per_character_time) {
    Bench b(UART_16550A);
    b.out(UART_FCR, FCR_ENABLE_FIFO);
    b.out(UART_IER, IER_THRI);
    // Takes away the interrupt that setting the enable raised, so the one checked further down
    // comes from the FIFO running empty.
    b.in(UART_IIR);
    std::string out = "ABCDEFGHIJKLMNOP";
    for (char c : out) b.out(UART_THR, static_cast<uint8_t>(c));
    EXPECT_EQ(b.in(UART_LSR) & (LSR_THRE | LSR_TEMT), 0);
    // The first character went straight to the shift register, leaving 15 in the FIFO. After 14
    // character times the 15th is shifting and the 16th waits; one more empties the FIFO and sets
    // THRE, but not TEMT.
    b.run_for(14 * b.ct());
    EXPECT_EQ(b.sent.size(), 14u);
    EXPECT_EQ(b.in(UART_LSR)&LSR_THRE, 0) << "one still waits in the FIFO";
    b.run_for(b.ct());
    EXPECT_EQ(b.in(UART_LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE) << "FIFO empty, last one shifting";
    EXPECT_EQ(b.in(UART_IIR), IIR_FIFO_ENABLED | IIR_THRI);
    b.run_for(b.ct());
    EXPECT_EQ(std::string(b.sent.begin(), b.sent.end()), out);
    EXPECT_EQ(b.in(UART_LSR)&LSR_TEMT, LSR_TEMT);
}

TEST(uart, fifo_clear_bits_empty_each_fifo) {
    Bench b(UART_16550A);
    b.out(UART_FCR, FCR_ENABLE_FIFO);
    b.receive('a');
    b.receive('b');
    b.out(UART_FCR, FCR_ON_TRIGGER_4 | FCR_CLEAR_RCVR);  // 0x43
    EXPECT_EQ(b.in(UART_LSR)&LSR_DR, 0);
    // One of the five is shifting and four wait in the FIFO. The clear drops those four, so only
    // one is ever sent.
    for (int i = 0; i < 5; i++) b.out(UART_THR, 'x');
    b.out(UART_FCR, FCR_ON_TRIGGER_4 | FCR_CLEAR_XMIT);  // 0x45
    EXPECT_EQ(b.in(UART_LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE) << "the shifting one goes on";
    b.run_for(3 * b.ct());
    EXPECT_EQ(b.sent.size(), 1u);
}

// In loopback RTS drives CTS, DTR drives DSR, OUT1 drives RI and OUT2 drives DCD. The 0xF0 mask
// leaves out the delta bits, which the switch itself may set.
TEST(uart, loopback_routes_transmit_to_receive_and_mcr_to_msr) {
    Bench b(UART_16550A, MSR_DCD);
    b.set_115200();
    b.out(UART_IER, IER_ALL);
    b.out(UART_MCR, MCR_LOOP | MCR_DTR | MCR_RTS | MCR_OUT1 | MCR_OUT2);
    EXPECT_EQ(b.in(UART_MSR)&0xF0, MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD);
    b.out(UART_THR, 'L');
    b.run_for(b.ct());
    EXPECT_TRUE(b.sent.empty()) << "the serial output is held marking";
    EXPECT_EQ(b.in(UART_LSR)&LSR_DR, LSR_DR);
    EXPECT_EQ(b.in(UART_RBR), 'L');
    EXPECT_FALSE(b.irq) << "OUT2's pin is forced off in loopback";
    b.out(UART_MCR, MCR_OUT2);
    EXPECT_EQ(b.in(UART_MSR)&0xF0, MSR_DCD) << "the far end's lines again";
}

// Setting the break bit delivers the zero at once, without the clock moving. BI goes with the
// first LSR read, while the zero stays until RBR is read.
TEST(uart, loopback_break_arrives_as_a_zero_with_bi_and_lsr_read_clears_it) {
    Bench b(UART_16450);
    b.out(UART_MCR, MCR_LOOP);
    b.u.events = 0;
    b.out(UART_LCR, LCR_WLEN8 | LCR_SBC);
    EXPECT_NE(b.u.events & UART_EV_BREAK, 0);
    EXPECT_EQ(b.in(UART_LSR) & (LSR_BI | LSR_DR), LSR_BI | LSR_DR);
    EXPECT_EQ(b.in(UART_LSR)&LSR_BI, 0);
    EXPECT_EQ(b.in(UART_RBR), 0);
}

TEST(uart, modem_status_deltas_follow_the_lines_and_reading_clears_them) {
    Bench b(UART_16450, MSR_DSR);
    EXPECT_EQ(b.in(UART_MSR), MSR_DSR) << "no deltas at power-on";
    struct {
        uint8_t lines;
        uint8_t msr;
    } steps[] = {
        {MSR_DSR | MSR_CTS, MSR_DSR | MSR_CTS | MSR_DCTS},
        {MSR_CTS | MSR_DCD, MSR_CTS | MSR_DCD | MSR_DDSR | MSR_DDCD},
        {MSR_RI, MSR_RI | MSR_DCTS | MSR_DDCD},  // RI rising sets no delta
        {0, MSR_TERI},                           // its trailing edge does
    };
    // Each step starts from the lines the step before left. In the second DSR falls and DCD rises,
    // so both deltas are set while CTS, unchanged, has none.
    for (const auto& s : steps) {
        uart_set_modem_lines(&b.u, s.lines);
        EXPECT_EQ(b.in(UART_MSR), s.msr) << "lines " << int(s.lines);
        EXPECT_EQ(b.in(UART_MSR), s.lines) << "deltas cleared";
    }
}

TEST(uart, modem_status_interrupt_needs_its_enable) {
    Bench b(UART_16550A);
    uart_set_modem_lines(&b.u, MSR_CTS);
    EXPECT_EQ(b.in(UART_IIR), IIR_NO_INT);
    // The change was latched while its enable was off, so setting the enable raises the interrupt
    // without a new change.
    b.out(UART_IER, IER_MSI);
    EXPECT_EQ(b.in(UART_IIR), IIR_MSI);
    b.in(UART_MSR);
    EXPECT_EQ(b.in(UART_IIR), IIR_NO_INT);
}

TEST(uart, modem_control_changes_are_reported_for_the_line) {
    Bench b(UART_16550A);
    b.u.events = 0;
    b.out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    // Compared whole, not bit by bit: DTR and RTS are as they were at power-on, so only OUT2 going
    // on is reported. Dropping RTS next must report the modem lines alone.
    EXPECT_EQ(b.u.events, UART_EV_ACTIVE);
    b.u.events = 0;
    b.out(UART_MCR, MCR_DTR | MCR_OUT2);
    EXPECT_EQ(b.u.events, UART_EV_MODEM);
}

}  // namespace
