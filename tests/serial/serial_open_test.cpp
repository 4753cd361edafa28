// Opening and closing a port: argument checks, UART detection, line programming, port
// and IRQ selection, the vector and the controller; the tick clock and keyboard test.
#include <climits>

#include "support/serial_fixture.h"

namespace {

int old_handler_calls = 0;
// Serves mainly as a recognisable address: tests put it in vector 0x0C before an open and compare
// the vector with it afterwards.
void old_handler() {
    old_handler_calls++;
}

}  // namespace

// The rows with two bad arguments fix the order of the checks: receive ring, transmit ring, port,
// parity, data bits, stop bits, then rate. The rate comes after detection, so 150 gives -7 with a
// UART and 0 without one. Ring sizes must be powers of two, and 1 counts as one. INT_MIN has a
// single bit set and would pass a bare bit test, so the sign has to be checked as well.
TEST_F(SerialTest, bad_arguments_are_reported_in_order) {
    struct {
        const char* what;
        char port;
        uint32_t baud;
        char parity, data_bits, stop_bits;
        int32_t rx_size;
        bool rx_null;
        int32_t tx_size;
        bool tx_null;
        bool uart_present;
        int expected;  // output
    } cases[] = {
        {"rx size 1000", '1', 9600, 'N', '8', '1', 1000, false, 1024, false, true, -1},
        {"rx size 0", '1', 9600, 'N', '8', '1', 0, false, 1024, false, true, -1},
        {"rx size negative", '1', 9600, 'N', '8', '1', -4, false, 1024, false, true, -1},
        {"rx size INT_MIN", '1', 9600, 'N', '8', '1', INT_MIN, false, 1024, false, true, -1},
        {"rx storage null", '1', 9600, 'N', '8', '1', 1024, true, 1024, false, true, -1},
        {"rx and tx sizes bad", '1', 9600, 'N', '8', '1', 1000, false, 3, false, true, -1},
        {"tx size 3", '1', 9600, 'N', '8', '1', 1024, false, 3, false, true, -2},
        {"tx size 0", '1', 9600, 'N', '8', '1', 1024, false, 0, false, true, -2},
        {"tx storage null", '1', 9600, 'N', '8', '1', 1024, false, 1024, true, true, -2},
        {"tx size and port bad", '5', 9600, 'N', '8', '1', 1024, false, 3, false, true, -2},
        {"port '5'", '5', 9600, 'N', '8', '1', 1024, false, 1024, false, true, -3},
        {"port and parity bad", '5', 9600, 'n', '8', '1', 1024, false, 1024, false, true, -3},
        {"parity 'n'", '1', 9600, 'n', '8', '1', 1024, false, 1024, false, true, -4},
        {"parity and data bad", '1', 9600, 'n', '6', '1', 1024, false, 1024, false, true, -4},
        {"data bits '6'", '1', 9600, 'N', '6', '1', 1024, false, 1024, false, true, -5},
        {"data and stop bad", '1', 9600, 'N', '6', '0', 1024, false, 1024, false, true, -5},
        {"stop bits '0'", '1', 9600, 'N', '8', '0', 1024, false, 1024, false, true, -6},
        {"stop bits and rate bad", '1', 150, 'N', '8', '0', 1024, false, 1024, false, true, -6},
        {"rate 150 with a UART", '1', 150, 'N', '8', '1', 1024, false, 1024, false, true, -7},
        {"rate 150 without a UART", '1', 150, 'N', '8', '1', 1024, false, 1024, false, false, 0},
        {"no UART", '1', 9600, 'N', '8', '1', 1024, false, 1024, false, false, 0},
        {"one-byte rings", '1', 9600, 'N', '8', '1', 1, false, 1, false, true, 4},
    };
    for (const auto& c : cases) {
        hw_reset();
        if (c.uart_present) add_com1();
        hw().vectors[0x0C] = old_handler;
        SerialPort port{};
        int got = serial_open(&port, c.port, c.baud, c.parity, c.data_bits, c.stop_bits, c.rx_size,
                              c.rx_null ? nullptr : rx_store.data(), c.tx_size,
                              c.tx_null ? nullptr : tx_store.data());
        EXPECT_EQ(got, c.expected) << c.what;
        // Zero means no UART and is a failure like the negative codes. Either way the open must
        // stop before it changes the vector or the interrupt mask, even when a UART was found and
        // only the rate is bad.
        if (c.expected <= 0) {
            EXPECT_EQ(port.is_open, 0) << c.what;
            EXPECT_EQ(hw().vectors[0x0C], old_handler) << c.what << ": vector touched";
            EXPECT_TRUE(hw().writes_to(PIC_MASTER_DATA).empty()) << c.what << ": mask touched";
        }
        serial_close(&port);
    }
}

