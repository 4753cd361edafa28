#include "machine/machine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "endpoint/endpoint.h"
#include "machine/bios.h"
#include "machine/pic8259.h"
#include "machine/uart8250.h"
#include "serial/hw.h"
#include "serial/uart_regs.h"

namespace {

constexpr int PORTS = 2;
constexpr uint16_t PORT_BASE[PORTS] = {0x3F8, 0x2F8};
constexpr int PORT_IRQ[PORTS] = {4, 3};
constexpr uint16_t BIOS_COM_TABLE[4] = {0x3F8, 0x2F8, 0, 0};

constexpr int64_t MS = 1000000;
constexpr int64_t MODEM_POLL_NS = 50 * MS;
// A descriptor that polls ready but yields nothing is left alone this long, so a
// misbehaving line cannot make the machine spin.
constexpr int64_t QUIET_NS = 5 * MS;
constexpr int64_t WRITE_RETRY_NS = 10 * MS;
constexpr auto WFI_BOUND = std::chrono::milliseconds(55);  // one BIOS tick
constexpr int DELIVERIES_PER_ROUND = 64;
constexpr size_t HOST_QUEUE_SIZE = 4096;

// Bytes between a UART and its endpoint, touched by the machine thread alone.
struct ByteQueue {
    uint8_t buf[HOST_QUEUE_SIZE];
    size_t first;
    size_t count;

    size_t room() const { return HOST_QUEUE_SIZE - count; }
    void push(uint8_t b) {
        buf[(first + count) % HOST_QUEUE_SIZE] = b;
        count++;
    }
    uint8_t pop() {
        uint8_t b = buf[first];
        first = (first + 1) % HOST_QUEUE_SIZE;
        count--;
        return b;
    }
    // The oldest bytes that lie in one piece.
    size_t contiguous() const {
        return first + count > HOST_QUEUE_SIZE ? HOST_QUEUE_SIZE - first : count;
    }
    void drop(size_t n) {
        first = (first + n) % HOST_QUEUE_SIZE;
        count -= n;
    }
};

struct Port {
    int com;
    int irq;
    uint16_t base;
    Uart8250 uart;  // bus lock

    // Machine thread only, but ep and from_spec are set and cleared by start and stop.
    Endpoint* ep;
    bool from_spec;       // opened by endpoint_open, so endpoint_dropped applies
    ByteQueue from_line;  // received from the far end, waiting to enter the UART
    ByteQueue to_line;    // sent by the UART, waiting for the endpoint to take them
    bool active;          // OUT2 as last passed to the endpoint
    bool connected;       // active and not looped back: the line reaches the receiver
    int64_t next_modem_poll;
    int64_t quiet_until;
    int64_t retry_write_at;
    int poll_index;  // in the pollfd array of this round, or -1

    std::atomic<uint64_t> received;
    std::atomic<uint64_t> sent;
    std::atomic<uint64_t> overruns;
    std::atomic<uint64_t> dropped_closed;
    std::atomic<uint64_t> dropped_sent;
    uint64_t far_end_missed;  // endpoint_dropped, kept when the endpoint goes
};

struct Machine {
    std::mutex bus;  // lock order: flag_mutex, then bus
    PicPair pic;
    Port port[PORTS];

    // The processor's interrupt flag, a binary semaphore with the context that cleared
    // it, so that a handler's own sti and the return from interrupt can be told from
    // the main flow's cli.
    std::mutex flag_mutex;
    std::condition_variable flag_cv;
    bool flag_on = true;
    std::thread::id flag_owner;
    uint64_t deliveries = 0;
    uint64_t deliveries_waited = 0;  // deliveries when wait_for_interrupt last returned
    std::condition_variable delivered_cv;

    std::atomic<IsrHandler> vectors[256];

