// endpoint_open: which name opens which endpoint, the one-line reasons for those that
// cannot be, and the two endpoints with no far end of their own (none, demo).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "endpoint/endpoint.h"
#include "receiver/traffic_sim.h"
#include "support/endpoint_test_support.h"

namespace {

using EndpointPtr = std::unique_ptr<Endpoint, EndpointCloser>;

// Ends the reason only for a name that is empty or matches no form. Once a prefix such as tcp: or
// file: is recognized, the reason names the faulty part instead.
const std::string FORMS =
    " (use a device path, pty, tcp:HOST:PORT, listen:[HOST:]PORT, file:PATH, none or demo)";

TEST(EndpointOpen, a_malformed_endpoint_gives_one_line_naming_it) {
    // Each reason is the name as given, then a colon and the fault, which is why "tcp:" yields
    // "tcp::"; the empty name has nothing to put in front. The cases also fix that names are
    // case-sensitive, that ports stop at 65535, and that a listen host may be left out but not
    // left empty before its colon.
    struct {
        const char* ep_name;  // input
        std::string reason;   // expected
    } cases[] = {
        {"", "empty endpoint" + FORMS},
        {"pyt", "pyt: unknown endpoint" + FORMS},
        {"NONE", "NONE: unknown endpoint" + FORMS},
        {"tcp:localhost", "tcp:localhost: missing port (expected HOST:PORT)"},
        {"tcp:", "tcp:: missing port (expected HOST:PORT)"},
        {"tcp:localhost:", "tcp:localhost:: missing port"},
        {"tcp::30002", "tcp::30002: missing host before ':'"},
        {"tcp:127.0.0.1:0", "tcp:127.0.0.1:0: bad port \"0\" (expected 1 to 65535)"},
        {"tcp:127.0.0.1:65536", "tcp:127.0.0.1:65536: bad port \"65536\" (expected 1 to 65535)"},
        {"tcp:127.0.0.1:30o02", "tcp:127.0.0.1:30o02: bad port \"30o02\" (expected 1 to 65535)"},
        {"tcp:127.0.0.1:-1", "tcp:127.0.0.1:-1: bad port \"-1\" (expected 1 to 65535)"},
        {"tcp:[::1", "tcp:[::1: expected [ADDRESS]:PORT"},
        {"tcp:[]:30002", "tcp:[]:30002: bad address in brackets"},
        {"listen:", "listen:: missing port"},
        {"listen:99999", "listen:99999: bad port \"99999\" (expected 1 to 65535)"},
        {"listen::5000", "listen::5000: missing host before ':'"},
        {"file:", "file:: missing path"},
        {"file:/no-such-folder/x.txt", "file:/no-such-folder/x.txt: No such file or directory"},
        {"file:/tmp", "file:/tmp: Is a directory"},
    };
    for (const auto& c : cases) {
        StderrCapture err;
        // Filled beforehand, so that a failure which wrote no reason would show up as this word.
        char why[256] = "unchanged";
        Endpoint* ep = endpoint_open(c.ep_name, 1, TEST_DEMO_SKY, why, sizeof why);
        EXPECT_EQ(ep, nullptr) << c.ep_name;
        EXPECT_EQ(std::string(why), c.reason) << "ep_name: " << c.ep_name;
        EXPECT_EQ(err.text(), "") << c.ep_name;
        // The pointer is a plain one and the checks above do not stop the loop, so an endpoint
        // that opened against expectation is destroyed here before the next case.
        if (ep != nullptr) ep->ops->destroy(ep);
    }
}

TEST(EndpointNone, hears_nothing_and_swallows_what_is_sent_uncounted) {
    StderrCapture err;
    char why[64];
    EndpointPtr ep(endpoint_open("none", 2, TEST_DEMO_SKY, why, sizeof why));
    ASSERT_NE(ep, nullptr);
    Endpoint* e = ep.get();
    EXPECT_EQ(e->com, 2);
    endpoint_port_active(e, true);
    uint8_t buf[8];
    EXPECT_EQ(e->ops->read(e, buf, sizeof buf, test_now_ns()), 0u);
    // All three bytes are taken and the dropped count below stays 0, unlike a read-only file,
    // where discarded bytes are counted.
    EXPECT_EQ(e->ops->write(e, reinterpret_cast<const uint8_t*>("abc"), 3), 3u);
    // Starts at a value other than 0, so the check below proves that the call itself clears it
    // even when there is no descriptor.
    short events = 1;
    EXPECT_EQ(endpoint_wait_fd(e, &events), -1);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(endpoint_next_time(e, test_now_ns()), -1);
    EXPECT_EQ(endpoint_modem_lines(e), 0);
    EXPECT_EQ(endpoint_dropped(e), 0u);
    EXPECT_EQ(err.text(), "");
}

TEST(EndpointDemo, announces_itself_and_is_silent_until_the_port_opens) {
    StderrCapture err;
    TrafficSimConfig config = TEST_DEMO_SKY;
    char why[128];
    EndpointPtr ep(endpoint_open("demo", 1, config, why, sizeof why));
    ASSERT_NE(ep, nullptr) << why;
    Endpoint* e = ep.get();
    EXPECT_EQ(err.text(),
              "modes-console: COM1 is the built-in receiver (simulated traffic, not real "
              "aircraft)\n");
    uint8_t buf[64];
    // Told that five seconds have passed, the endpoint still gives nothing, so the silence comes
    // from the closed port and not from traffic that is not yet due.
    EXPECT_EQ(e->ops->read(e, buf, sizeof buf, test_now_ns() + 5'000'000'000), 0u);
    EXPECT_EQ(endpoint_next_time(e, test_now_ns()), -1);
    // The modem lines already read this way before the port has been opened.
    EXPECT_EQ(endpoint_modem_lines(e), 0xB0);

    endpoint_port_active(e, true);
    // Asked only after the port is open, since nothing is due before that. UINT64_MAX stands for
    // no next event, and without one the wait below could not succeed.
    if (traffic_sim_next_us() == UINT64_MAX) GTEST_SKIP() << "no traffic simulation linked";
    std::string got;
    // Waits for the end of a first whole frame. The assertion also guarantees that got is not
    // empty when its first character is read.
    ASSERT_TRUE(serve_until(
        e, [&] { return got.find(";\n") != std::string::npos; }, &got));
    // The port hears the traffic from the start of a frame, not from its middle.
    EXPECT_EQ(got[0], '*') << got;
}

TEST(EndpointDemo, one_port_at_most_has_the_built_in_receiver) {
    char why[128];
    StderrCapture err;
    EndpointPtr first(endpoint_open("demo", 1, TEST_DEMO_SKY, why, sizeof why));
    ASSERT_NE(first, nullptr);
    // A refused open returns null, so there is nothing to own or destroy here.
    EXPECT_EQ(endpoint_open("demo", 2, TEST_DEMO_SKY, why, sizeof why), nullptr);
    EXPECT_STREQ(why, "demo: the built-in receiver is already on the other port");
    // Destroying the endpoint gives the receiver back; the open after this succeeds, and on the
    // other port, so the claim belongs to the living endpoint and not to COM1.
    first.reset();
    EndpointPtr again(endpoint_open("demo", 2, TEST_DEMO_SKY, why, sizeof why));
    EXPECT_NE(again, nullptr);
}

}  // namespace
