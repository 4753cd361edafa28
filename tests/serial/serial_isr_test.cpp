// The interrupt routine: its causes, end of interrupt, chaining, flow control and the
// full receive ring; one entry point per instance.
#include "support/serial_fixture.h"

namespace {

// Number of times old_handler has run. It outlives a single test, so a test that checks it sets it
// to zero after the open and before the interrupts it wants to count.
int old_handler_calls = 0;
void old_handler() {
    old_handler_calls++;
}

// Looks at the last port access alone. The log holds reads too, so a routine that touched any
// register after its end of interrupt would fail here, and an empty log counts as failure.
bool ends_with_master_eoi() {
    const auto& log = hw().log;
    return !log.empty() && log.back().write && log.back().port == PIC_MASTER_CMD &&
           log.back().value == PIC_EOI;
}

}  // namespace

TEST_F(SerialTest, received_bytes_enter_the_ring_in_order_and_the_interrupt_ends) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    receive(u, bytes_of("abc"));
    EXPECT_TRUE(ends_with_master_eoi());
    EXPECT_EQ(serial_rx_count(&sp), 3);
    EXPECT_EQ(serial_getc(&sp), 'a');
    EXPECT_EQ(serial_getc(&sp), 'b');
    EXPECT_EQ(serial_getc(&sp), 'c');
    EXPECT_EQ(serial_getc(&sp), -1);
}

// A 16550A reports bytes left below its FIFO trigger level with an interrupt identification of
// their own. The routine must empty the chip for that one too, or a short message such as these
// two bytes would stay there.
TEST_F(SerialTest, character_timeout_is_served_as_received_data) {
    FakeUart& u = add_com1();
    u.timeout_id = true;
    ASSERT_EQ(open_com1(), 4);
    receive(u, bytes_of("xy"));
    EXPECT_EQ(serial_rx_count(&sp), 2);
    EXPECT_TRUE(ends_with_master_eoi());
}

// The interrupt's read of the line status clears the error in the chip, so the routine has to keep
// it. serial_line_status hands the bits over and forgets them.
TEST_F(SerialTest, line_status_interrupt_reports_a_framing_error_once) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    u.lsr_errors = LSR_FE;
    ASSERT_EQ(hw().deliver_pending(), 1);
    EXPECT_TRUE(ends_with_master_eoi());
    EXPECT_EQ(serial_line_status(&sp), 0x08);
    EXPECT_EQ(serial_line_status(&sp), 0);
}

TEST_F(SerialTest, line_status_hides_the_transmitter_bits) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    u.lsr_errors = LSR_OE | LSR_BI;
    hw().deliver_pending();
    // The register also read THRE and TEMT; only the error bits are reported.
    EXPECT_EQ(serial_line_status(&sp), LSR_OE | LSR_BI);
}

// A chip without a usable FIFO takes one byte for each transmit-empty interrupt. The 16550A takes
// 16, so of the 20 bytes queued its first interrupt sends 16 and leaves 4.
TEST_F(SerialTest, transmit_interrupt_hands_over_up_to_the_burst) {
    struct {
        UartChip chip;
        int type;
        size_t per_interrupt;  // output
    } cases[] = {
        {UART_16450, 2, 1},
        {UART_16550, 3, 1},
        {UART_16550A, 4, 16},
    };
    for (const auto& c : cases) {
        hw_reset();
        FakeUart& u = add_com1(c.chip);
        // Keeps the transmitter busy after a load, so no second transmit-empty interrupt can
        // follow at once and blur the count.
        u.tx_instant = false;
        SerialPort port{};
        ASSERT_EQ(open_com1_small(&port), c.type);
        ASSERT_EQ(serial_write(&port, 20, bytes_of("abcdefghijklmnopqrst").data()), 20);
        ASSERT_EQ(hw().deliver_pending(), 1);
        EXPECT_EQ(u.sent.size(), c.per_interrupt) << "chip " << int(c.chip);
        EXPECT_TRUE(ends_with_master_eoi());
        u.tx_instant = true;
        u.finish_tx();
        hw().deliver_pending();
        EXPECT_EQ(u.sent, bytes_of("abcdefghijklmnopqrst")) << "chip " << int(c.chip);
        serial_close(&port);
    }
}

