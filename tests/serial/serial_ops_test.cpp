// Operations on an open port: queuing, taking, searching and flushing the rings, line
// and modem status, break and flow control, and what a closed port answers.
#include <cstring>

#include "support/serial_fixture.h"

namespace {

// Holds transmission the way a far end does: an XOFF arrives.
void hold_by_xoff(SerialPort* sp, FakeUart& u) {
    // Flow control has to be on before the 0x13 arrives, so that the interrupt routine takes it as
    // an XOFF and not as data. Delivering the pending interrupts is what makes the routine read
    // it.
    serial_flow_control(sp, FLOW_XON_XOFF, 0x11, 0x13);
    u.rx.push_back(0x13);
    hw().deliver_pending();
    // A failed ASSERT here leaves only this helper. The calling test is marked as failed but runs
    // on with transmission not held.
    ASSERT_EQ(serial_flow_control(sp, FLOW_QUERY_HELD), 1);
}

// The letters repeat after 26 bytes, so index 26 is 'A' again. No byte is zero or a flow
// character, so the text can also be written as a string once a zero is appended.
std::vector<uint8_t> filler(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>('A' + i % 26);
    return v;
}

}  // namespace

// The default ring holds 1023 bytes. While transmission is held the routine takes nothing out, so
// waiting for room could go on without end. The byte must be refused at once, with the head and
// the waiting count left as they were.
TEST_F(SerialTest, putc_on_a_full_ring_while_held_refuses_the_byte) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    hold_by_xoff(&sp, u);
    ASSERT_EQ(serial_write(&sp, 1023, filler(1023).data()), 1023);
    const uint32_t head = sp.tx_head;
    EXPECT_EQ(serial_putc(&sp, 'x'), -1);
    EXPECT_EQ(sp.tx_head, head);
    EXPECT_EQ(tx_waiting(), 1023u);
}

TEST_F(SerialTest, putc_on_a_full_ring_while_running_waits_for_the_routine) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    ASSERT_EQ(serial_write(&sp, 1023, filler(1023).data()), 1023);
    // Queuing alone sends nothing in this setup, so whatever is in sent after the putc got there
    // while putc was waiting.
    ASSERT_TRUE(u.sent.empty());
    EXPECT_EQ(serial_putc(&sp, 'x'), 0);
    // At least one wait shows that putc found the ring full and let the routine make room. The
    // 1023 queued bytes and the 'x' then give the 1024 checked below, with 'x' last.
    EXPECT_GE(hw().wait_calls, 1);
    EXPECT_FALSE(u.sent.empty());
    hw().deliver_pending();
    EXPECT_EQ(u.sent.size(), 1024u);
    EXPECT_EQ(u.sent.back(), 'x');
}

TEST_F(SerialTest, putc_restarts_transmission) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    // Opening the port writes registers too. Searching the log from this index keeps those writes
    // out of the check.
    const size_t from = hw().log.size();
    EXPECT_EQ(serial_putc(&sp, 0x141), 0);  // low byte only
    // The transmit interrupt is switched off and then on again. Enabling it while the holding
    // register is empty makes a UART raise the interrupt, which starts the routine on a ring that
    // had gone idle.
    EXPECT_EQ(hw().find_write(COM1 + UART_IER, IER_NO_TX, from) >= 0, true);
    EXPECT_EQ(u.ier, IER_ALL);
    hw().deliver_pending();
    EXPECT_EQ(u.sent, std::vector<uint8_t>{0x41});
}

// On this chip the restart must also read the line status between switching the transmit interrupt
// off and on. The test finds both writes in the log and then looks for the read between them.
TEST_F(SerialTest, restart_on_an_8250_waits_for_the_holding_register) {
    FakeUart& u = add_com1(UART_8250);
    ASSERT_EQ(open_com1(), 1);
    const size_t from = hw().log.size();
    serial_putc(&sp, 'a');
    const int off = hw().find_write(COM1 + UART_IER, IER_NO_TX, from);
    const int on = hw().find_write(COM1 + UART_IER, IER_ALL, from);
    ASSERT_GE(off, 0);
    ASSERT_GT(on, off);
    bool lsr_read = false;
    // COM1 + 5 is the line status register, which says whether the holding register is empty. The
    // log index runs from the off write up to the on write, so a read before or after that stretch
    // does not count.
    for (int i = off; i < on; ++i) lsr_read |= !hw().log[i].write && hw().log[i].port == COM1 + 5;
    EXPECT_TRUE(lsr_read);
    hw().deliver_pending();
    EXPECT_EQ(u.sent, bytes_of("a"));
}