    std::thread thread;
    std::atomic<bool> stopping{false};
    bool wake_pending = false;  // bus lock: a wake-up is on its way since the last look
    int wake_fd = -1;
    bool running = false;
};

Machine m;
thread_local bool machine_thread_here = false;

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// What the BIOS leaves on the hardware IRQ vectors. It sends no end of interrupt: a
// driver that chains to it sends its own, and a second would end another IRQ's service.
void default_irq_handler() {}

void wake_machine() {
    uint64_t one = 1;
    ssize_t r = write(m.wake_fd, &one, sizeof one);
    (void)r;  // a full eventfd is already a wake-up
}

void uart_transmit(void* opaque, uint8_t byte) {
    Port* p = static_cast<Port*>(opaque);
    if (p->to_line.room() == 0) {
        p->dropped_sent++;
        return;
    }
    p->to_line.push(byte);
}

void uart_irq(void* opaque, bool level) {
    pic_set_irq(&m.pic, static_cast<Port*>(opaque)->irq, level);
}

Port* port_at(uint16_t address) {
    for (Port& p : m.port) {
        if ((address & 0xFFF8) == p.base) return &p;
    }
    return nullptr;
}

bool is_pic(uint16_t address) {
    uint16_t even = address & 0xFFFE;
    return even == PIC_MASTER_CMD || even == PIC_SLAVE_CMD;
}

uint8_t machine_port_in(uint16_t address) {
    int64_t now = now_ns();
    std::lock_guard<std::mutex> lock(m.bus);
    if (is_pic(address)) return pic_read(&m.pic, address);
    if (Port* p = port_at(address)) return uart_read(&p->uart, address - p->base, now);
    return 0xFF;  // nothing decodes the address: the bus floats
}

void machine_port_out(uint16_t address, uint8_t value) {
    int64_t now = now_ns();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m.bus);
        if (is_pic(address)) {
            pic_write(&m.pic, address, value);
        } else if (Port* p = port_at(address)) {
            uart_write(&p->uart, address - p->base, value, now);
        } else {
            return;
        }
        // A handler's writes are seen when the machine thread looks again after it;
        // from the main flow one wake-up covers every write until the machine looks.
        if (!machine_thread_here && !m.wake_pending) wake = m.wake_pending = true;
    }
    if (wake) wake_machine();
}

void machine_interrupts_off() {
    std::unique_lock<std::mutex> lock(m.flag_mutex);
    std::thread::id me = std::this_thread::get_id();
    if (!m.flag_on && m.flag_owner == me) return;  // cli with the flag already clear
    m.flag_cv.wait(lock, [] { return m.flag_on; });
    m.flag_on = false;
    m.flag_owner = me;
}

void machine_interrupts_on() {
    std::lock_guard<std::mutex> lock(m.flag_mutex);
    if (m.flag_on || m.flag_owner != std::this_thread::get_id()) return;
    m.flag_on = true;
    m.flag_owner = std::thread::id();
    m.flag_cv.notify_all();
}

IsrHandler machine_vector_get(uint8_t n) {
    return m.vectors[n].load();
}
void machine_vector_set(uint8_t n, IsrHandler handler) {
    m.vectors[n].store(handler);
}
void machine_vector_call(IsrHandler handler) {
    if (handler) handler();
}

// Like HLT after STI, a delivery that came since the last wait ends this one at once:
// the caller tested its condition before calling, and that delivery may have changed it.
void machine_wait_for_interrupt() {
    std::unique_lock<std::mutex> lock(m.flag_mutex);
    uint64_t seen = m.deliveries_waited;
    m.delivered_cv.wait_for(lock, WFI_BOUND,
                            [seen] { return m.deliveries != seen || m.stopping.load(); });
    m.deliveries_waited = m.deliveries;
}

const HardwareLayer machine_layer = {
    machine_port_in,    machine_port_out,          machine_interrupts_off, machine_interrupts_on,
    machine_vector_get, machine_vector_set,        machine_vector_call,    bios_read16,
    bios_read32,        machine_wait_for_interrupt};

// The processor takes an interrupt: waits for the flag, clears it, runs the vector's
// handler without the bus lock, and sets the flag again unless the handler did.
void deliver_interrupts() {
    for (int i = 0; i < DELIVERIES_PER_ROUND; i++) {
        {
            std::lock_guard<std::mutex> lock(m.bus);
            if (!m.pic.int_output) return;
        }
        std::thread::id me = std::this_thread::get_id();
        {
            std::unique_lock<std::mutex> lock(m.flag_mutex);
            m.flag_cv.wait(lock, [] { return m.flag_on || m.stopping.load(); });
            if (m.stopping) return;
            m.flag_on = false;
            m.flag_owner = me;
        }
        int vector;
        {
            std::lock_guard<std::mutex> lock(m.bus);
            vector = pic_acknowledge(&m.pic);
        }
        if (vector >= 0) {
            IsrHandler handler = m.vectors[vector].load();
            if (handler) handler();
        }
        std::lock_guard<std::mutex> lock(m.flag_mutex);
        if (!m.flag_on && m.flag_owner == me) {
            m.flag_on = true;
            m.flag_owner = std::thread::id();
            m.flag_cv.notify_all();
        }
        if (vector >= 0) {
            m.deliveries++;
            m.delivered_cv.notify_all();
        }
    }
}

