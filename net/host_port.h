// Network addresses as the command line writes them: "HOST:PORT", "[ADDRESS]:PORT" (an
// IPv6 address in brackets) or, where the host may be left out, "PORT" alone. Pure text
// work: no name is resolved and nothing is opened.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t HOST_PORT_HOST_MAX = 255;  // longest host kept

struct HostPort {
    char host[HOST_PORT_HOST_MAX + 1];  // "" when left out
    uint16_t port;
};

// text into *out. host_optional: "PORT" alone is accepted; allow_port_0: port 0 (any
// free port, for a listener) is. false: err holds the reason, such as "missing host
// before ':'" or "bad port \"x\" (expected 1 to 65535)".
bool host_port_split(const char* text, bool host_optional, bool allow_port_0, HostPort* out,
                     char* err, size_t err_cap);
