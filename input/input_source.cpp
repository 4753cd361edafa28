/*
 * Turns one command-line input description into a checked InputSource, without opening or
 * resolving anything. input_source_parse cuts the text at its first comma into format and
 * remainder, takes known options off the remainder's end, and reads what is left as the transport.
 * Options are met before the transport is known, so whether they suit it is checked last, and the
 * default rate is filled in after that. The helpers accept plain digits and host and port pairs
 * and report only success or failure; the message is worded by input_source_parse.
 */
#include <cstdlib>
#include <cstring>

#include "input/input.h"

// The default rates and the listen: address are written out here, so a change to them in the code
// below needs this text changed too.
const char* const INPUT_HELP =
    "Inputs (--input FORMAT,TRANSPORT[,OPTION...], one or more):\n"
    "  FORMAT     raw (text frames: *HEX; @CLOCK HEX; <seconds> *HEX;) or beast\n"
    "  TRANSPORT  tcp:HOST:PORT         a receiver's port, reconnecting after a drop\n"
    "             listen:[HOST:]PORT    receivers push in, several at once (127.0.0.1\n"
    "                                   unless a host is given)\n"
    "             /dev/ttyUSB0          a serial device (any path), opened raw\n"
    "             file:PATH             a file, read once\n"
    "             - or stdin            standard input\n"
    "  OPTION     rate=N                a serial device's rate (default 3000000 for\n"
    "                                   beast, 115200 for raw)\n"
    "             pace                  a file at its recorded pace (frame times)\n";

namespace {

constexpr uint32_t RATE_BEAST = 3000000;
constexpr uint32_t RATE_TEXT = 115200;
// Small enough for uint32_t, so the cast of an accepted rate loses nothing.
constexpr uint32_t RATE_MAX = 100000000;

// compare stops at the end of s, so a string shorter than the prefix is simply unequal. After a
// match, substr at the prefix's length is valid.
bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool parse_number(const std::string& s, unsigned long max, unsigned long* out) {
    // Ten digits hold any limit used here. The digit check below also refuses the signs and
    // leading spaces that strtoul would accept.
    if (s.empty() || s.size() > 10) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    *out = std::strtoul(s.c_str(), nullptr, 10);
    // *out is written even when the value is above max, so callers must use it only on true.
    return *out <= max;
}

// "HOST:PORT" (host_needed) or "[HOST:]PORT"; a host may be "[v6]".
bool parse_host_port(const std::string& s, bool host_needed, std::string* host, int* port,
                     unsigned long min_port) {
    // The last colon separates the port, so "[::1]:30005" splits into "[::1]" and "30005", and the
    // brackets are then removed to leave "::1".
    size_t colon = s.rfind(':');
    std::string port_text = colon == std::string::npos ? s : s.substr(colon + 1);
    std::string host_text = colon == std::string::npos ? "" : s.substr(0, colon);
    if (host_text.size() >= 2 && host_text.front() == '[' && host_text.back() == ']') {
        host_text = host_text.substr(1, host_text.size() - 2);
    }
    // A colon promises a host, so ":30005" is refused even where the host is optional; "30005"
    // alone is the form without one.
    if (colon != std::string::npos && host_text.empty()) return false;
    if (host_needed && host_text.empty()) return false;
    unsigned long p = 0;
    // min_port is 1 for tcp:, where port 0 cannot be reached, and 0 for listen:, where it asks the
    // system to choose.
    if (!parse_number(port_text, 65535, &p) || p < min_port) return false;
    *host = host_text;
    *port = static_cast<int>(p);
    return true;
}

}  // namespace

// text must not be null. The result is built in a local, so *out is untouched on failure, and *err
// is written only then.
bool input_source_parse(const char* text, InputSource* out, std::string* err) {
    std::string s = text;
    InputSource source;
    source.name = s;
    size_t comma = s.find(',');
    if (comma == std::string::npos) {
        *err = "input \"" + s + "\": FORMAT,TRANSPORT expected (e.g. beast,tcp:HOST:30005)";
        return false;
    }
    std::string format = s.substr(0, comma);
    if (format == "raw") {
        source.format = InputFormat::text;
    } else if (format == "beast") {
        source.format = InputFormat::beast;
    } else {
        *err = "input \"" + s + "\": unknown format \"" + format + "\" (raw or beast)";
        return false;
    }
    std::string rest = s.substr(comma + 1);
    // Options are peeled from the end, so a path may hold a comma.
    bool has_rate = false;
    // With "file:a,b.txt,pace" the first turn removes "pace"; "b.txt" is no option, so the loop
    // ends and the path is "a,b.txt". Since reading runs from right to left, the leftmost of
    // several rate= options is the one kept.
    for (;;) {
        size_t last = rest.rfind(',');
        if (last == std::string::npos) break;
        std::string option = rest.substr(last + 1);
        if (option == "pace") {
            source.pace = true;
        } else if (starts_with(option, "rate=")) {
            unsigned long rate = 0;
            if (!parse_number(option.substr(5), RATE_MAX, &rate) || rate == 0) {
                *err = "input \"" + s + "\": bad rate \"" + option.substr(5) + "\"";
                return false;
            }
            source.rate = static_cast<uint32_t>(rate);
            has_rate = true;
        } else {
            // An unknown option is not reported here: it stays in rest, where it becomes part of a
            // path or makes the port or transport check fail.
            break;
        }
        rest.resize(last);
    }
    if (starts_with(rest, "tcp:")) {
        source.transport = InputTransport::tcp_client;
        if (!parse_host_port(rest.substr(4), true, &source.host, &source.port, 1)) {
            *err = "input \"" + s + "\": tcp:HOST:PORT expected";
            return false;
        }
    } else if (starts_with(rest, "listen:")) {
        source.transport = InputTransport::tcp_server;
        if (!parse_host_port(rest.substr(7), false, &source.host, &source.port, 0)) {
            *err = "input \"" + s + "\": listen:[HOST:]PORT expected";
            return false;
        }
        // Without a host only programs on this machine can connect; wider access has to be asked
        // for by naming an address.
        if (source.host.empty()) source.host = "127.0.0.1";
    } else if (starts_with(rest, "file:")) {
        source.transport = InputTransport::file;
        source.path = rest.substr(5);
        if (source.path.empty()) {
            *err = "input \"" + s + "\": file:PATH expected";
            return false;
        }
    } else if (rest == "-" || rest == "stdin") {
        source.transport = InputTransport::standard_input;
    } else if (starts_with(rest, "/")) {
        // The leading '/' is all that marks a device, so a relative path needs file: and is then
        // read as a file.
        source.transport = InputTransport::serial;
        source.path = rest;
    } else {
        *err = "input \"" + s + "\": unknown transport \"" + rest +
               "\" (tcp:HOST:PORT, listen:[HOST:]PORT, a device path, file:PATH, -)";
        return false;
    }
    // has_rate is tested, not source.rate, because it records that the option was given.
    if (has_rate && source.transport != InputTransport::serial) {
        *err = "input \"" + s + "\": rate= is for a serial device";
        return false;
    }
    if (source.pace && source.transport != InputTransport::file &&
        source.transport != InputTransport::standard_input) {
        *err = "input \"" + s + "\": pace is for a file or standard input";
        return false;
    }
    // Other transports keep rate 0.
    if (source.transport == InputTransport::serial && !has_rate) {
        source.rate = source.format == InputFormat::beast ? RATE_BEAST : RATE_TEXT;
    }
    *out = source;
    return true;
}