void poll_modem_lines(Port* p, int64_t now) {
    uint8_t lines = p->ep->ops->modem_lines(p->ep);
    p->next_modem_poll = now + MODEM_POLL_NS;
    std::lock_guard<std::mutex> lock(m.bus);
    uart_set_modem_lines(&p->uart, lines);
}

// Passes what the driver programmed on to the endpoint.
void pass_settings(Port* p, int64_t now) {
    uint8_t events;
    uint8_t mcr;
    uint8_t lcr;
    LineSettings settings;
    {
        std::lock_guard<std::mutex> lock(m.bus);
        events = p->uart.events;
        p->uart.events = 0;
        mcr = p->uart.mcr;
        lcr = p->uart.lcr;
        settings = uart_line_settings(&p->uart);
    }
    p->connected = (mcr & MCR_OUT2) && !(mcr & MCR_LOOP);
    if (!p->connected && p->from_line.count > 0) {
        p->dropped_closed += p->from_line.count;
        p->from_line.first = p->from_line.count = 0;
    }
    if (!p->ep || !events) return;
    const EndpointOps* ops = p->ep->ops;
    if (events & UART_EV_LINE) ops->set_line(p->ep, settings);
    if (events & UART_EV_MODEM) {
        // In loopback the chip holds its modem control pins inactive.
        bool loop = mcr & MCR_LOOP;
        ops->set_modem_control(p->ep, !loop && (mcr & MCR_DTR), !loop && (mcr & MCR_RTS));
    }
    if (events & UART_EV_BREAK) ops->set_break(p->ep, lcr & LCR_SBC);
    if (events & UART_EV_ACTIVE) {
        const bool active = mcr & MCR_OUT2;
        // Closed and opened again since the last look: the endpoint still sees the
        // closing, so a file plays again from its start as after a slower reopening.
        if (p->active && active && (events & UART_EV_CLOSED)) {
            p->active = false;
            ops->port_active(p->ep, false);
        }
        if (p->active != active) {
            p->active = active;
            ops->port_active(p->ep, p->active);
            if (p->active) poll_modem_lines(p, now);
        }
    }
}

void read_line(Port* p, int64_t now, const pollfd* fds) {
    if (!p->ep) return;
    bool ready = false;
    if (p->poll_index >= 0) {
        ready = fds[p->poll_index].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR);
    }
    int64_t at = p->ep->ops->next_time(p->ep, now);
    if (!ready && !(at >= 0 && at <= now)) return;
    uint8_t buf[512];
    size_t n;
    if (p->connected) {
        size_t cap = p->from_line.room() < sizeof buf ? p->from_line.room() : sizeof buf;
        if (cap == 0) return;
        n = p->ep->ops->read(p->ep, buf, cap, now);
        for (size_t i = 0; i < n; i++) p->from_line.push(buf[i]);
    } else {
        // A closed port's line goes nowhere, as on the PC.
        n = p->ep->ops->read(p->ep, buf, sizeof buf, now);
        p->dropped_closed += n;
    }
    if (n == 0 && ready) p->quiet_until = now + QUIET_NS;
}

void write_line(Port* p, int64_t now) {
    while (p->to_line.count > 0) {
        size_t chunk = p->to_line.contiguous();
        size_t n = chunk;
        if (p->ep) n = p->ep->ops->write(p->ep, p->to_line.buf + p->to_line.first, chunk);
        if (n > chunk) n = chunk;
        p->to_line.drop(n);
        p->sent += n;
        if (n < chunk) {
            p->retry_write_at = now + WRITE_RETRY_NS;
            return;
        }
    }
}

// The clocks of both UARTs, and the next received character of each into its UART.
void run_devices(int64_t now) {
    std::lock_guard<std::mutex> lock(m.bus);
    for (Port& p : m.port) {
        uart_advance(&p.uart, now);
        if (p.connected && p.from_line.count > 0 && now >= uart_rx_ready_at(&p.uart)) {
            uart_receive(&p.uart, p.from_line.pop(), now);
            p.received++;
        }
        p.overruns = p.uart.overruns;
    }
}

