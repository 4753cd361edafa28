// Common ground of the driver tests: a fresh scripted PC per test, one port object and
// ring storage, closed again (with the layer checked) when the test ends.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "serial/serial_port.h"
#include "serial/uart_regs.h"
#include "support/scripted_hw.h"

constexpr uint16_t COM1 = 0x3F8;
constexpr uint16_t COM2 = 0x2F8;

class SerialTest : public ::testing::Test {
   protected:
    void SetUp() override { hw_reset(); }
    void TearDown() override {
        serial_close(&sp);
        serial_close(&receiver_port);
        serial_close(&output_port);
        EXPECT_EQ(hw().flag_errors.load(), 0) << "interrupts_off/on out of step";
        hw_remove();
    }

    FakeUart& add_com1(UartChip chip = UART_16550A) { return hw().add_uart(COM1, chip, 4); }

    // COM1 8N1 with rings of the given sizes in this fixture's storage.
    int open_com1(uint32_t baud = 9600, int32_t rx_size = 1024, int32_t tx_size = 1024) {
        return serial_open(&sp, '1', baud, 'N', '8', '1', rx_size, rx_store.data(), tx_size,
                           tx_store.data());
    }

    // COM1 9600 8N1 on a port object of the test's own (a fresh one per table case), with
    // 64-byte rings in this fixture's storage.
    int open_com1_small(SerialPort* port) {
        return serial_open(port, '1', 9600, 'N', '8', '1', 64, rx_store.data(), 64,
                           tx_store.data());
    }

    // Bytes arrive at the UART and its interrupt is delivered.
    void receive(FakeUart& u, std::vector<uint8_t> bytes) {
        u.rx.insert(u.rx.end(), bytes.begin(), bytes.end());
        hw().deliver_pending();
    }

    uint32_t tx_waiting() const { return (sp.tx_head - sp.tx_tail.load()) & sp.tx_mask; }

    SerialPort sp{};
    std::vector<uint8_t> rx_store = std::vector<uint8_t>(1 << 16);
    std::vector<uint8_t> tx_store = std::vector<uint8_t>(1 << 16);
};

inline std::vector<uint8_t> bytes_of(const char* s) {
    return std::vector<uint8_t>(s, s + std::char_traits<char>::length(s));
}
