#include "machine/line_pump.h"

#include "endpoint/endpoint.h"
#include "serial/uart_regs.h"

HostLine host_lines[MACHINE_PORTS];

namespace {

constexpr int64_t MS = 1000000;
constexpr int64_t MODEM_POLL_NS = 50 * MS;
// A descriptor that polls ready but yields nothing is left alone this long, so a
// misbehaving line cannot make the machine spin.
constexpr int64_t QUIET_NS = 5 * MS;
constexpr int64_t WRITE_RETRY_NS = 10 * MS;

int index_of(const HostLine* l) {
    return static_cast<int>(l - host_lines);
}

}  // namespace

void line_reset(int i, Endpoint* ep, bool from_open) {
    HostLine& l = host_lines[i];
    l.com = i + 1;
    l.ep = ep;
    l.from_open = from_open && ep;
    l.far_end_missed = 0;
    l.from_line.clear();
    l.to_line.clear();
    l.active = l.connected = false;
    l.next_modem_poll = l.quiet_until = l.retry_write_at = 0;
    l.poll_index = -1;
    l.received = l.sent = l.overruns = l.dropped_closed = l.dropped_sent = 0;
}

void line_transmitted(void* opaque, uint8_t byte) {
    HostLine& l = host_lines[bus_port_index(opaque)];
    if (l.to_line.room() == 0) {
        l.dropped_sent++;
        return;
    }
    l.to_line.push(byte);
}

void line_poll_modem(HostLine* l, int64_t now) {
    uint8_t lines = endpoint_modem_lines(l->ep);
    l->next_modem_poll = now + MODEM_POLL_NS;
    std::lock_guard<std::mutex> lock(machine_bus.lock);
    uart_set_modem_lines(&machine_bus.uart[index_of(l)], lines);
}

// Passes what the driver programmed on to the endpoint.
void line_pass_settings(HostLine* l, int64_t now) {
    uint8_t events;
    uint8_t mcr;
    uint8_t lcr;
    LineSettings settings;
    {
        std::lock_guard<std::mutex> lock(machine_bus.lock);
        Uart8250& u = machine_bus.uart[index_of(l)];
        events = u.events;
        u.events = 0;
        mcr = u.mcr;
        lcr = u.lcr;
        settings = uart_line_settings(&u);
    }
    l->connected = (mcr & MCR_OUT2) && !(mcr & MCR_LOOP);
    if (!l->connected && l->from_line.count > 0) {
        l->dropped_closed += l->from_line.count;
        l->from_line.clear();
    }
    if (!l->ep || !events) return;
    if (events & UART_EV_LINE) endpoint_set_line(l->ep, settings);
    if (events & UART_EV_MODEM) {
        // In loopback the chip holds its modem control pins inactive.
        bool loop = mcr & MCR_LOOP;
        endpoint_set_modem_control(l->ep, !loop && (mcr & MCR_DTR), !loop && (mcr & MCR_RTS));
    }
    if (events & UART_EV_BREAK) endpoint_set_break(l->ep, lcr & LCR_SBC);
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
            endpoint_port_active(l->ep, l->active);
            if (l->active) line_poll_modem(l, now);
        }
    }
}

void line_read(HostLine* l, int64_t now, const pollfd* fds) {
    if (!l->ep) return;
    bool ready = false;
    if (l->poll_index >= 0) {
        ready = fds[l->poll_index].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR);
    }
    int64_t at = endpoint_next_time(l->ep, now);
    if (!ready && !(at >= 0 && at <= now)) return;
    uint8_t buf[512];
    size_t n;
    if (l->connected) {
        size_t cap = l->from_line.room() < sizeof buf ? l->from_line.room() : sizeof buf;
        if (cap == 0) return;
        n = l->ep->ops->read(l->ep, buf, cap, now);
        for (size_t i = 0; i < n; i++) l->from_line.push(buf[i]);
    } else {
        // A closed port's line goes nowhere, as on the PC.
        n = l->ep->ops->read(l->ep, buf, sizeof buf, now);
        l->dropped_closed += n;
    }
    if (n == 0 && ready) l->quiet_until = now + QUIET_NS;
}

void line_write(HostLine* l, int64_t now) {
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

void line_feed_uarts(int64_t now) {
    std::lock_guard<std::mutex> lock(machine_bus.lock);
    for (int i = 0; i < MACHINE_PORTS; i++) {
        HostLine& l = host_lines[i];
        Uart8250& u = machine_bus.uart[i];
        uart_advance(&u, now);
        if (l.connected && l.from_line.count > 0 && now >= uart_rx_ready_at(&u)) {
            uart_receive(&u, l.from_line.pop(), now);
            l.received++;
        }
        l.overruns = u.overruns;
    }
}

void line_add_waits(pollfd* fds, int* n, int64_t now, int64_t* deadline) {
    {
        std::lock_guard<std::mutex> lock(machine_bus.lock);
        for (int i = 0; i < MACHINE_PORTS; i++) {
            const Uart8250& u = machine_bus.uart[i];
            *deadline = earlier(*deadline, uart_next_event(&u));
            if (u.events) *deadline = now;
            if (host_lines[i].connected && host_lines[i].from_line.count > 0) {
                *deadline = earlier(*deadline, uart_rx_ready_at(&u));
            }
        }
    }
    for (HostLine& l : host_lines) {
        l.poll_index = -1;
        if (!l.ep) continue;
        bool can_take = !l.connected || l.from_line.room() > 0;
        if (can_take) *deadline = earlier(*deadline, endpoint_next_time(l.ep, now));
        if (l.active) *deadline = earlier(*deadline, l.next_modem_poll);
        if (l.to_line.count > 0) *deadline = earlier(*deadline, l.retry_write_at);
        short events = 0;
        int fd = endpoint_wait_fd(l.ep, &events);
        if (!can_take) {
            // With the queue full a hung-up descriptor would wake the thread at once for
            // ever; the character times drain the queue and retry_write_at covers writes.
            events = 0;
        } else if (now < l.quiet_until) {
            events &= static_cast<short>(~(POLLIN | POLLPRI));
            *deadline = earlier(*deadline, l.quiet_until);
        }
        if (fd >= 0 && events) {
            l.poll_index = *n;
            fds[(*n)++] = {fd, events, 0};
        }
    }
}