TEST_F(SerialTest, modem_status_interrupt_keeps_the_register) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    u.msr = MSR_DSR | MSR_DDSR;
    ASSERT_EQ(hw().deliver_pending(), 1);
    EXPECT_TRUE(ends_with_master_eoi());
    EXPECT_EQ(sp.modem_status.load(), MSR_DSR | MSR_DDSR);
    EXPECT_EQ(serial_modem(&sp, 0), MSR_DSR | MSR_DDSR);
    EXPECT_EQ(serial_modem(&sp, 0), MSR_DSR);
}

TEST_F(SerialTest, interrupt_not_from_this_uart_chains_and_still_ends) {
    add_com1();
    // Set before the open, because open saves the vector it finds and the routine chains to the
    // saved one. IRQ 4 arrives at vector 8 + 4 = 0x0C.
    hw().vectors[0x0C] = old_handler;
    ASSERT_EQ(open_com1(), 4);
    old_handler_calls = 0;
    // The first interrupt after open is always this UART's: it turns transmit-empty on.
    hw().deliver(4);
    EXPECT_EQ(old_handler_calls, 0);
    hw().log.clear();
    hw().deliver(4);
    EXPECT_EQ(old_handler_calls, 1);
    EXPECT_TRUE(ends_with_master_eoi());
    EXPECT_EQ(hw().writes_to(PIC_MASTER_CMD).size(), 1u);
}

TEST_F(SerialTest, interrupt_of_this_uart_does_not_chain) {
    FakeUart& u = add_com1();
    hw().vectors[0x0C] = old_handler;
    ASSERT_EQ(open_com1(), 4);
    old_handler_calls = 0;
    receive(u, {'z'});
    EXPECT_EQ(old_handler_calls, 0);
}

TEST_F(SerialTest, chaining_with_no_old_handler_calls_nothing) {
    add_com1();
    ASSERT_EQ(open_com1(), 4);
    ASSERT_EQ(sp.old_vector, nullptr);
    hw().deliver(4);
    // The first delivery is taken up by turning transmit-empty on. This second one finds nothing
    // pending and reaches the chaining step, where a null old_vector must not be called.
    hw().deliver(4);
    EXPECT_TRUE(ends_with_master_eoi());
}

TEST_F(SerialTest, routine_rewrites_the_enable_register_except_on_an_8250) {
    struct {
        UartChip chip;
        int type;
        bool rewrites;  // output
    } cases[] = {
        {UART_8250, 1, false},
        {UART_16450, 2, true},
        {UART_16550A, 4, true},
    };
    for (const auto& c : cases) {
        hw_reset();
        FakeUart& u = add_com1(c.chip);
        SerialPort port{};
        ASSERT_EQ(open_com1_small(&port), c.type);
        // Open writes the enable register as well, so only writes from this index on may count as
        // the routine's.
        const size_t from = hw().log.size();
        receive(u, {'q'});
        EXPECT_EQ(hw().find_write(COM1 + UART_IER, IER_ALL, from) >= 0, c.rewrites)
            << "chip " << int(c.chip);
        serial_close(&port);
    }
}

// The last flow character decides: 0x13 then 0x11 leaves sending free, the reverse leaves it held.
// Under XON/XOFF neither reaches the ring, while 'a' and 'b' still do, since a hold stops sending
// and not receiving. With flow control off both are data.
TEST_F(SerialTest, xon_xoff_characters_steer_transmission) {
    struct {
        int mode;
        std::vector<uint8_t> received;
        bool held;   // output
        int stored;  // output
    } cases[] = {
        {FLOW_XON_XOFF, {0x13}, true, 0},           {FLOW_XON_XOFF, {0x13, 0x11}, false, 0},
        {FLOW_XON_XOFF, {0x13, 'a', 'b'}, true, 2}, {FLOW_XON_XOFF, {0x11, 0x13}, true, 0},
        {FLOW_NONE, {0x13, 0x11}, false, 2},        {FLOW_NONE, {0x13}, false, 1},
    };
    for (const auto& c : cases) {
        hw_reset();
        FakeUart& u = add_com1();
        SerialPort port{};
        ASSERT_EQ(open_com1_small(&port), 4);
        serial_flow_control(&port, FLOW_XON_XOFF, 0x11, 0x13);
        if (c.mode != FLOW_XON_XOFF) serial_flow_control(&port, c.mode);
        u.rx.insert(u.rx.end(), c.received.begin(), c.received.end());
        hw().deliver_pending();
        EXPECT_EQ(serial_flow_control(&port, FLOW_QUERY_HELD), c.held ? 1 : 0)
            << "mode " << c.mode << " bytes " << c.received.size();
        EXPECT_EQ(serial_rx_count(&port), c.stored) << "mode " << c.mode;
        serial_close(&port);
    }
}