// A length of 0 means a zero-terminated string, and a positive length sends that many bytes, zeros
// included. A negative length or a null pointer queues nothing and returns 0, which differs from
// the -1 of a closed port.
TEST_F(SerialTest, write_queues_what_it_is_given_and_says_how_much) {
    const uint8_t ab0[] = {'A', 'B', 0, 'C'};
    struct {
        const char* what;
        int32_t length;
        const uint8_t* bytes;
        int result;                 // output
        std::vector<uint8_t> sent;  // output
    } cases[] = {
        {"string stops before the zero", 0, ab0, 2, {'A', 'B'}},
        {"length 3 sends the zero", 3, ab0, 3, {'A', 'B', 0}},
        {"length 4", 4, ab0, 4, {'A', 'B', 0, 'C'}},
        {"empty string", 0, ab0 + 2, 0, {}},
        {"negative length", -1, ab0, 0, {}},
        {"null bytes", 3, nullptr, 0, {}},
    };
    for (const auto& c : cases) {
        // Each case starts from reset hardware with its own port, so bytes sent in one case cannot
        // count in the next.
        hw_reset();
        FakeUart& u = add_com1();
        SerialPort port{};
        ASSERT_EQ(open_com1_small(&port), 4);
        EXPECT_EQ(serial_write(&port, c.length, c.bytes), c.result) << c.what;
        hw().deliver_pending();
        EXPECT_EQ(u.sent, c.sent) << c.what;
        serial_close(&port);
    }
}

TEST_F(SerialTest, string_write_stops_at_32767_bytes) {
    add_com1();
    // A transmit ring of 65536 has room for the whole text, so the result shows the limit on
    // string length and not a lack of room. The zero byte sits at index 40000, beyond that limit.
    ASSERT_EQ(open_com1(9600, 1024, 65536), 4);
    std::vector<uint8_t> text = filler(40000);
    text.push_back(0);
    EXPECT_EQ(serial_write(&sp, 0, text.data()), 32767);
    EXPECT_EQ(tx_waiting(), 32767u);
}

// A ring of 16 holds 15 bytes, since one slot stays free to tell full from empty. A held write
// does not wait. It queues what fits and returns that number, which can be 0.
TEST_F(SerialTest, write_into_a_held_ring_queues_what_fits) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(9600, 16, 16), 4);
    hold_by_xoff(&sp, u);
    ASSERT_EQ(serial_write(&sp, 12, filler(12).data()), 12);
    // With 12 of 15 places taken, 3 of the 10 bytes go in. The caller has to offer the other 7
    // again.
    EXPECT_EQ(serial_write(&sp, 10, filler(10).data()), 3);
    EXPECT_EQ(tx_waiting(), 15u);
    EXPECT_EQ(serial_write(&sp, 1, filler(1).data()), 0);
    EXPECT_TRUE(u.sent.empty());
}

TEST_F(SerialTest, write_into_a_full_running_ring_waits_for_room) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(9600, 16, 16), 4);
    const std::vector<uint8_t> text = filler(100);
    // The 100 bytes pass through a ring that holds 15, so the write must wait several times for
    // the routine to drain it. The full count comes back although the last bytes may still be
    // queued, which is why interrupts are delivered once more before the comparison.
    EXPECT_EQ(serial_write(&sp, 100, text.data()), 100);
    hw().deliver_pending();
    EXPECT_EQ(u.sent, text);
}

// The hold stops the routine from draining the ring, so the figures are exact: 1023 - 1000 = 23,
// then 23 - 23 = 0. At 0 a putc is refused, so both functions agree on what full means.
TEST_F(SerialTest, tx_free_counts_the_bytes_that_fit_without_waiting) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    hold_by_xoff(&sp, u);
    EXPECT_EQ(serial_tx_free(&sp), 1023);
    serial_write(&sp, 1000, filler(1000).data());
    EXPECT_EQ(serial_tx_free(&sp), 23);
    serial_write(&sp, 23, filler(23).data());
    EXPECT_EQ(serial_tx_free(&sp), 0);
    EXPECT_EQ(serial_putc(&sp, 'x'), -1);
}