int64_t earlier(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

// Sleeps until the earliest of: a UART's next character time, a readable or writable
// descriptor, an endpoint's next time, a wake-up from the main flow.
void wait_for_work(pollfd* fds) {
    int64_t now = now_ns();
    int64_t deadline = -1;
    {
        std::lock_guard<std::mutex> lock(m.bus);
        m.wake_pending = false;  // what the main flow changed so far is seen here
        if (m.pic.int_output) deadline = now;
        for (Port& p : m.port) {
            deadline = earlier(deadline, uart_next_event(&p.uart));
            if (p.uart.events) deadline = now;
            if (p.connected && p.from_line.count > 0) {
                deadline = earlier(deadline, uart_rx_ready_at(&p.uart));
            }
        }
    }
    int n = 0;
    fds[n++] = {m.wake_fd, POLLIN, 0};
    for (Port& p : m.port) {
        p.poll_index = -1;
        if (!p.ep) continue;
        const EndpointOps* ops = p.ep->ops;
        bool can_take = !p.connected || p.from_line.room() > 0;
        if (can_take) deadline = earlier(deadline, ops->next_time(p.ep, now));
        if (p.active) deadline = earlier(deadline, p.next_modem_poll);
        if (p.to_line.count > 0) deadline = earlier(deadline, p.retry_write_at);
        short events = 0;
        int fd = ops->wait_fd(p.ep, &events);
        if (!can_take) {
            // With the queue full a hung-up descriptor would wake the thread at once for
            // ever; the character times drain the queue and retry_write_at covers writes.
            events = 0;
        } else if (now < p.quiet_until) {
            events &= static_cast<short>(~(POLLIN | POLLPRI));
            deadline = earlier(deadline, p.quiet_until);
        }
        if (fd >= 0 && events) {
            p.poll_index = n;
            fds[n++] = {fd, events, 0};
        }
    }
    timespec ts;
    timespec* timeout = nullptr;
    if (deadline >= 0) {
        int64_t wait = deadline > now ? deadline - now : 0;
        ts.tv_sec = wait / 1000000000LL;
        ts.tv_nsec = wait % 1000000000LL;
        timeout = &ts;
    }
    if (ppoll(fds, n, timeout, nullptr) <= 0) {
        for (int i = 0; i < n; i++) fds[i].revents = 0;
        return;
    }
    if (fds[0].revents & POLLIN) {
        uint64_t count;
        ssize_t r = read(m.wake_fd, &count, sizeof count);
        (void)r;
    }
}

void machine_loop() {
    machine_thread_here = true;
    // Character times at 115200 baud are 87 us; the default 50 us timer slack would
    // bunch them.
    prctl(PR_SET_TIMERSLACK, 10000UL, 0, 0, 0);
    pollfd fds[1 + PORTS] = {};
    for (Port& p : m.port) p.poll_index = -1;
    while (!m.stopping) {
        int64_t now = now_ns();
        for (Port& p : m.port) {
            pass_settings(&p, now);
            if (p.ep && p.active && now >= p.next_modem_poll) poll_modem_lines(&p, now);
            read_line(&p, now, fds);
        }
        run_devices(now);
        for (Port& p : m.port) write_line(&p, now);
        deliver_interrupts();
        wait_for_work(fds);
    }
}

void report_losses() {
    for (Port& p : m.port) {
        if (p.overruns) {
            std::fprintf(stderr, "modes-console: COM%d lost %llu characters to receiver overrun\n",
                         p.com, static_cast<unsigned long long>(p.overruns.load()));
        }
        if (p.dropped_sent) {
            std::fprintf(stderr,
                         "modes-console: COM%d dropped %llu characters its line did not take\n",
                         p.com, static_cast<unsigned long long>(p.dropped_sent.load()));
        }
        if (p.far_end_missed) {
            std::fprintf(stderr, "modes-console: COM%d sent %llu characters with no far end\n",
                         p.com, static_cast<unsigned long long>(p.far_end_missed));
        }
    }
}

void destroy_endpoint(Endpoint* ep) {
    if (ep) ep->ops->destroy(ep);
}

bool start(const MachineConfig& config, Endpoint* const (&eps)[PORTS], bool from_spec) {
    if (m.running) {
        std::fprintf(stderr, "modes-console: the machine is already running\n");
        for (Endpoint* ep : eps) destroy_endpoint(ep);
        return false;
    }
    m.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m.wake_fd < 0) {
        std::perror("modes-console: eventfd");
        for (Endpoint* ep : eps) destroy_endpoint(ep);
        return false;
    }
    pic_reset(&m.pic);
    bios_reset(BIOS_COM_TABLE);
    for (int n = 0; n < 256; n++) m.vectors[n].store(nullptr);
    for (int irq = 0; irq < 8; irq++) {
        m.vectors[PIC_MASTER_VECTOR_BASE + irq].store(default_irq_handler);
        m.vectors[PIC_SLAVE_VECTOR_BASE + irq].store(default_irq_handler);
    }
    m.flag_on = true;
    m.flag_owner = std::thread::id();
    m.deliveries = 0;
    m.deliveries_waited = 0;
    m.stopping = false;
    m.wake_pending = false;
    for (int i = 0; i < PORTS; i++) {
        Port& p = m.port[i];
        p.com = i + 1;
        p.irq = PORT_IRQ[i];
        p.base = PORT_BASE[i];
        p.ep = eps[i];
        p.from_spec = from_spec && eps[i];
        p.far_end_missed = 0;
        p.from_line.first = p.from_line.count = 0;
        p.to_line.first = p.to_line.count = 0;
        p.active = p.connected = false;
        p.next_modem_poll = p.quiet_until = p.retry_write_at = 0;
        p.poll_index = -1;
        p.received = p.sent = p.overruns = p.dropped_closed = p.dropped_sent = 0;
        uint8_t lines = p.ep ? p.ep->ops->modem_lines(p.ep) : 0;
        uart_reset(&p.uart, config.uart[i], UartLine{&p, uart_transmit, uart_irq}, lines);
        // The line starts as the BIOS left the port: 9600 8N1, DTR and RTS raised.
        p.uart.events = UART_EV_LINE | UART_EV_MODEM;
    }
    hw_install(&machine_layer);
    m.running = true;
    m.thread = std::thread(machine_loop);
    return true;
}

}  // namespace