// The rows sit on the edges: IRQ 15 is the last accepted and 16 the first refused, and 0x10000 is
// one past the largest port address. Cut to 16 bits it would become 0, so it has to be checked at
// full width.
TEST_F(SerialTest, user_port_needs_a_base_and_an_irq_up_to_15) {
    struct {
        uint32_t user_base;
        uint8_t user_irq;
        int expected;  // output
    } cases[] = {
        {0, 4, -3}, {0x3E8, 16, -3}, {0x3E8, 255, -3}, {0x10000, 4, -3}, {0x3E8, 15, 4},
    };
    for (const auto& c : cases) {
        hw_reset();
        // A UART is there in every case, so a -3 comes from the arguments and not from an empty
        // address.
        hw().add_uart(0x3E8, UART_16550A, c.user_irq);
        SerialPort port{};
        port.user_base = c.user_base;
        port.user_irq = c.user_irq;
        int got =
            serial_open(&port, '0', 9600, 'N', '8', '1', 64, rx_store.data(), 64, tx_store.data());
        EXPECT_EQ(got, c.expected) << "base " << c.user_base << " irq " << int(c.user_irq);
        serial_close(&port);
    }
}

// The FIFO is switched off first, then tried with 0x41, which is FIFO enable and a four-byte
// receive trigger. Only the 16550A keeps it. The 16450 and the 16550 get 0x00 again and send one
// byte at a time, and the 8250 is recognised before the trial, so it sees a single write.
TEST_F(SerialTest, each_chip_type_is_detected_with_its_fifo_and_burst) {
    struct {
        UartChip chip;
        int type;                         // output
        int tx_burst;                     // output
        std::vector<uint8_t> fcr_writes;  // output, during open
        uint8_t fifo_left;                // output: FIFO control in force after open
    } cases[] = {
        {UART_8250, 1, 1, {0x00}, 0x00},
        {UART_16450, 2, 1, {0x00, 0x41, 0x00}, 0x00},
        {UART_16550, 3, 1, {0x00, 0x41, 0x00}, 0x00},
        {UART_16550A, 4, 16, {0x00, 0x41}, 0x41},
    };
    for (const auto& c : cases) {
        hw_reset();
        FakeUart& u = add_com1(c.chip);
        SerialPort port{};
        int got = open_com1_small(&port);
        EXPECT_EQ(got, c.type) << "chip " << int(c.chip);
        EXPECT_EQ(port.tx_burst, c.tx_burst) << "chip " << int(c.chip);
        EXPECT_EQ(port.chip_code, c.type - 1) << "chip " << int(c.chip);
        EXPECT_EQ(hw().writes_to(COM1 + UART_FCR), c.fcr_writes) << "chip " << int(c.chip);
        EXPECT_EQ(u.fcr, c.fifo_left) << "chip " << int(c.chip);
        serial_close(&port);
    }
}

