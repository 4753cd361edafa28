#include "machine/line_pump.h"

#include <algorithm>

#include "endpoint/endpoint.h"
#include "machine/catch_up.h"
#include "serial/uart_regs.h"

HostLine host_lines[MACHINE_PORTS];

namespace {

constexpr int64_t MS = 1000000;
// Modem lines that change with no descriptor event (a serial device) are sampled this
// often while the port is open; the others after each round that used the endpoint.
constexpr int64_t MODEM_POLL_NS = 50 * MS;
// A descriptor that polls ready but yields nothing is left alone this long, so a
// misbehaving line cannot make the machine spin.
constexpr int64_t QUIET_NS = 5 * MS;
constexpr int64_t WRITE_RETRY_NS = 10 * MS;
// Below this the queue takes a block from the endpoint; above it the line has a good
// part of a second to run before it needs more.
constexpr size_t LOW_WATER = HOST_QUEUE_SIZE / 2;
// Bytes held from before the port's first opening wait until the driver has finished
// opening it (the receive interrupt enabled: its open reads RBR once, which would eat
// a byte come sooner), for at most this long; meanwhile the line looks every ms.
constexpr int64_t HELD_WAIT_NS = 100 * MS;

int index_of(const HostLine* l) {
    return static_cast<int>(l - host_lines);
}

Uart8250& uart_of(const HostLine* l) {
    return machine_bus.uart[index_of(l)];
}

bool can_take(const HostLine& l) {
    return !l.connected || l.from_line.count < LOW_WATER;
}

bool held_for_open(const HostLine& l, int64_t now) {
    return l.connected && l.from_open && endpoint_start_held(l.ep) &&
           !(uart_of(&l).ier & IER_RDI) && now < l.opened_at + HELD_WAIT_NS;
}

// A block read at most once a quantum, so that a far end writing a byte at a time does
// not wake the machine for each.
bool read_paced(const HostLine& l, int64_t now) {
    return now < l.last_read + MACHINE_QUANTUM_NS;
}

}  // namespace

void line_reset(int i, Endpoint* ep, bool from_open, int64_t now) {
    HostLine& l = host_lines[i];
    l.com = i + 1;
    l.ep = ep;
    l.from_open = from_open && ep;
    l.far_end_missed = 0;
    l.from_line.clear();
    l.to_line.clear();
    l.rx_floor = now;
    l.active = l.connected = false;
    l.last_read = now - MACHINE_QUANTUM_NS;
    l.next_modem_poll = l.quiet_until = l.retry_write_at = l.opened_at = l.to_line_since = 0;
    l.poll_index = -1;
    l.read_held = false;
    l.received = l.sent = l.overruns = l.dropped_closed = l.dropped_sent = 0;
}

void line_transmitted(void* opaque, uint8_t byte) {
    HostLine& l = host_lines[bus_port_index(opaque)];
    if (l.to_line.room() == 0) {
        l.dropped_sent++;
        return;
    }
    if (l.to_line.count == 0) l.to_line_since = machine_bus.clock;
    l.to_line.push(byte);
}

int64_t line_next_entry(int i) {
    const HostLine& l = host_lines[i];
    const Uart8250& u = machine_bus.uart[i];
    // OUT2 as the chip holds it now: a port the driver just closed takes nothing more.
    if (!l.connected || l.from_line.count == 0 || !(u.mcr & MCR_OUT2) || (u.mcr & MCR_LOOP)) {
        return -1;
    }
    return std::max({uart_rx_ready_at(&u), l.rx_floor, machine_bus.clock});
}

void line_sample_modem(HostLine* l, int64_t now) {
    if (!l->ep || !l->active) return;
    if (l->ep->ops->sample_modem_lines) {
        if (now < l->next_modem_poll) return;
        l->next_modem_poll = now + MODEM_POLL_NS;
    }
    uart_set_modem_lines(&uart_of(l), endpoint_modem_lines(l->ep));
}

// Passes what the driver programmed on to the endpoint.
void line_pass_settings(HostLine* l, int64_t now) {
    Uart8250& u = uart_of(l);
    uint8_t events = u.events;
    u.events = 0;
    const uint8_t mcr = u.mcr;
    l->connected = (mcr & MCR_OUT2) && !(mcr & MCR_LOOP);
    if (!l->connected && l->from_line.count > 0) {
        l->dropped_closed += l->from_line.count;
        l->from_line.clear();
    }
    if (!l->ep || !events) return;
    if (events & UART_EV_LINE) endpoint_set_line(l->ep, uart_line_settings(&u));
    if (events & UART_EV_MODEM) {
        // In loopback the chip holds its modem control pins inactive.
        bool loop = mcr & MCR_LOOP;
        endpoint_set_modem_control(l->ep, !loop && (mcr & MCR_DTR), !loop && (mcr & MCR_RTS));
    }
    if (events & UART_EV_BREAK) endpoint_set_break(l->ep, u.lcr & LCR_SBC);
    if (events & UART_EV_ACTIVE) {
        const bool active = mcr & MCR_OUT2;
        // Closed and opened again since the last look: the endpoint still sees the
        // closing, so a file plays again from its start as after a slower reopening.
        if (l->active && active && (events & UART_EV_CLOSED)) {
            l->active = false;
            endpoint_port_active(l->ep, false);
        }
        if (l->active != active) {
            l->active = active;
            if (active) l->opened_at = now;
            endpoint_port_active(l->ep, l->active);
            l->next_modem_poll = 0;
            line_sample_modem(l, now);
        }
    }
}