// Positions count from the oldest waiting byte. In "aaab" the pattern "aab" fails at 0 on its
// third byte and matches at 1, so after a partial match the search must go back to the next start.
// An empty pattern gives -1, not 0.
TEST_F(SerialTest, rx_find_gives_the_first_match) {
    struct {
        const char* waiting;
        const char* pattern;
        int position;  // output
    } cases[] = {
        {"xxab", "ab", 2}, {"aab", "ab", 1},    {"aaab", "aab", 1}, {"abab", "ab", 0},
        {"ab", "", -1},    {"abc", "abcd", -1}, {"xyz", "q", -1},   {"xyzq", "q", 3},
        {"", "a", -1},     {"*8D;", ";", 3},
    };
    for (const auto& c : cases) {
        hw_reset();
        FakeUart& u = add_com1();
        SerialPort port{};
        ASSERT_EQ(open_com1_small(&port), 4);
        u.rx.insert(u.rx.end(), c.waiting, c.waiting + std::strlen(c.waiting));
        hw().deliver_pending();
        EXPECT_EQ(serial_rx_find(&port, c.pattern), c.position)
            << "'" << c.pattern << "' in '" << c.waiting << "'";
        // Searching takes nothing out of the ring, whether or not the pattern was found.
        EXPECT_EQ(serial_rx_count(&port), static_cast<int>(std::strlen(c.waiting)));
        serial_close(&port);
    }
}

// Six bytes go in and out of a ring of 8, so the next four land at indexes 6, 7, 0 and 1 and leave
// the head at 2. "ya" then lies across the end of the ring, and its position is still 1, counted
// from the oldest byte and not from the start of the array.
TEST_F(SerialTest, rx_find_follows_the_ring_across_its_end) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(9600, 8, 8), 4);
    receive(u, bytes_of("123456"));
    for (int i = 0; i < 6; ++i) serial_getc(&sp);
    receive(u, bytes_of("xyab"));
    EXPECT_EQ(sp.rx_head, 2u);
    EXPECT_EQ(serial_rx_find(&sp, "ab"), 2);
    EXPECT_EQ(serial_rx_find(&sp, "ya"), 1);
    EXPECT_EQ(serial_rx_find(&sp, nullptr), -1);
}

TEST_F(SerialTest, peek_shows_the_oldest_byte_and_getc_takes_it) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    EXPECT_EQ(serial_peek(&sp), -1);
    // 0xFF must come back as 255 and not as -1, which means empty. The zero byte must likewise
    // count as data.
    receive(u, {0xFF, 0x00});
    EXPECT_EQ(serial_peek(&sp), 0xFF);
    EXPECT_EQ(serial_peek(&sp), 0xFF);
    EXPECT_EQ(serial_getc(&sp), 0xFF);
    EXPECT_EQ(serial_peek(&sp), 0x00);
    EXPECT_EQ(serial_getc(&sp), 0x00);
    EXPECT_EQ(serial_getc(&sp), -1);
}

// The terminator goes after the bytes taken and is not counted: three bytes return 3 with a zero
// at index 3. Index 4 keeps its 0x55, so the rest of the buffer is not padded.
TEST_F(SerialTest, gets_with_a_count_terminates_the_buffer) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    receive(u, bytes_of("abc"));
    uint8_t buffer[6];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(serial_gets(&sp, 5, buffer), 3);
    EXPECT_EQ(std::memcmp(buffer, "abc\0", 4), 0);
    EXPECT_EQ(buffer[4], 0x55);
}

TEST_F(SerialTest, gets_with_a_count_stops_at_the_count) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    receive(u, bytes_of("abcdef"));
    // A count of 4 needs five bytes of room, because the terminator is stored after the fourth.
    uint8_t buffer[5];
    EXPECT_EQ(serial_gets(&sp, 4, buffer), 4);
    EXPECT_EQ(std::memcmp(buffer, "abcd\0", 5), 0);
    EXPECT_EQ(serial_rx_count(&sp), 2);
}