TEST_F(SerialTest, xoff_stops_sending_and_xon_resumes_it) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    serial_flow_control(&sp, FLOW_XON_XOFF, 0x11, 0x13);
    receive(u, {0x13});
    EXPECT_EQ(u.ier, IER_NO_TX);
    ASSERT_EQ(serial_write(&sp, 4, bytes_of("data").data()), 4);
    hw().deliver_pending();
    EXPECT_TRUE(u.sent.empty());
    receive(u, {0x11});
    // XON alone restarts sending: the bytes queued under the hold go out with no further call of
    // serial_write.
    EXPECT_EQ(u.sent, bytes_of("data"));
    EXPECT_EQ(serial_rx_count(&sp), 0);
}

TEST_F(SerialTest, choosing_no_flow_control_leaves_a_hold_in_force) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    serial_flow_control(&sp, FLOW_XON_XOFF, 0x11, 0x13);
    receive(u, {0x13});
    serial_flow_control(&sp, FLOW_NONE);
    EXPECT_EQ(serial_flow_control(&sp, FLOW_QUERY_HELD), 1);
    receive(u, {0x11});  // now plain data
    EXPECT_EQ(serial_flow_control(&sp, FLOW_QUERY_HELD), 1);
    EXPECT_EQ(serial_getc(&sp), 0x11);
}

TEST_F(SerialTest, hardware_flow_follows_the_watched_line) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    u.msr = MSR_DSR;  // CTS off
    // The argument 0x01 is shifted up four bits to give MSR_CTS, 0x10. No interrupt comes between
    // this call and the query, so the call itself must settle the hold.
    EXPECT_EQ(serial_flow_control(&sp, FLOW_HARDWARE, 0x01), 0);
    EXPECT_EQ(sp.hw_flow_mask, MSR_CTS);
    EXPECT_EQ(serial_flow_control(&sp, FLOW_QUERY_HELD), 1);

    u.msr = MSR_CTS | MSR_DSR | MSR_DCTS;
    ASSERT_EQ(hw().deliver_pending(), 1);
    EXPECT_EQ(serial_flow_control(&sp, FLOW_QUERY_HELD), 0);
    EXPECT_EQ(u.ier, IER_ALL);

    u.msr = MSR_DSR | MSR_DCTS;
    ASSERT_EQ(hw().deliver_pending(), 1);
    EXPECT_EQ(serial_flow_control(&sp, FLOW_QUERY_HELD), 1);
    EXPECT_EQ(u.ier, IER_NO_TX);
}

// The low four bits of a move up to where the register has its line levels: 0x0C gives 0xC0, and
// 0x1F gives 0xF0 because the bit above them is dropped. One chosen line being on is enough to
// free sending. A mask of zero matches no line, so it holds even with all four on.
TEST_F(SerialTest, hardware_flow_mask_selects_the_lines) {
    struct {
        int a;
        uint8_t msr;
        uint8_t mask;  // output
        bool held;     // output
    } cases[] = {
        {0x01, MSR_CTS, MSR_CTS, false},
        {0x02, MSR_CTS, MSR_DSR, true},
        {0x0C, MSR_DCD, MSR_RI | MSR_DCD, false},
        {0x1F, 0x00, 0xF0, true},
        {0x00, 0xF0, 0x00, true},
    };
    for (const auto& c : cases) {
        hw_reset();
        FakeUart& u = add_com1();
        SerialPort port{};
        ASSERT_EQ(open_com1_small(&port), 4);
        u.msr = c.msr;
        serial_flow_control(&port, FLOW_HARDWARE, c.a);
        EXPECT_EQ(port.hw_flow_mask, c.mask) << "a " << c.a;
        EXPECT_EQ(serial_flow_control(&port, FLOW_QUERY_HELD), c.held ? 1 : 0) << "a " << c.a;
        serial_close(&port);
    }
}