TEST_F(SerialTest, uart_failing_the_transmit_empty_test_is_absent) {
    FakeUart& u = add_com1();
    u.dead_thre = true;
    // Not zero, so that the check at the end can tell a restored register from one merely cleared.
    u.mcr = 0x03;
    EXPECT_EQ(open_com1(), 0);
    EXPECT_EQ(sp.is_open, 0);
    // Interrupt enable and modem control are put back as found.
    EXPECT_EQ(u.ier, 0x00);
    EXPECT_EQ(u.mcr, 0x03);
}

TEST_F(SerialTest, device_with_an_interrupt_pending_after_disabling_is_no_uart) {
    FakeUart& u = add_com1();
    // Bit 0 of the identification register is clear while an interrupt is pending. With all
    // interrupts disabled a real UART reads 1 there, so 0x00 rules this device out.
    u.stuck_iir = 0x00;
    EXPECT_EQ(open_com1(), 0);
    EXPECT_EQ(sp.is_open, 0);
    // Nothing is written past the failed identification read.
    EXPECT_EQ(hw().find_write(COM1 + UART_LCR, 0x00), -1);
}

// The quotient is cut to a whole number and split into two bytes: 115200 / 110 is 1047, or 0x0417,
// which gives 0x17 low and 0x04 high. The other rates divide exactly.
TEST_F(SerialTest, divisor_latch_gets_115200_over_the_rate) {
    struct {
        uint32_t rate;
        uint8_t dll, dlm;  // output
    } cases[] = {
        {110, 0x17, 0x04},   {300, 0x80, 0x01},   {600, 0xC0, 0x00},    {1200, 0x60, 0x00},
        {2400, 0x30, 0x00},  {4800, 0x18, 0x00},  {9600, 0x0C, 0x00},   {19200, 0x06, 0x00},
        {38400, 0x03, 0x00}, {57600, 0x02, 0x00}, {115200, 0x01, 0x00},
    };
    for (const auto& c : cases) {
        hw_reset();
        add_com1();
        SerialPort port{};
        ASSERT_EQ(serial_open(&port, '1', c.rate, 'N', '8', '1', 64, rx_store.data(), 64,
                              tx_store.data()),
                  4)
            << c.rate;
        // Latch access on, low byte, high byte, then the framing with access off.
        const int dlab = hw().find_write(COM1 + UART_LCR, LCR_DLAB);
        // find_write gives -1 when there is no such write, and the loop below would then start at
        // the top of the log.
        ASSERT_GE(dlab, 0) << c.rate;
        std::vector<PortAccess> next;
        for (size_t i = dlab + 1; i < hw().log.size() && next.size() < 3; ++i) {
            if (hw().log[i].write) next.push_back(hw().log[i]);
        }
        ASSERT_EQ(next.size(), 3u);
        // The latch shares its two addresses with the data and interrupt enable registers. Both
        // bytes must therefore go out while latch access is on, and the framing write that ends it
        // comes last.
        EXPECT_EQ(next[0].port, COM1 + UART_DLL) << c.rate;
        EXPECT_EQ(next[0].value, c.dll) << c.rate;
        EXPECT_EQ(next[1].port, COM1 + UART_DLM) << c.rate;
        EXPECT_EQ(next[1].value, c.dlm) << c.rate;
        EXPECT_EQ(next[2].port, COM1 + UART_LCR) << c.rate;
        EXPECT_EQ(next[2].value, 0x03) << c.rate;
        serial_close(&port);
    }
}

// Each field has its own bits, so the values add up. For 7E2, seven data bits give 0x02, the
// second stop bit 0x04 and even parity 0x18, together 0x1E.
TEST_F(SerialTest, line_control_combines_data_parity_and_stop_bits) {
    struct {
        char data_bits, parity, stop_bits;
        uint8_t lcr;  // output
    } cases[] = {
        {'8', 'N', '1', 0x03}, {'7', 'E', '2', 0x1E}, {'7', 'O', '1', 0x0A},
        {'8', 'M', '1', 0x2B}, {'8', 'S', '2', 0x3F}, {'7', 'N', '2', 0x06},
    };
    for (const auto& c : cases) {
        hw_reset();
        FakeUart& u = add_com1();
        SerialPort port{};
        ASSERT_EQ(serial_open(&port, '1', 9600, c.parity, c.data_bits, c.stop_bits, 64,
                              rx_store.data(), 64, tx_store.data()),
                  4);
        EXPECT_EQ(u.lcr, c.lcr) << c.data_bits << c.parity << c.stop_bits;
        serial_close(&port);
    }
}