TEST_F(SerialTest, gets_without_a_count_stops_after_a_zero_byte) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    receive(u, {'a', 'b', 0, 'c'});
    uint8_t buffer[8];
    std::memset(buffer, 0x55, sizeof buffer);
    // A count of 0 takes bytes up to and including a zero byte, and that zero is counted: 'a',
    // 'b', 0 give 3. The 'c' behind it stays in the ring.
    EXPECT_EQ(serial_gets(&sp, 0, buffer), 3);
    EXPECT_EQ(std::memcmp(buffer, "ab\0", 3), 0);
    EXPECT_EQ(buffer[3], 0x55);
    EXPECT_EQ(serial_peek(&sp), 'c');
    // Without a zero byte nothing is added after what was taken.
    EXPECT_EQ(serial_gets(&sp, 0, buffer), 1);
    EXPECT_EQ(buffer[0], 'c');
    // This 'b' is left over from the first call. Without a zero byte in the input the buffer is
    // not terminated, so a caller has to go by the returned count.
    EXPECT_EQ(buffer[1], 'b');
}

// A negative count and a null buffer are both answered with 0 before anything is taken, so the
// three bytes are still waiting at the end.
TEST_F(SerialTest, gets_with_a_negative_count_stores_nothing) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    receive(u, bytes_of("abc"));
    uint8_t buffer[2] = {0x55, 0x55};
    EXPECT_EQ(serial_gets(&sp, -1, buffer), 0);
    EXPECT_EQ(buffer[0], 0x55);
    EXPECT_EQ(serial_gets(&sp, 2, nullptr), 0);
    EXPECT_EQ(serial_rx_count(&sp), 3);
}

TEST_F(SerialTest, modem_control_ops_raise_and_drop_lines) {
    FakeUart& u = add_com1();
    u.mcr = 0x00;
    ASSERT_EQ(open_com1(), 4);
    // Operation 1 takes a mask of lines and a value that raises them when non-zero and drops them
    // when 0. Lines outside the mask keep their state. OUT2 must stay set throughout, since on a
    // PC it gates the UART's interrupt line.
    EXPECT_EQ(serial_modem(&sp, 1, MCR_DTR | MCR_RTS, 1), 0);
    EXPECT_EQ(u.mcr, MCR_OUT2 | MCR_DTR | MCR_RTS);
    EXPECT_EQ(serial_modem(&sp, 1, MCR_DTR, 0), 0);
    EXPECT_EQ(u.mcr, MCR_OUT2 | MCR_RTS);
    EXPECT_EQ(serial_modem(&sp, 2), MCR_OUT2 | MCR_RTS);
    // RTS stays up although the low byte of the last argument is 0. Cutting that value to a byte,
    // as is done with the mask, would drop the line.
    EXPECT_EQ(serial_modem(&sp, 1, 0x100 | MCR_RTS, 0x100), 0);  // low byte; any non-zero on
    EXPECT_EQ(u.mcr, MCR_OUT2 | MCR_RTS);
}

TEST_F(SerialTest, break_holds_line_control_bit_for_four_ticks) {
    FakeUart& u = add_com1();
    // Seven data bits (0x02), two stop bits (0x04), parity on (0x08) and even (0x10) make the line
    // control value 0x1E used below. The break must add its bit to that value and then restore it.
    ASSERT_EQ(serial_open(&sp, '1', 9600, 'E', '7', '2', 64, rx_store.data(), 64, tx_store.data()),
              4);
    ASSERT_EQ(serial_write(&sp, 3, bytes_of("end").data()), 3);
    hw().ticks = 100;
    EXPECT_EQ(serial_break(&sp), 0);
    EXPECT_EQ(u.sent, bytes_of("end"));  // the ring drained before the break
    const int on = hw().find_write(COM1 + UART_LCR, 0x1E | LCR_SBC);
    ASSERT_GE(on, 0);
    // The search begins at the break write, so an earlier write of the same plain 0x1E cannot be
    // taken for the end of the break.
    const int off = hw().find_write(COM1 + UART_LCR, 0x1E, on);
    ASSERT_GT(off, on);
    EXPECT_EQ(hw().log[off].tick - hw().log[on].tick, 4u);
    EXPECT_EQ(u.lcr, 0x1E);
}