TEST_F(SerialTest, full_receive_ring_keeps_the_oldest_and_counts_the_rest) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    std::vector<uint8_t> arriving;
    // The values repeat every 251 bytes, which does not divide 1024, so a ring that overwrote its
    // oldest bytes would give wrong values below.
    for (int i = 0; i < 1030; ++i) arriving.push_back(static_cast<uint8_t>(i % 251));
    receive(u, arriving);
    EXPECT_TRUE(u.rx.empty());  // the UART is emptied all the same
    EXPECT_EQ(sp.rx_count.load(), 1024u);
    EXPECT_EQ(sp.rx_head, 0u);
    EXPECT_EQ(sp.rx_dropped.load(), 6u);
    EXPECT_EQ(serial_rx_count(&sp), 1024);
    // 0x01 tells of bytes lost to a full ring, apart from LSR_OE, 0x02, which is the chip's own
    // overrun.
    EXPECT_EQ(serial_line_status(&sp), 0x01);
    EXPECT_EQ(serial_line_status(&sp), 0);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(serial_getc(&sp), i % 251) << "byte " << i;
    }
    EXPECT_EQ(serial_getc(&sp), -1);
}

// With a ring of 4, "abcde" drops one byte. Taking 'a' makes room for 'f', so that arrival reports
// nothing; 'g' and 'h' then find the ring full and the total becomes 3. Reading the status clears
// the report, not the total.
TEST_F(SerialTest, overflow_is_reported_again_for_a_new_overflow) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(9600, 4, 4), 4);
    receive(u, bytes_of("abcde"));
    EXPECT_EQ(serial_line_status(&sp), 0x01);
    serial_getc(&sp);
    receive(u, bytes_of("f"));
    EXPECT_EQ(serial_line_status(&sp), 0);
    receive(u, bytes_of("gh"));
    EXPECT_EQ(serial_line_status(&sp), 0x01);
    EXPECT_EQ(sp.rx_dropped.load(), 3u);
    // A new open starts the count again.
    ASSERT_EQ(open_com1(9600, 4, 4), 4);
    EXPECT_EQ(sp.rx_dropped.load(), 0u);
}

TEST_F(SerialTest, each_instance_has_its_own_entry_point) {
    FakeUart& com1 = hw().add_uart(COM1, UART_16550A, 4);
    FakeUart& com2 = hw().add_uart(COM2, UART_16550A, 3);
    // Static, since nothing in the test body closes these two ports and their rings must still
    // exist after it returns.
    static uint8_t rx1[64], tx1[64], rx2[64], tx2[64];
    ASSERT_EQ(serial_open(&receiver_port, '1', 115200, 'N', '8', '1', 64, rx1, 64, tx1), 4);
    ASSERT_EQ(serial_open(&output_port, '2', 9600, 'N', '8', '1', 64, rx2, 64, tx2), 4);
    // An interrupt carries no argument, so the entry point itself has to tell the routine which
    // port it serves.
    EXPECT_NE(hw().vectors[0x0C], hw().vectors[0x0B]);
    receive(com2, {'2'});
    receive(com1, {'1', '1'});
    EXPECT_EQ(serial_rx_count(&receiver_port), 2);
    EXPECT_EQ(serial_rx_count(&output_port), 1);
    EXPECT_EQ(serial_getc(&output_port), '2');
}

TEST_F(SerialTest, further_instances_get_entry_points_of_their_own) {
    FakeUart& com1 = hw().add_uart(COM1, UART_16550A, 4);
    FakeUart& com2 = hw().add_uart(COM2, UART_16550A, 3);
    SerialPort other{};
    ASSERT_EQ(open_com1(), 4);
    ASSERT_EQ(serial_open(&other, '2', 9600, 'N', '8', '1', 64, rx_store.data() + 2048, 64,
                          tx_store.data() + 2048),
              4);
    EXPECT_NE(hw().vectors[0x0C], hw().vectors[0x0B]);
    receive(com1, {'a'});
    receive(com2, {'b', 'c'});
    EXPECT_EQ(serial_rx_count(&sp), 1);
    EXPECT_EQ(serial_rx_count(&other), 2);
    serial_close(&other);
}
