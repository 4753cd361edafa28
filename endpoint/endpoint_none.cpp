// `none`: nothing on the line. Nothing arrives, what is sent goes nowhere (that is what
// was asked for, so it is not counted), and every modem line is off.
#include "endpoint/endpoint_backend.h"

namespace {

struct NoneState {
    EndpointHeader head;
};

size_t none_read(Endpoint*, uint8_t*, size_t, int64_t) {
    return 0;
}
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
void none_destroy(Endpoint* ep) {
    delete static_cast<NoneState*>(ep->state);
    delete ep;
}

const EndpointOps NONE_OPS = {
    none_read,      none_write,   none_set_line,  none_set_modem_control, none_modem_lines,
    none_set_break, none_wait_fd, none_next_time, none_port_active,       none_destroy};

}  // namespace

Endpoint* endpoint_none_open(int com) {
    return endpoint_make(&NONE_OPS, new NoneState, com);
}