// A held ring will not drain, so waiting for it would keep the break from ever being sent. The
// break goes ahead and the three bytes stay queued.
TEST_F(SerialTest, break_does_not_wait_for_a_held_ring) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    hold_by_xoff(&sp, u);
    serial_write(&sp, 3, bytes_of("abc").data());
    EXPECT_EQ(serial_break(&sp), 0);
    EXPECT_TRUE(u.sent.empty());
    EXPECT_EQ(tx_waiting(), 3u);
}

// In the FIFO control value 0x43, bit 0x02 clears the receive FIFO, and in 0x45, bit 0x04 clears
// the transmit FIFO. Bit 0x01 keeps the FIFOs enabled in both. The other chips must see no port
// access at all, which the log size checks.
TEST_F(SerialTest, flushes_empty_the_rings_and_clear_a_16550a_fifo) {
    struct {
        UartChip chip;
        int type;
        std::vector<uint8_t> rx_flush_fcr;  // output
        std::vector<uint8_t> tx_flush_fcr;  // output
    } cases[] = {
        {UART_8250, 1, {}, {}},
        {UART_16450, 2, {}, {}},
        {UART_16550, 3, {}, {}},
        {UART_16550A, 4, {0x43}, {0x45}},
    };
    for (const auto& c : cases) {
        hw_reset();
        FakeUart& u = add_com1(c.chip);
        SerialPort port{};
        ASSERT_EQ(open_com1_small(&port), c.type);
        u.rx.insert(u.rx.end(), {'a', 'b'});
        hw().deliver_pending();
        // The hold keeps the five bytes written next in the ring, so that the transmit flush has
        // something to remove.
        hold_by_xoff(&port, u);
        serial_write(&port, 5, bytes_of("12345").data());

        hw().log.clear();
        serial_rx_flush(&port);
        EXPECT_EQ(hw().writes_to(COM1 + UART_FCR), c.rx_flush_fcr) << "chip " << int(c.chip);
        EXPECT_EQ(hw().log.size(), c.rx_flush_fcr.size()) << "chip " << int(c.chip);
        EXPECT_EQ(serial_rx_count(&port), 0);
        EXPECT_EQ(serial_getc(&port), -1);

        hw().log.clear();
        serial_tx_flush(&port);
        EXPECT_EQ(hw().writes_to(COM1 + UART_FCR), c.tx_flush_fcr) << "chip " << int(c.chip);
        EXPECT_EQ(hw().log.size(), c.tx_flush_fcr.size()) << "chip " << int(c.chip);
        // All 63 usable places of the small port's ring are free again, although transmission is
        // still held.
        EXPECT_EQ(serial_tx_free(&port), 63);
        serial_close(&port);
    }
}

// FLOW_SEND_NOW hands its byte straight to the UART, past both the ring and the hold, so an XOFF
// can be sent while our own sending is stopped. The transmit interrupt stays off, which keeps
// "abc" queued until the XON arrives.
TEST_F(SerialTest, send_now_goes_ahead_of_the_ring_even_while_held) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    hold_by_xoff(&sp, u);
    serial_write(&sp, 3, bytes_of("abc").data());
    const size_t from = hw().log.size();
    EXPECT_EQ(serial_flow_control(&sp, FLOW_SEND_NOW, 0x13), 0);
    EXPECT_EQ(u.sent, std::vector<uint8_t>{0x13});
    EXPECT_EQ(u.ier, IER_NO_TX);
    EXPECT_GE(hw().find_write(COM1 + UART_IER, IER_NO_TX, from), 0);
    // Running again, the ring follows the byte sent at once.
    receive(u, {0x11});
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the \x13 escape.
    EXPECT_EQ(u.sent, bytes_of("\x13"
                               "abc"));
}

