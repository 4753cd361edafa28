// The serial device endpoint, with a pty slave as the device: a real tty, whose termios
// show what the endpoint programmed, and whose master side is the far end of the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "endpoint/endpoint.h"
#include "support/endpoint_test_support.h"

namespace {

using EndpointPtr = std::unique_ptr<Endpoint, EndpointCloser>;

// The test's own pseudo-terminal: the master is the far end, the slave path the device.
struct Line {
    int master = -1;
    int slave = -1;  // the test's view of the device's settings
    std::string path;
    Line() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        char name[64];
        ptsname_r(master, name, sizeof name);
        path = name;
        slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Line() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

EndpointPtr open_device(const std::string& path, int com = 1) {
    char why[256] = "";
    EndpointPtr ep(endpoint_open(path.c_str(), com, TEST_DEMO_SKY, why, sizeof why));
    EXPECT_NE(ep, nullptr) << why;
    return ep;
}

TEST(EndpointTty, opens_raw_at_the_uarts_power_on_rate) {
    Line line;
    ASSERT_GE(line.slave, 0);
    ASSERT_TRUE(line.settings().c_lflag & ICANON);
    EndpointPtr ep = open_device(line.path);
    ASSERT_NE(ep, nullptr);
    termios t = line.settings();
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
}

// The pty driver keeps the speed, stop bits, PARODD and CMSPAR a tty is set to, but
// always reads back CS8 without PARENB, so the data bits and the parity enable are
// beyond what this device can show.
TEST(EndpointTty, line_settings_follow_what_the_driver_programs) {
    struct {
        LineSettings in;       // input: what the UART is programmed with
        speed_t speed;         // expected
        tcflag_t odd_or_mark;  // expected: PARODD and CMSPAR
        bool two_stop_bits;    // expected
    } cases[] = {
        {{115200, 8, 'N', 1}, B115200, 0, false},
        {{9600, 8, 'N', 1}, B9600, 0, false},
        {{1200, 7, 'E', 2}, B1200, 0, true},
        {{2400, 7, 'O', 1}, B2400, PARODD, false},
        {{19200, 8, 'M', 1}, B19200, PARODD | CMSPAR, false},
        {{57600, 6, 'S', 2}, B57600, CMSPAR, true},
        {{110, 5, 'N', 2}, B110, 0, true},
        // Divisor 5: 23040 baud is no standard rate; the nearest by ratio is 19200.
        {{23040, 8, 'N', 1}, B19200, 0, false},
        // Divisor 65535: below every rate, never B0 (which hangs up).
        {{1, 8, 'N', 1}, B50, 0, false},
    };
    Line line;
    EndpointPtr ep = open_device(line.path);
    ASSERT_NE(ep, nullptr);
    for (const auto& c : cases) {
        ep->ops->set_line(ep.get(), c.in);
        termios t = line.settings();
        SCOPED_TRACE(testing::Message() << c.in.baud << " " << int(c.in.data_bits) << c.in.parity
                                        << int(c.in.stop_bits));
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.odd_or_mark);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    }
}

TEST(EndpointTty, carries_bytes_both_ways_unchanged) {
    Line line;
    EndpointPtr ep = open_device(line.path);
    ASSERT_NE(ep, nullptr);
    Endpoint* e = ep.get();
    endpoint_port_active(e, true);
    std::string in = all_byte_values() + "*8D4840D6202CC371C32CE0576098;\r\n";
    write_all(line.master, in);
    std::string got;
    ASSERT_TRUE(serve_until(
        e, [&] { return got.size() >= in.size(); }, &got));
    EXPECT_EQ(got, in);
    std::string out = "sentence\r\n" + all_byte_values();
    ASSERT_TRUE(endpoint_send(e, out));
    EXPECT_EQ(read_exactly(line.master, out.size()), out);
}

TEST(EndpointTty, a_tty_without_modem_lines_shows_a_line_that_is_there) {
    Line line;
    EndpointPtr ep = open_device(line.path);
    ASSERT_NE(ep, nullptr);
    ep->ops->set_modem_control(ep.get(), false, true);
    ep->ops->set_break(ep.get(), true);
    ep->ops->set_break(ep.get(), false);
    EXPECT_EQ(ep->ops->modem_lines(ep.get()), 0xB0);  // CTS, DSR, DCD
}

TEST(EndpointTty, a_device_that_vanishes_is_reported_once_and_the_line_goes_silent) {
    StderrCapture err;
    auto line = std::make_unique<Line>();
    std::string path = line->path;
    EndpointPtr ep = open_device(path, 2);
    ASSERT_NE(ep, nullptr);
    Endpoint* e = ep.get();
    endpoint_port_active(e, true);
    close(line->master);
    line->master = -1;
    short events = 0;
    ASSERT_TRUE(serve_until(
        e, [&] { return endpoint_wait_fd(e, &events) < 0; }, nullptr));
    EXPECT_EQ(e->ops->write(e, reinterpret_cast<const uint8_t*>("lost"), 4), 4u);
    EXPECT_EQ(endpoint_dropped(e), 4u);
    uint8_t buf[8];
    EXPECT_EQ(e->ops->read(e, buf, sizeof buf, test_now_ns()), 0u);
    EXPECT_EQ(endpoint_modem_lines(e), 0);
    EXPECT_EQ(err.text(), "modes-console: COM2 device " + path + " gone (hung up), line silent\n");
}

TEST(EndpointTty, closing_puts_the_devices_settings_back) {
    Line line;
    termios before = line.settings();
    EndpointPtr ep = open_device(line.path);
    ASSERT_NE(ep, nullptr);
    ep->ops->set_line(ep.get(), LineSettings{115200, 7, 'E', 1});
    ep.reset();
    termios after = line.settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST(EndpointTty, a_path_that_is_no_tty_or_missing_cannot_be_opened) {
    struct {
        const char* ep_name;  // input
        const char* reason;   // expected
    } cases[] = {
        {"/dev/null", "/dev/null: not a serial device"},
        {"/dev/no-such-tty", "/dev/no-such-tty: No such file or directory"},
    };
    for (const auto& c : cases) {
        char why[256] = "";
        Endpoint* ep = endpoint_open(c.ep_name, 1, TEST_DEMO_SKY, why, sizeof why);
        EXPECT_EQ(ep, nullptr) << c.ep_name;
        EXPECT_STREQ(why, c.reason) << c.ep_name;
    }
}

}  // namespace
