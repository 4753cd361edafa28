// The report sentence on the real driver over the scripted PC: queued whole or dropped
// whole, never stalling live mode, waiting in replay only while transmission runs.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "report/sentence.h"
#include "state/frame.h"
#include "state/message_state.h"
#include "support/serial_fixture.h"
#include "table/aircraft_table.h"

namespace {

// These 14 bytes become the 28 hex digits that open the sentence.
constexpr uint8_t POSITION[14] = {0x8D, 0x48, 0x40, 0xD6, 0x58, 0xC3, 0x84,
                                  0x0E, 0xE8, 0x7A, 0xC6, 0xFF, 0x8A, 0x44};
const std::string SENTENCE =
    "+8D4840D658C3840EE87AC6FF8A44,50,17,4840D6,,,,54.975,2.640,38000,,,,,0,0";  // 72
// The console shows the sentence without its terminator, followed by its length, 72.
const std::string ECHO = "\n\r" + SENTENCE + " 72 \n";
// What goes to the port: the 72 characters plus ";\r\n", 75 bytes in all.
const std::vector<uint8_t> SENT = bytes_of((SENTENCE + ";\r\n").c_str());

// Opens output_port on a fake COM2 with 1024-byte rings and loads a frame and record for which a
// sentence is due. Tests then choose how full the ring is, whether transmission is held and
// whether waiting is allowed.
class SentenceQueue : public SerialTest {
   protected:
    void SetUp() override {
        SerialTest::SetUp();
        uart = &hw().add_uart(COM2, UART_16550A, 3);
        ASSERT_EQ(
            serial_open(&output_port, '2', 9600, 'N', '8', '1', 1024, rx2.data(), 1024, tx2.data()),
            4);
        // Receiving 0x13 holds our transmission and 0x11 lets it run again.
        serial_flow_control(&output_port, FLOW_XON_XOFF, 0x11, 0x13);

        aircraft_table = AircraftTable{};
        AircraftRecord& r = aircraft_table.records[2];
        r.address = 0x4840D6;
        r.last_df = 17;
        r.latitude = 54.97512817382812;
        r.longitude = 2.640273491541544;
        r.altitude_ft = 38000.0f;
        std::memcpy(frame, POSITION, sizeof POSITION);
        frame_len = 14;
        message_state = MessageState{};
        message_state.df = 17;
        message_state.crc_ok = 1;
        message_state.slot = 2;
        // The counters run on from test to test, so the tests compare against these starting
        // values and not against zero.
        dropped_before = sentences_dropped();
        queued_before = sentences_queued();
    }
    void TearDown() override {
        // The setting outlives the fixture; left on, it would make a later live-mode test wait.
        sentence_set_wait_for_room(false);
        SerialTest::TearDown();
    }

