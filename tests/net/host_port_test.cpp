// Addresses as the command line writes them, into host and port, and the reasons given
// for those refused (the console prints them after the option or the endpoint).
#include "net/host_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The two switches host_port_split takes along with the text. They act independently: Rules{true,
// false} lets "0" through without a host and then refuses it for its value, where CLIENT refuses a
// text without ':' for its form.
struct Rules {
    bool host_optional, allow_port_0;
};
constexpr Rules CLIENT = {false, false};  // tcp:HOST:PORT
constexpr Rules LISTENER = {true, true};  // listen:[HOST:]PORT and the feeds

TEST(HostPort, each_form_into_its_host_and_port_or_one_reason) {
    // Exactly HOST_PORT_HOST_MAX characters, so the limit is tested from both sides: this host is
    // accepted whole, and with one more 'h' it is refused as too long.
    const std::string long_host(HOST_PORT_HOST_MAX, 'h');
    struct {
        std::string text;  // input
        Rules rules;
        std::string host;  // expected when accepted
        int port;          // -1: refused with reason
        std::string reason;
    } cases[] = {
        {"127.0.0.1:30002", CLIENT, "127.0.0.1", 30002, ""},
        {"localhost:1", CLIENT, "localhost", 1, ""},
        {"receiver.example:65535", CLIENT, "receiver.example", 65535, ""},
        {"[::1]:30005", CLIENT, "::1", 30005, ""},
        {"[fe80::1%lo]:80", CLIENT, "fe80::1%lo", 80, ""},
        {"::1:30005", CLIENT, "::1", 30005, ""},  // the last ':' ends the host
        {"0.0.0.0:0", LISTENER, "0.0.0.0", 0, ""},
        {"30003", LISTENER, "", 30003, ""},
        {"0", LISTENER, "", 0, ""},
        {"00080", LISTENER, "", 80, ""},
        {long_host + ":80", CLIENT, long_host, 80, ""},
        {"localhost", CLIENT, "", -1, "missing port (expected HOST:PORT)"},
        {"", CLIENT, "", -1, "missing port (expected HOST:PORT)"},
        {"", LISTENER, "", -1, "missing port"},
        {"localhost:", CLIENT, "", -1, "missing port"},
        {":30002", CLIENT, "", -1, "missing host before ':'"},
        {":30002", LISTENER, "", -1, "missing host before ':'"},
        {long_host + "h:80", CLIENT, "", -1, "host name too long"},
        {"127.0.0.1:0", CLIENT, "", -1, "bad port \"0\" (expected 1 to 65535)"},
        {"0", Rules{true, false}, "", -1, "bad port \"0\" (expected 1 to 65535)"},
        {"127.0.0.1:65536", CLIENT, "", -1, "bad port \"65536\" (expected 1 to 65535)"},
        {"99999999999999999999", LISTENER, "", -1,
         "bad port \"99999999999999999999\" (expected 1 to 65535)"},
        {"h:30o02", CLIENT, "", -1, "bad port \"30o02\" (expected 1 to 65535)"},
        {"h:-1", CLIENT, "", -1, "bad port \"-1\" (expected 1 to 65535)"},
        {"h: 80", CLIENT, "", -1, "bad port \" 80\" (expected 1 to 65535)"},
        {"[::1", CLIENT, "", -1, "expected [ADDRESS]:PORT"},
        {"[::1]30005", CLIENT, "", -1, "expected [ADDRESS]:PORT"},
        {"[::1]", LISTENER, "", -1, "expected [ADDRESS]:PORT"},
        {"[]:30002", CLIENT, "", -1, "bad address in brackets"},
        {"[::1]:", CLIENT, "", -1, "missing port"},
    };
    for (const auto& c : cases) {
        HostPort at{};
        // Recognizable values put in beforehand, so that a refusal which wrote to the result shows
        // up in the checks below.
        std::snprintf(at.host, sizeof at.host, "unchanged");
        at.port = 7;
        char why[160] = "";
        bool ok = host_port_split(c.text.c_str(), c.rules.host_optional, c.rules.allow_port_0, &at,
                                  why, sizeof why);
        // Port 0 is a valid result for a listener, so the mark for a refusal has to be negative.
        if (c.port >= 0) {
            // ASSERT rather than EXPECT: after an unexpected refusal the host and port still hold
            // the values set above, and comparing them would only add noise.
            ASSERT_TRUE(ok) << c.text << ": " << why;
            EXPECT_EQ(at.host, c.host) << c.text;
            EXPECT_EQ(at.port, c.port) << c.text;
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_EQ(why, c.reason) << c.text;
            EXPECT_STREQ(at.host, "unchanged") << c.text;
            EXPECT_EQ(at.port, 7) << c.text;
        }
    }
}

}  // namespace
