// Temporary: stand-ins until the endpoints land. Only "none" is built.
#include <cstdio>
#include <cstring>

#include "platform/endpoint.h"

namespace {

size_t none_read(Endpoint*, uint8_t*, size_t, int64_t) {
    return 0;
}
// Reports all n bytes as taken though they are dropped, so nothing is left over to send again.
size_t none_write(Endpoint*, const uint8_t*, size_t n) {
    return n;
}
void none_set_line(Endpoint*, const LineSettings&) {}
void none_set_modem_control(Endpoint*, bool, bool) {}
uint8_t none_modem_lines(Endpoint*) {
    return 0;
}
void none_set_break(Endpoint*, bool) {}
int none_wait_fd(Endpoint*, short* events) {
    *events = 0;
    return -1;
}
int64_t none_next_time(Endpoint*, int64_t) {
    return -1;
}
void none_port_active(Endpoint*, bool) {}
// Pairs with the new in endpoint_open; ep is dangling afterwards.
void none_destroy(Endpoint* ep) {
    delete ep;
}

// The initialisers are positional: their order must follow the members of EndpointOps.
const EndpointOps none_ops = {
    none_read,      none_write,   none_set_line,  none_set_modem_control, none_modem_lines,
    none_set_break, none_wait_fd, none_next_time, none_port_active,       none_destroy};

}  // namespace

Endpoint* endpoint_open(const char* spec, int com, const MachineConfig&, char* err,
                        size_t err_cap) {
    // A null spec fails like an unknown one, with the reason in err. The Endpoint returned here
    // lives until none_destroy is called on it.
    if (spec && std::strcmp(spec, "none") == 0) return new Endpoint{&none_ops, nullptr, com};
    std::snprintf(err, err_cap, "endpoint support not built");
    return nullptr;
}
