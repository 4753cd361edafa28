/*
 * Checks how the text naming an input is turned into a source: a format, a comma, a transport with
 * its address or path, then options. One table lists accepted texts with each resulting field, the
 * defaults included. The other lists malformed texts, which must be refused with a one-line
 * message quoting the text.
 */
#include <gtest/gtest.h>

#include "input/input.h"

namespace {

TEST(InputSource, reads_format_transport_and_options) {
    struct Case {
        const char* text;
        InputFormat format;
        InputTransport transport;
        const char* host;
        int port;
        const char* path;
        uint32_t rate;
        bool pace;
    } cases[] = {
        {"beast,tcp:127.0.0.1:30005", InputFormat::beast, InputTransport::tcp_client, "127.0.0.1",
         30005, "", 0, false},
        {"raw,tcp:[::1]:30002", InputFormat::text, InputTransport::tcp_client, "::1", 30002, "", 0,
         false},
        {"raw,listen:30001", InputFormat::text, InputTransport::tcp_server, "127.0.0.1", 30001, "",
         0, false},
        {"beast,listen:0.0.0.0:30004", InputFormat::beast, InputTransport::tcp_server, "0.0.0.0",
         30004, "", 0, false},
        {"beast,/dev/ttyUSB0", InputFormat::beast, InputTransport::serial, "", 0, "/dev/ttyUSB0",
         3000000, false},
        {"raw,/dev/ttyACM0", InputFormat::text, InputTransport::serial, "", 0, "/dev/ttyACM0",
         115200, false},
        {"raw,/dev/ttyS1,rate=921600", InputFormat::text, InputTransport::serial, "", 0,
         "/dev/ttyS1", 921600, false},
        {"raw,file:a,b.txt,pace", InputFormat::text, InputTransport::file, "", 0, "a,b.txt", 0,
         true},
        {"beast,file:rec.bin", InputFormat::beast, InputTransport::file, "", 0, "rec.bin", 0,
         false},
        {"raw,-", InputFormat::text, InputTransport::standard_input, "", 0, "", 0, false},
        {"beast,stdin", InputFormat::beast, InputTransport::standard_input, "", 0, "", 0, false},
    };
    for (const Case& c : cases) {
        InputSource s;
        std::string err;
        // Stops at the first text refused, since the fields compared below mean nothing without a
        // parsed source.
        ASSERT_TRUE(input_source_parse(c.text, &s, &err)) << c.text << ": " << err;
        EXPECT_EQ(s.name, c.text);
        EXPECT_EQ(s.format, c.format) << c.text;
        EXPECT_EQ(s.transport, c.transport) << c.text;
        EXPECT_EQ(s.host, c.host) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
        EXPECT_EQ(s.path, c.path) << c.text;
        EXPECT_EQ(s.rate, c.rate) << c.text;
        EXPECT_EQ(s.pace, c.pace) << c.text;
    }
}

TEST(InputSource, refuses_a_malformed_input_with_a_line_naming_it) {
    // Besides bad ports and missing parts, options are refused where they do not apply: rate on a
    // TCP connection, pace on a listener. A rate must be a whole number above 0, so 12ab is not
    // read as 12.
    const char* bad[] = {"beast",
                         "sbs,tcp:h:1",
                         "raw,tcp:30005",
                         "raw,tcp:h:0",
                         "raw,tcp:h:70000",
                         "raw,listen:h:",
                         "raw,ttyUSB0",
                         "raw,file:",
                         "raw,tcp:h:1,rate=9600",
                         "raw,/dev/x,rate=0",
                         "raw,/dev/x,rate=12ab",
                         "raw,listen:1,pace"};
    for (const char* text : bad) {
        InputSource s;
        std::string err;
        EXPECT_FALSE(input_source_parse(text, &s, &err)) << text;
        EXPECT_NE(err.find(text), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    }
}

}  // namespace