TEST_F(SerialTest, unknown_flow_mode_changes_nothing) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    serial_flow_control(&sp, FLOW_XON_XOFF, 0x11, 0x13);
    hold_by_xoff(&sp, u);
    // With the log cleared here, any port access by the two unknown modes would show.
    hw().log.clear();
    EXPECT_EQ(serial_flow_control(&sp, 7, 1, 2), 0);
    EXPECT_EQ(serial_flow_control(&sp, -1), 0);
    EXPECT_TRUE(hw().log.empty());
    EXPECT_EQ(sp.flow_mode, FLOW_XON_XOFF);
    EXPECT_EQ(sp.xon_char, 0x11);
    EXPECT_EQ(sp.xoff_char, 0x13);
    EXPECT_EQ(serial_flow_control(&sp, FLOW_QUERY_HELD), 1);
}

// The port is opened a second time without a close. The hold must go with the mode, or the
// reopened port would stay silent waiting for an XON.
TEST_F(SerialTest, flow_characters_survive_a_reopen_but_the_mode_does_not) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    hold_by_xoff(&sp, u);
    ASSERT_EQ(open_com1(), 4);
    EXPECT_EQ(sp.flow_mode, FLOW_NONE);
    EXPECT_EQ(serial_flow_control(&sp, FLOW_QUERY_HELD), 0);
    EXPECT_EQ(sp.xoff_char, 0x13);
}

TEST_F(SerialTest, closed_port_answers_minus_one_and_touches_nothing) {
    add_com1();
    uint8_t buffer[4] = {};
    const uint8_t text[] = "ab";
    struct {
        const char* op;
        // The calls need different arguments, so each lambda takes all three and ignores what it
        // does not use. They capture nothing, which lets them convert to this plain function
        // pointer.
        int (*call)(SerialPort*, uint8_t*, const uint8_t*);
    } cases[] = {
        {"putc", [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_putc(p, 'a'); }},
        {"write", [](SerialPort* p, uint8_t*, const uint8_t* t) { return serial_write(p, 2, t); }},
        {"write -1",
         [](SerialPort* p, uint8_t*, const uint8_t* t) { return serial_write(p, -1, t); }},
        {"rx_find", [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_rx_find(p, "a"); }},
        {"peek", [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_peek(p); }},
        {"getc", [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_getc(p); }},
        {"gets", [](SerialPort* p, uint8_t* b, const uint8_t*) { return serial_gets(p, 3, b); }},
        {"modem 0", [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_modem(p, 0); }},
        {"modem 1",
         [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_modem(p, 1, 1, 1); }},
        {"modem 2", [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_modem(p, 2); }},
        {"break", [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_break(p); }},
        {"flow 0",
         [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_flow_control(p, 0); }},
        {"flow 1",
         [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_flow_control(p, 1, 1); }},
        {"flow 3",
         [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_flow_control(p, 3); }},
        {"flow 4",
         [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_flow_control(p, 4, 'x'); }},
        {"flow 7",
         [](SerialPort* p, uint8_t*, const uint8_t*) { return serial_flow_control(p, 7); }},
    };
    // Once opened and closed again, with bytes left in both rings.
    ASSERT_EQ(open_com1(), 4);
    receive(hw().uart(), bytes_of("xyz"));
    // The XOFF is consumed by the routine and not stored, so three bytes stay in the receive ring.
    // The hold keeps the two written next in the transmit ring.
    hold_by_xoff(&sp, hw().uart());
    serial_write(&sp, 2, text);
    serial_close(&sp);
    for (const auto& c : cases) {
        hw().log.clear();
        // A write of length -1 and flow mode 7 return 0 on an open port, so -1 here shows that the
        // closed state is checked before the arguments.
        EXPECT_EQ(c.call(&sp, buffer, text), -1) << c.op;
        EXPECT_TRUE(hw().log.empty()) << c.op;
    }
    hw().log.clear();
    serial_rx_flush(&sp);
    serial_tx_flush(&sp);
    EXPECT_TRUE(hw().log.empty());
    // The ring figures still read what the fields hold.
    EXPECT_EQ(serial_rx_count(&sp), 3);
    // 1023 usable places less the 2 queued bytes. The flushes above therefore left the rings of
    // the closed port alone.
    EXPECT_EQ(serial_tx_free(&sp), 1021);
    EXPECT_EQ(serial_line_status(&sp), 0);
}