// A port looks only at its own entry of the table, and zero there means the standard address.
// Ports 1 and 2 keep IRQ 4 and 3 whatever the address. For port 3 the address 0x3220 changes IRQ 4
// to 3, and for port 4 the address 0x3228 changes IRQ 3 to 4. Port 0 takes both values from the
// caller.
TEST_F(SerialTest, port_and_irq_come_from_the_bios_table) {
    struct {
        char port;
        uint16_t bda[4];
        uint32_t user_base;
        uint8_t user_irq;
        uint16_t base;  // output
        int irq;        // output
    } cases[] = {
        {'1', {0, 0, 0, 0}, 0, 0, 0x3F8, 4},
        {'1', {0x3E8, 0, 0, 0}, 0, 0, 0x3E8, 4},
        {'2', {0x3F8, 0, 0x3220, 0x3228}, 0, 0, 0x2F8, 3},
        {'2', {0x3F8, 0x2E8, 0x3220, 0x3228}, 0, 0, 0x2E8, 3},
        {'3', {0, 0, 0, 0}, 0, 0, 0x3E8, 4},
        {'3', {0, 0, 0x3220, 0}, 0, 0, 0x3220, 3},
        {'3', {0, 0, 0x2E8, 0}, 0, 0, 0x2E8, 4},
        {'4', {0, 0, 0, 0}, 0, 0, 0x2E8, 3},
        {'4', {0, 0, 0, 0x3228}, 0, 0, 0x3228, 4},
        {'4', {0, 0, 0, 0x3E8}, 0, 0, 0x3E8, 3},
        {'0', {0, 0, 0, 0}, 0x2A0, 5, 0x2A0, 5},
        {'0', {0, 0, 0, 0}, 0x3E8, 10, 0x3E8, 10},
    };
    for (const auto& c : cases) {
        hw_reset();
        for (int i = 0; i < 4; ++i) hw().bda_com[i] = c.bda[i];
        // The only UART sits at the expected address, so choosing another base would find nothing
        // and return 0.
        hw().add_uart(c.base, UART_16550A, c.irq);
        SerialPort port{};
        port.user_base = c.user_base;
        port.user_irq = c.user_irq;
        const int got = serial_open(&port, c.port, 9600, 'N', '8', '1', 64, rx_store.data(), 64,
                                    tx_store.data());
        ASSERT_EQ(got, 4) << "port " << c.port << " expected base " << std::hex << c.base;
        EXPECT_EQ(port.vector, vector_of_irq(c.irq)) << "port " << c.port;
        EXPECT_NE(hw().vectors[vector_of_irq(c.irq)], nullptr) << "port " << c.port;
        // Each controller has eight lines, so IRQ 10 is bit 2 of the second mask.
        const uint8_t bit = static_cast<uint8_t>(1u << (c.irq & 7));
        EXPECT_EQ(hw().pic_mask[c.irq < 8 ? 0 : 1] & bit, 0) << "port " << c.port;
        // Open may touch only the chosen UART's eight registers and the mask ports; probing
        // another address could disturb a different device. This has to run before serial_close,
        // which writes to the controller's command port.
        for (const PortAccess& a : hw().log) {
            const bool own = a.port >= c.base && a.port < c.base + 8;
            const bool pic = a.port == PIC_MASTER_DATA || a.port == PIC_SLAVE_DATA;
            EXPECT_TRUE(own || pic) << "port " << c.port << " touched " << std::hex << a.port;
        }
        serial_close(&port);
    }
}