    std::string send() {
        testing::internal::CaptureStdout();
        send_report_sentence();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    // The hold byte arrives through the fake UART, so the driver itself enters the held state.
    void hold() {
        uart->rx.push_back(0x13);
        hw().deliver_pending();
        ASSERT_TRUE(serial_tx_held(&output_port));
    }
    // Bytes waiting in the transmit ring, nothing sent yet.
    void fill(int n) {
        std::vector<uint8_t> filler(static_cast<size_t>(n), '.');
        ASSERT_EQ(serial_write(&output_port, n, filler.data()), n);
    }
    uint32_t waiting() const {
        // The mask undoes the wrap of the ring indices: with 1024 bytes, head 5 and tail 1020 give
        // (5 - 1020) & 1023 = 9 bytes waiting.
        return (output_port.tx_head - output_port.tx_tail.load()) & output_port.tx_mask;
    }
    // What the ring and the UART hold after the ring was drained.
    std::vector<uint8_t> drained() {
        while (waiting() != 0 || uart->thre_pending) {
            // Stops when nothing more can be delivered; otherwise a ring that cannot empty would
            // loop here for good.
            if (hw().deliver_pending() == 0) break;
        }
        return uart->sent;
    }
    // The count shown is the running total, the drop just made included.
    std::string note(uint32_t count) {
        return " phrase COM2 perdue (" + std::to_string(count) + ")\n";
    }

    FakeUart* uart = nullptr;
    std::vector<uint8_t> rx2 = std::vector<uint8_t>(1024);
    std::vector<uint8_t> tx2 = std::vector<uint8_t>(1024);
    uint32_t dropped_before = 0, queued_before = 0;
};

TEST_F(SentenceQueue, sentence_with_room_is_queued_whole) {
    EXPECT_EQ(send(), ECHO);
    EXPECT_EQ(waiting(), SENT.size());
    EXPECT_EQ(drained(), SENT);
    EXPECT_EQ(sentences_queued(), queued_before + 1);
    EXPECT_EQ(sentences_dropped(), dropped_before);
}

// The sentence needs 75 bytes and 23 are free. The ring must still hold exactly 1000 afterwards,
// so no first part was queued, and no wait may have been made.
TEST_F(SentenceQueue, live_mode_drops_a_sentence_the_ring_has_no_room_for) {
    fill(1000);  // 23 bytes free
    EXPECT_EQ(send(), ECHO + note(dropped_before + 1));
    EXPECT_EQ(waiting(), 1000u);
    EXPECT_EQ(hw().wait_calls, 0);
    EXPECT_EQ(send(), ECHO + note(dropped_before + 2));
    EXPECT_EQ(sentences_dropped(), dropped_before + 2);
    EXPECT_EQ(sentences_queued(), queued_before);
}

// While held, the ring cannot drain, so waiting for room would not end even though replay allows
// it.
TEST_F(SentenceQueue, held_transmission_drops_it_even_in_replay) {
    sentence_set_wait_for_room(true);
    hold();
    fill(1000);
    EXPECT_EQ(send(), ECHO + note(dropped_before + 1));
    EXPECT_EQ(waiting(), 1000u);
    EXPECT_EQ(hw().wait_calls, 0);
}

// A hold stops sending, not queuing: the bytes stay in the ring and none reaches the UART.
TEST_F(SentenceQueue, held_transmission_still_takes_a_sentence_that_fits) {
    hold();
    EXPECT_EQ(send(), ECHO);
    EXPECT_EQ(waiting(), SENT.size());
    EXPECT_TRUE(uart->sent.empty());
}

// At least 52 of the 1000 filler bytes must leave before the 75 fit beside the 23 free, so one
// wait or more is expected.
TEST_F(SentenceQueue, replay_waits_for_room_while_transmission_runs) {
    sentence_set_wait_for_room(true);
    fill(1000);
    EXPECT_EQ(send(), ECHO);
    EXPECT_GE(hw().wait_calls, 1);
    std::vector<uint8_t> sent = drained();
    ASSERT_EQ(sent.size(), 1000 + SENT.size());
    EXPECT_EQ(std::vector<uint8_t>(sent.end() - static_cast<long>(SENT.size()), sent.end()), SENT);
    EXPECT_EQ(sentences_dropped(), dropped_before);
}

TEST_F(SentenceQueue, hold_arriving_during_the_wait_drops_the_sentence_whole) {
    sentence_set_wait_for_room(true);
    // Leaves 3 bytes free, enough for a piecewise write to let the start of the sentence slip in.
    fill(1020);
    hw().on_wait = [this] {
        // The hook may run on several waits; this keeps it from sending a second hold byte.
        if (!uart->rx.empty() || serial_tx_held(&output_port)) return;
        uart->rx.push_back(0x13);
        hw().deliver_pending();
    };
    EXPECT_EQ(send(), ECHO + note(dropped_before + 1));
    hw().on_wait = nullptr;
    // Releases the hold so that drained() can empty the ring and show that only filler was in it.
    uart->rx.push_back(0x11);
    hw().deliver_pending();
    std::vector<uint8_t> sent = drained();
    EXPECT_EQ(sent, std::vector<uint8_t>(sent.size(), '.')) << "part of the sentence went out";
}

// The echo still appears when the port is closed; only the queuing fails, and that is counted.
TEST_F(SentenceQueue, closed_port_counts_the_sentence_as_dropped) {
    serial_close(&output_port);
    EXPECT_EQ(send(), ECHO + note(dropped_before + 1));
}

}  // namespace
