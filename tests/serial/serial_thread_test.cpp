// The interrupt routine on a second host thread, as the emulated PC runs it, while the
// main flow takes received bytes and queues bytes to send, with XOFF/XON holds coming
// and going. Everything must arrive in order, nothing dropped, with ThreadSanitizer quiet.
#include <chrono>
#include <thread>

#include "support/serial_fixture.h"

namespace {

struct Machine {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~Machine() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

TEST_F(SerialTest, routine_on_another_thread_meets_getc_and_write) {
    using namespace std::chrono;
    ScriptedHw& h = hw();
    FakeUart& u = add_com1();
    h.threaded = true;
    h.logging = false;
    h.on_wait = [&h] {
        std::unique_lock<std::mutex> lock(h.wfi_mu);
        const uint64_t seen = h.deliveries.load();
        h.wfi_cv.wait_for(lock, milliseconds(1), [&] { return h.deliveries.load() != seen; });
    };
    constexpr uint32_t RING = 256;
    ASSERT_EQ(open_com1(115200, RING, RING), 4);
    ASSERT_EQ(serial_flow_control(&sp, FLOW_XON_XOFF, 0x11, 0x13), 0);

    constexpr size_t COUNT = 20000;
    std::vector<uint8_t> incoming(COUNT), outgoing(COUNT);
    for (size_t i = 0; i < COUNT; ++i) {
        incoming[i] = static_cast<uint8_t>(0x20 + i % 95);
        outgoing[i] = static_cast<uint8_t>(i * 7);
    }

    Machine machine;
    machine.thread = std::thread([&] {
        size_t fed = 0;
        int held_for = -1;  // loop turns since the XOFF, -1 when none is in force
        for (uint64_t turn = 0; !machine.stop.load(); ++turn) {
            {
                std::lock_guard<std::mutex> lock(h.bus);
                // Feed only what the ring can take: this case is about order, not overflow.
                if (fed < COUNT && u.rx.size() < 8 && sp.rx_count.load() + u.rx.size() + 8 < RING) {
                    u.rx.push_back(incoming[fed++]);
                    if (fed % 997 == 0 && held_for < 0) {
                        u.rx.push_back(0x13);
                        held_for = 0;
                    }
                }
                if (held_for >= 0 && ++held_for > 300) {
                    u.rx.push_back(0x11);
                    held_for = -1;
                }
            }
            if (turn % 64 == 0) h.ticks++;
            if (h.deliver_pending() == 0) std::this_thread::yield();
        }
    });

    std::vector<uint8_t> got;
    size_t queued = 0;
    const auto deadline = steady_clock::now() + seconds(120);
    while ((queued < COUNT || got.size() < COUNT) && steady_clock::now() < deadline) {
        if (queued < COUNT) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(300, COUNT - queued));
            const int r = serial_write(&sp, n, outgoing.data() + queued);
            ASSERT_GE(r, 0);
            queued += static_cast<size_t>(r);
        }
        EXPECT_LE(serial_rx_count(&sp), static_cast<int>(RING));
        EXPECT_LE(serial_tx_free(&sp), static_cast<int>(RING - 1));
        serial_flow_control(&sp, FLOW_QUERY_HELD);
        for (int ch; (ch = serial_getc(&sp)) >= 0;) got.push_back(static_cast<uint8_t>(ch));
        wait_for_interrupt();
    }
    ASSERT_EQ(queued, COUNT) << "sending stalled";
    ASSERT_EQ(got.size(), COUNT) << "receiving stalled";
    serial_close(&sp);
    machine.stop = true;
    machine.thread.join();

    EXPECT_EQ(got, incoming);
    EXPECT_EQ(sp.rx_dropped.load(), 0u);
    EXPECT_EQ(serial_line_status(&sp), 0);
    std::lock_guard<std::mutex> lock(h.bus);
    EXPECT_EQ(u.sent, outgoing);
}