void line_read(HostLine* l, int64_t now, const pollfd* fds) {
    if (!l->ep || held_for_open(*l, now)) return;
    bool ready = false;
    if (l->poll_index >= 0) {
        ready = fds[l->poll_index].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR);
    }
    // The round that ends the quantum reads the block the wait left out, before the
    // devices catch up: its bytes enter the UART over the quantum they came in, not over
    // the next one. A read that finds nothing then is no sign of a hung-up descriptor.
    const bool held_read = !ready && l->read_held && !read_paced(*l, now);
    l->read_held = false;
    int64_t at = endpoint_next_time(l->ep, now);
    if (!ready && !held_read && !(at >= 0 && at <= now)) return;
    // Bytes that waited for the read arrived after the last one, within a quantum. A
    // longer block (a late read, or a far end that wrote faster than the line after a
    // pause) enters from a quantum back at most, the rest at the line's rate after it:
    // no more than a quantum of the line reaches the driver's ring in one catch-up.
    const int64_t since = l->last_read;
    int64_t arrived = std::max(since, now - MACHINE_QUANTUM_NS);
    l->last_read = now;
    uint8_t buf[HOST_QUEUE_SIZE];
    size_t n;
    if (l->connected) {
        size_t cap = l->from_line.room();
        if (cap == 0) return;
        n = l->ep->ops->read(l->ep, buf, cap, now);
        int64_t span = std::min<int64_t>(static_cast<int64_t>(n) * uart_char_time_ns(&uart_of(l)),
                                         MACHINE_QUANTUM_NS);
        if (n > 0 && l->from_line.count == 0)
            l->rx_floor = std::max(since, std::min(arrived, now - span));
        for (size_t i = 0; i < n; i++) l->from_line.push(buf[i]);
    } else {
        // A closed port's line goes nowhere, as on the PC.
        n = l->ep->ops->read(l->ep, buf, sizeof buf, now);
        l->dropped_closed += n;
    }
    if (n == 0 && ready) l->quiet_until = now + QUIET_NS;
    // Nothing had come: the line is idle, and its next bytes are not held for a quantum.
    if (n == 0 && held_read && !ready && !(at >= 0 && at <= now)) l->last_read = since;
}

int64_t line_write_due(const HostLine& l) {
    if (l.to_line.count == 0) return -1;
    int64_t due = l.retry_write_at;
    if (l.to_line.count < LINE_WRITE_BLOCK)
        due = std::max(due, l.to_line_since + LINE_WRITE_WAIT_NS);
    return due;
}

void line_write(HostLine* l, int64_t now, bool whole) {
    if (!whole && line_write_due(*l) > now) return;
    while (l->to_line.count > 0) {
        size_t chunk = l->to_line.contiguous();
        size_t n = chunk;
        if (l->ep) n = l->ep->ops->write(l->ep, l->to_line.buf + l->to_line.first, chunk);
        if (n > chunk) n = chunk;
        l->to_line.drop(n);
        l->sent += n;
        if (n < chunk) {
            l->retry_write_at = now + WRITE_RETRY_NS;
            return;
        }
    }
}

void line_add_waits(pollfd* fds, int* n, int64_t now, int64_t* deadline) {
    for (HostLine& l : host_lines) {
        l.poll_index = -1;
        if (!l.ep) continue;
        const bool held = held_for_open(l, now);
        if (held) *deadline = earlier(*deadline, now + MS);
        const bool take = can_take(l) && !held;
        if (take) *deadline = earlier(*deadline, endpoint_next_time(l.ep, now));
        if (l.active && l.ep->ops->sample_modem_lines) {
            *deadline = earlier(*deadline, l.next_modem_poll);
        }
        *deadline = earlier(*deadline, line_write_due(l));
        short events = 0;
        int fd = endpoint_wait_fd(l.ep, &events);
        if (!take) {
            // With the queue well filled a hung-up descriptor would wake the thread at
            // once for ever; the line drains the queue and retry_write_at covers writes.
            events = 0;
        } else if (now < l.quiet_until) {
            events &= static_cast<short>(~(POLLIN | POLLPRI));
            *deadline = earlier(*deadline, l.quiet_until);
        } else if (read_paced(l, now) && (events & (POLLIN | POLLPRI))) {
            events &= static_cast<short>(~(POLLIN | POLLPRI));
            *deadline = earlier(*deadline, l.last_read + MACHINE_QUANTUM_NS);
            l.read_held = true;
        }
        if (fd >= 0 && events) {
            l.poll_index = *n;
            fds[(*n)++] = {fd, events, 0};
        }
    }
}
