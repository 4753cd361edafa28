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
void none_destroy(Endpoint* ep) {
    delete static_cast<NoneState*>(ep->state);
    delete ep;
}

// No line settings, modem lines all off, no descriptor, no timed bytes.
const EndpointOps NONE_OPS = {
    .read = none_read,
    .write = none_write,
    .destroy = none_destroy,
};

}  // namespace

Endpoint* endpoint_none_open(int com) {
    return endpoint_make(&NONE_OPS, new NoneState, com);
}