TEST_F(SerialTest, irq_10_uses_the_slave_controller_and_both_eois) {
    FakeUart& u = hw().add_uart(0x3E8, UART_16550A, 10);
    sp.user_base = 0x3E8;
    sp.user_irq = 10;
    ASSERT_EQ(serial_open(&sp, '0', 9600, 'N', '8', '1', 64, rx_store.data(), 64, tx_store.data()),
              4);
    // IRQ 8 to 15 start at vector 0x70, so IRQ 10 is 0x72. Its mask bit is 0x04, and clearing that
    // in 0xFF leaves 0xFB.
    EXPECT_EQ(sp.vector, 0x72);
    EXPECT_EQ(sp.pic_port, 0xA0u);
    EXPECT_EQ(hw().writes_to(PIC_SLAVE_DATA), std::vector<uint8_t>{0xFB});
    EXPECT_TRUE(hw().writes_to(PIC_MASTER_DATA).empty());

    receive(u, {'x'});
    ASSERT_EQ(serial_getc(&sp), 'x');
    const size_t n = hw().log.size();
    // Guards the n - 2 below, which would wrap round on a shorter log.
    ASSERT_GE(n, 2u);
    EXPECT_EQ(hw().log[n - 2].port, PIC_SLAVE_CMD);
    EXPECT_EQ(hw().log[n - 2].value, PIC_EOI);
    EXPECT_EQ(hw().log[n - 1].port, PIC_MASTER_CMD);
    EXPECT_EQ(hw().log[n - 1].value, PIC_EOI);

    // The priority command still goes to the master; the slave's mask stays as open left it.
    serial_close(&sp);
    EXPECT_EQ(hw().writes_to(PIC_MASTER_CMD).back(), PIC_SET_PRIORITY_7);
    EXPECT_EQ(hw().pic_mask[1], 0xFB);
}

TEST_F(SerialTest, open_unmasks_the_irq_and_enables_all_but_transmit_empty) {
    FakeUart& u = add_com1();
    u.mcr = 0x01;  // DTR as the BIOS left it
    u.msr = MSR_CTS | MSR_DCD | MSR_DCTS;
    ASSERT_EQ(open_com1(), 4);
    // IRQ 4 is bit 4, so 0xB8 becomes 0xA8. The mask as found is kept beside it in saved_pic_mask.
    EXPECT_EQ(hw().pic_mask[0], 0xA8);
    EXPECT_EQ(sp.saved_pic_mask, 0xB8);
    EXPECT_EQ(u.ier, IER_NO_TX);
    // DTR stays as it was found. OUT2 is added because on a PC it lets the UART's interrupt line
    // through to the controller.
    EXPECT_EQ(u.mcr, MCR_DTR | MCR_OUT2);
    // The change bit is left out: a change from before the open is not news to the caller.
    EXPECT_EQ(sp.modem_status.load(), MSR_CTS | MSR_DCD);
    // The shadow already holds the value that the first interrupt will write, while the register
    // itself still has transmit-empty off.
    EXPECT_EQ(sp.ier_shadow.load(), IER_ALL);
    EXPECT_EQ(sp.flow_mode, FLOW_NONE);
    EXPECT_EQ(sp.is_open, 1);
}

