/*
 * Splits the text at its port separator into a local host buffer, then reads the port digit by
 * digit, and writes *out only once both parts have passed, so a failed call leaves *out as it was.
 * Each refusal goes through a helper that puts the reason in err and returns false, which the
 * caller returns directly.
 */
#include "net/host_port.h"

#include <cstdio>
#include <cstring>

namespace {

bool fail(char* err, size_t cap, const char* why) {
    std::snprintf(err, cap, "%s", why);
    return false;
}

bool bad_port(char* err, size_t cap, const char* port) {
    std::snprintf(err, cap, "bad port \"%s\" (expected 1 to 65535)", port);
    return false;
}

}  // namespace

bool host_port_split(const char* text, bool host_optional, bool allow_port_0, HostPort* out,
                     char* err, size_t err_cap) {
    const char* port_text;
    char host[sizeof out->host];
    host[0] = '\0';
    if (text[0] == '[') {
        const char* close = std::strchr(text, ']');
        if (close == nullptr || close[1] != ':')
            return fail(err, err_cap, "expected [ADDRESS]:PORT");
        size_t n = static_cast<size_t>(close - text - 1);
        if (n == 0 || n > HOST_PORT_HOST_MAX) return fail(err, err_cap, "bad address in brackets");
        std::memcpy(host, text + 1, n);
        host[n] = '\0';
        port_text = close + 2;
    } else {
        // The last colon splits, so "::1:80" without brackets gives host "::1" and port 80.
        const char* colon = std::strrchr(text, ':');
        if (colon == nullptr) {
            if (!host_optional) return fail(err, err_cap, "missing port (expected HOST:PORT)");
            port_text = text;
        } else {
            size_t n = static_cast<size_t>(colon - text);
            if (n == 0) return fail(err, err_cap, "missing host before ':'");
            if (n > HOST_PORT_HOST_MAX) return fail(err, err_cap, "host name too long");
            std::memcpy(host, text, n);
            host[n] = '\0';
            port_text = colon + 1;
        }
    }
    if (port_text[0] == '\0') return fail(err, err_cap, "missing port");
    unsigned long value = 0;
    for (const char* p = port_text; *p != '\0'; ++p) {
        // Testing value before it grows keeps it at 655359 or less, so a long digit string cannot
        // wrap round to a valid port. "65536" ends the loop unrefused and is caught by the range
        // test below.
        if (*p < '0' || *p > '9' || value > 65535) return bad_port(err, err_cap, port_text);
        value = value * 10 + static_cast<unsigned long>(*p - '0');
    }
    if (value > 65535 || (value == 0 && !allow_port_0)) return bad_port(err, err_cap, port_text);
    std::memcpy(out->host, host, sizeof host);
    out->port = static_cast<uint16_t>(value);
    return true;
}