bool machine_start(const MachineConfig& config) {
    Endpoint* eps[PORTS] = {};
    for (int i = 0; i < PORTS; i++) {
        char err[256] = "";
        const char* ep_name = config.endpoint[i] ? config.endpoint[i] : "none";
        eps[i] = endpoint_open(ep_name, i + 1, config, err, sizeof err);
        if (!eps[i]) {
            // The reason names the endpoint itself.
            std::fprintf(stderr, "modes-console: COM%d: %s\n", i + 1, err);
            for (int j = 0; j < i; j++) destroy_endpoint(eps[j]);
            return false;
        }
    }
    return start(config, eps, true);
}

bool machine_start_with(const MachineConfig& config, Endpoint* com1, Endpoint* com2) {
    Endpoint* eps[PORTS] = {com1, com2};
    return start(config, eps, false);
}

void machine_stop() {
    if (!m.running) return;
    {
        std::lock_guard<std::mutex> lock(m.flag_mutex);
        m.stopping = true;
        m.flag_cv.notify_all();
        m.delivered_cv.notify_all();
    }
    wake_machine();
    m.thread.join();
    hw_install(nullptr);
    int64_t now = now_ns();
    for (Port& p : m.port) {
        write_line(&p, now);  // what the UART finished sending still reaches the line
        p.dropped_sent += p.to_line.count;
        p.to_line.first = p.to_line.count = 0;
        if (p.from_spec) p.far_end_missed = endpoint_dropped(p.ep);
        destroy_endpoint(p.ep);
        p.ep = nullptr;
    }
    report_losses();
    close(m.wake_fd);
    m.wake_fd = -1;
    m.running = false;
}

void machine_set_key_waiting_probe(bool (*probe)()) {
    bios_set_key_waiting_probe(probe);
}

MachinePortStats machine_port_stats(int com) {
    MachinePortStats s{};
    if (com < 1 || com > PORTS) return s;
    const Port& p = m.port[com - 1];
    s.received = p.received;
    s.sent = p.sent;
    s.overruns = p.overruns;
    s.dropped_closed = p.dropped_closed;
    s.dropped_sent = p.dropped_sent;
    s.far_end_missed = p.from_spec && p.ep ? endpoint_dropped(p.ep) : p.far_end_missed;
    return s;
}