// RTS is set beforehand to show that close puts back the modem control found at open, which also
// takes away the OUT2 that open added.
TEST_F(SerialTest, close_puts_back_the_old_vector_and_turns_the_uart_off) {
    FakeUart& u = add_com1();
    u.mcr = MCR_DTR | MCR_RTS;
    hw().vectors[0x0C] = old_handler;
    ASSERT_EQ(open_com1(), 4);
    EXPECT_NE(hw().vectors[0x0C], old_handler);
    EXPECT_EQ(sp.old_vector, old_handler);
    serial_close(&sp);
    EXPECT_EQ(sp.is_open, 0);
    EXPECT_EQ(hw().vectors[0x0C], old_handler);
    EXPECT_EQ(sp.old_vector, nullptr);
    EXPECT_EQ(u.ier, 0x00);
    EXPECT_EQ(u.mcr, MCR_DTR | MCR_RTS);
    // Mask not restored: the IRQ stays unmasked after close.
    EXPECT_EQ(hw().pic_mask[0], 0xA8);
    EXPECT_EQ(hw().writes_to(PIC_MASTER_CMD), std::vector<uint8_t>{PIC_SET_PRIORITY_7});
    serial_close(&sp);  // harmless a second time
    EXPECT_EQ(hw().writes_to(PIC_MASTER_CMD).size(), 1u);
}

// The counterpart of the close above, where the mask was 0xB8 and the priority command was sent. A
// mask of zero at open is the one difference.
TEST_F(SerialTest, close_sends_no_priority_command_when_the_mask_read_zero) {
    add_com1();
    hw().pic_mask[0] = 0x00;
    ASSERT_EQ(open_com1(), 4);
    serial_close(&sp);
    EXPECT_TRUE(hw().writes_to(PIC_MASTER_CMD).empty());
}

// Closing first matters twice. Queued bytes leave before the rate changes, and the old vector is
// put back before it is saved again. Without that, old_vector would be the port's own entry point
// and the routine would chain to itself.
TEST_F(SerialTest, open_on_an_open_port_closes_it_first) {
    FakeUart& u = add_com1();
    hw().vectors[0x0C] = old_handler;
    ASSERT_EQ(open_com1(), 4);
    ASSERT_EQ(serial_write(&sp, 3, bytes_of("abc").data()), 3);
    EXPECT_TRUE(u.sent.empty());  // nothing delivered yet
    ASSERT_EQ(open_com1(115200), 4);
    EXPECT_EQ(u.sent, bytes_of("abc"));  // drained by the close
    EXPECT_EQ(sp.old_vector, old_handler);
    EXPECT_EQ(u.dll, 0x01);
    EXPECT_EQ(sp.is_open, 1);
}

// The close comes before the new arguments have been accepted, so a caller whose reopen fails has
// lost the working port as well.
TEST_F(SerialTest, failed_reopen_leaves_the_port_closed) {
    add_com1();
    hw().vectors[0x0C] = old_handler;
    ASSERT_EQ(open_com1(), 4);
    EXPECT_EQ(open_com1(150), -7);
    EXPECT_EQ(sp.is_open, 0);
    EXPECT_EQ(hw().vectors[0x0C], old_handler);
}

// Nothing can leave under a hold, so waiting for the ring to empty would be in vain. The five
// bytes are given up and the clock does not move.
TEST_F(SerialTest, close_while_held_skips_the_drain) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    serial_flow_control(&sp, FLOW_XON_XOFF, 0x11, 0x13);
    receive(u, {0x13});
    ASSERT_EQ(serial_write(&sp, 5, bytes_of("hello").data()), 5);
    const uint32_t t0 = hw().ticks;
    serial_close(&sp);
    EXPECT_TRUE(u.sent.empty());
    EXPECT_EQ(hw().ticks, t0);
}

TEST_F(SerialTest, transmitter_empty_wait_ends_after_five_ticks) {
    FakeUart& u = add_com1();
    ASSERT_EQ(open_com1(), 4);
    // The transmitter never reports itself empty, so only the time limit can end the wait.
    u.temt_stuck = true;
    const uint32_t t0 = hw().ticks;
    serial_close(&sp);
    EXPECT_EQ(hw().ticks - t0, 5u);
    EXPECT_EQ(sp.is_open, 0);
}

TEST_F(SerialTest, drain_gives_up_five_ticks_after_the_last_byte_left) {
    FakeUart& u = add_com1(UART_16450);
    u.tx_instant = false;
    ASSERT_EQ(open_com1(), 2);
    ASSERT_EQ(serial_write(&sp, 10, bytes_of("0123456789").data()), 10);
    // The far end takes three bytes, then never again.
    hw().on_wait = [&] {
        // The limits in serial_close are counted in ticks, so the hook has to move the clock or
        // they would never run out.
        hw().ticks++;
        if (u.sent.size() < 3) {
            u.finish_tx();
            hw().deliver_pending();
        }
    };
    // The five-tick limit starts afresh with each byte that leaves. The expected total is 3 + 5 +
    // 5 = 13 ticks, and the bound below allows one more.
    const uint32_t t0 = hw().ticks;
    serial_close(&sp);
    EXPECT_EQ(u.sent, bytes_of("012"));
    EXPECT_EQ(sp.is_open, 0);
    // Three ticks of progress, five without, five more for the transmitter to empty.
    EXPECT_LE(hw().ticks - t0, 14u);
}

// The last argument decides what happens to the reference: 1 only measures, 0 measures and then
// moves tick_ref to the present, so the next reading starts from zero.
TEST_F(SerialTest, ticks_count_from_the_reference) {
    hw().ticks = 150;
    sp.tick_ref = 100;
    EXPECT_EQ(serial_ticks(&sp, 1), 50u);
    EXPECT_EQ(sp.tick_ref, 100u);
    EXPECT_EQ(serial_ticks(&sp, 0), 50u);
    EXPECT_EQ(sp.tick_ref, 150u);
    EXPECT_EQ(serial_ticks(&sp, 1), 0u);
}

// The tick count restarts at zero each day. From the last tick of the day it is one step to 0 and
// two more to 2, hence 3 and not a huge unsigned difference.
TEST_F(SerialTest, ticks_wrap_at_midnight) {
    sp.tick_ref = BDA_TICKS_PER_DAY - 1;
    hw().ticks = 2;
    EXPECT_EQ(serial_ticks(&sp, 1), 3u);
    EXPECT_EQ(sp.tick_ref, BDA_TICKS_PER_DAY - 1);
    EXPECT_EQ(serial_ticks(&sp, 0), 3u);
    EXPECT_EQ(sp.tick_ref, 2u);
}

// Equal positions mean an empty keyboard buffer, whatever their value: 0x20 in both is as empty as
// the starting state.
TEST_F(SerialTest, key_waiting_compares_keyboard_head_and_tail) {
    EXPECT_EQ(serial_key_waiting(), 0);
    hw().kbd_tail = 0x20;
    EXPECT_EQ(serial_key_waiting(), 1);
    hw().kbd_head = 0x20;
    EXPECT_EQ(serial_key_waiting(), 0);
}

// sp takes one of the spare entries and the loop takes three more, so the next open is the one
// refused. It gets -3, the same code as a bad port. The ports can share a UART and storage here
// because no bytes are moved.
TEST_F(SerialTest, spare_entry_points_run_out_after_four_further_instances) {
    add_com1();
    SerialPort others[4]{};
    ASSERT_EQ(open_com1(), 4);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(serial_open(&others[i], '1', 9600, 'N', '8', '1', 64, rx_store.data(), 64,
                              tx_store.data()),
                  4)
            << i;
    }
    EXPECT_EQ(
        serial_open(&others[3], '1', 9600, 'N', '8', '1', 64, rx_store.data(), 64, tx_store.data()),
        -3);
    serial_close(&others[2]);  // gives its entry back
    EXPECT_EQ(
        serial_open(&others[3], '1', 9600, 'N', '8', '1', 64, rx_store.data(), 64, tx_store.data()),
        4);
    serial_close(&others[3]);
    // Closed newest first. All of them hang on vector 0x0C, and each close puts back the vector
    // its open found, so another order would reinstall the entry point of a port already closed.
    for (int i = 1; i >= 0; --i) serial_close(&others[i]);
}
