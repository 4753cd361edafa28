// The machine's lifecycle and its thread: start and stop, the loop that serves the lines
// and delivers interrupts, the wait between rounds, the main flow's wait that runs those
// rounds itself, and the statistics.
//
// Who runs the rounds: the machine thread, except while the main flow waits for its line
// in wait_for_interrupt_or (live mode between looks). Then the main flow runs them in
// that wait, on the same deadlines, and the machine thread sleeps: a look at the line
// costs one thread's wake-up instead of two. Each round the main flow runs sets a timer
// for its next round (and a little more); if the main flow is not in its wait to run that
// round by then, the timer wakes the machine thread, which takes the rounds back.
#include "machine/machine.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "endpoint/endpoint.h"
#include "machine/bios.h"
#include "machine/bus.h"
#include "machine/catch_up.h"
#include "machine/interrupts.h"
#include "machine/line_pump.h"
#include "serial/hw.h"

namespace {

struct MachineThread {
    std::thread thread;
    int wake_fd = -1;
    int timer_fd = -1;                 // the main flow's hand-back (CLOCK_MONOTONIC, absolute)
    std::atomic<int64_t> timer_at{0};  // what it is set to (0: off)
    bool running = false;
    // Under machine_bus.lock: the main flow runs the rounds (in its wait, or away from it
    // until the timer fires), and whether it is inside that wait now.
    bool main_rounds = false;
    bool main_waiting = false;
};

// How late the timer is set after the main flow's next round: a wake-up of the main flow
// a little late (a busy host) must not wake the machine thread too.
constexpr int64_t HAND_BACK_SLACK_NS = 10'000'000;
// Descriptors a wait beside the machine takes from its caller.
constexpr int WAIT_BESIDE_MAX = 8;

MachineThread machine_thread;

const HardwareLayer machine_layer = {
    bus_port_in,    bus_port_out,           cpu_interrupts_off,     cpu_interrupts_on,
    cpu_vector_get, cpu_vector_set,         cpu_vector_call,        bios_read16,
    bios_read32,    cpu_wait_for_interrupt, cpu_interrupt_event_fd, machine_wait_beside};

// A timed look comes at most once a quantum after the last: what falls due between is
// run by the next look, or by the first access, in virtual time.
int64_t paced(int64_t deadline) {
    if (deadline < 0) return deadline;
    return std::max(deadline, machine_bus.last_round + MACHINE_QUANTUM_NS);
}

// What the round waits for: the wake-up descriptor, each line's, and the deadline (paced),
// from the devices' next event. Bus lock held. Returns the pollfd count.
int round_waits(pollfd* fds, int64_t now, int64_t* deadline) {
    int n = 0;
    int64_t due = catch_up_next_event();
    if (machine_bus.pic.int_output) due = earlier(due, now);  // deliveries left over
    fds[n++] = {machine_thread.wake_fd, POLLIN, 0};
    line_add_waits(fds, &n, now, &due);
    *deadline = paced(due);
    for (const Uart8250& u : machine_bus.uart) {
        if (u.events) *deadline = now;  // settings to pass on at once
    }
    machine_bus.planned_wake = *deadline;
    return n;
}

// One look at the devices and the lines: settings passed on, blocks read, the devices
// run up to now, blocks written; then what to wait for. Returns the pollfd count, or -1
// (the machine thread's call, main_flow false) when the main flow runs the rounds.
int machine_round(pollfd* fds, int64_t* deadline, bool main_flow, bool* delivered = nullptr) {
    bool signal;
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(machine_bus.lock);
        if (!main_flow && machine_thread.main_rounds) return -1;
        bus_set_held_here(true);
        machine_bus.wake_pending = false;  // what other threads did so far is seen here
        int64_t now = endpoint_now_ns();
        machine_bus.last_round = now;
        for (HostLine& l : host_lines) line_pass_settings(&l, now);
        for (HostLine& l : host_lines) line_read(&l, now, fds);
        catch_up(now);
        catch_up_receive_timeouts(now);
        for (HostLine& l : host_lines) line_write(&l, now);
        for (HostLine& l : host_lines) line_sample_modem(&l, now);
        catch_up_deliver();
        n = round_waits(fds, now, deadline);
        signal = machine_bus.unsignalled > 0;
        machine_bus.unsignalled = 0;
        bus_set_held_here(false);
    }
    if (signal) cpu_signal_delivery();  // in the main flow's wait: marked, not written
    if (delivered) *delivered = signal;
    return n;
}

timespec* timeout_until(int64_t deadline, timespec* ts) {
    if (deadline < 0) return nullptr;
    int64_t now = endpoint_now_ns();
    int64_t wait = deadline > now ? deadline - now : 0;
    ts->tv_sec = wait / 1000000000LL;
    ts->tv_nsec = wait % 1000000000LL;
    return ts;
}

void drain(int fd) {
    uint64_t count;
    ssize_t r = read(fd, &count, sizeof count);
    (void)r;
}

// Sleeps until the deadline, a descriptor, or a wake-up from another thread. The
// hand-back timer is watched too (fds has room for it after the round's n): when the
// main flow took the rounds while this thread slept here, its timer is what wakes this
// thread (it is read in wait_parked, where the next look goes).
void wait_for_work(pollfd* fds, int n, int64_t deadline) {
    fds[n] = {machine_thread.timer_fd, POLLIN, 0};
    timespec ts;
    if (ppoll(fds, n + 1, timeout_until(deadline, &ts), nullptr) <= 0) {
        for (int i = 0; i <= n; i++) fds[i].revents = 0;
        return;
    }
    if (fds[0].revents & POLLIN) drain(machine_thread.wake_fd);
}

void set_timer(int64_t at) {  // 0: off
    machine_thread.timer_at = at;
    itimerspec t{};
    t.it_value.tv_sec = at / 1000000000LL;
    t.it_value.tv_nsec = at % 1000000000LL;
    timerfd_settime(machine_thread.timer_fd, at > 0 ? TFD_TIMER_ABSTIME : 0, &t, nullptr);
}

// While the main flow runs the rounds: sleeps until its hand-back timer fires (it did not
// come back to its wait in time, or something it did wants a round now) or the machine
// stops, then takes the rounds back unless the main flow is in its wait again.
void wait_parked(pollfd* fds, int n) {
    pollfd p = {machine_thread.timer_fd, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, nullptr) > 0) drain(machine_thread.timer_fd);
    std::lock_guard<std::mutex> lock(machine_bus.lock);
    if (!machine_thread.main_waiting) machine_thread.main_rounds = false;
    // The main flow's waits laid out their own descriptors: none of these stands.
    for (int i = 0; i < n; i++) fds[i].revents = 0;
    for (HostLine& l : host_lines) l.poll_index = -1;
}

void machine_loop() {
    pthread_setname_np(pthread_self(), "modes-machine");
    pollfd fds[2 + MACHINE_PORTS] = {};  // the round's, and the hand-back timer
    for (HostLine& l : host_lines) l.poll_index = -1;
    while (!cpu_stopping()) {
        int64_t deadline;
        int n = machine_round(fds, &deadline, false);
        if (n < 0) {
            wait_parked(fds, 2 + MACHINE_PORTS);
            continue;
        }
        wait_for_work(fds, n, deadline);
    }
}

void report_losses() {
    for (HostLine& l : host_lines) {
        if (l.overruns) {
            std::fprintf(stderr, "modes-console: COM%d lost %llu characters to receiver overrun\n",
                         l.com, static_cast<unsigned long long>(l.overruns.load()));
        }
        if (l.dropped_sent) {
            std::fprintf(stderr,
                         "modes-console: COM%d dropped %llu characters its line did not take\n",
                         l.com, static_cast<unsigned long long>(l.dropped_sent.load()));
        }
        if (l.far_end_missed) {
            std::fprintf(stderr, "modes-console: COM%d sent %llu characters with no far end\n",
                         l.com, static_cast<unsigned long long>(l.far_end_missed));
        }
    }
}

void destroy_endpoint(Endpoint* ep) {
    if (ep) ep->ops->destroy(ep);
}

bool start(const MachineConfig& config, Endpoint* const (&eps)[MACHINE_PORTS], bool from_open) {
    if (machine_thread.running) {
        std::fprintf(stderr, "modes-console: the machine is already running\n");
        for (Endpoint* ep : eps) destroy_endpoint(ep);
        return false;
    }
    machine_thread.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    machine_thread.timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (machine_thread.wake_fd < 0 || machine_thread.timer_fd < 0 || !cpu_reset()) {
        std::perror("modes-console: eventfd");
        if (machine_thread.wake_fd >= 0) close(machine_thread.wake_fd);
        if (machine_thread.timer_fd >= 0) close(machine_thread.timer_fd);
        machine_thread.wake_fd = machine_thread.timer_fd = -1;
        for (Endpoint* ep : eps) destroy_endpoint(ep);
        return false;
    }
    int64_t now = endpoint_now_ns();
    bus_reset(now);
    for (int i = 0; i < MACHINE_PORTS; i++) {
        line_reset(i, eps[i], from_open, now);
        uint8_t lines = eps[i] ? endpoint_modem_lines(eps[i]) : 0;
        bus_reset_uart(i, config.uart[i], line_transmitted, lines);
        // The line starts as the BIOS left the port: 9600 8N1, DTR and RTS raised.
        machine_bus.uart[i].events = UART_EV_LINE | UART_EV_MODEM;
    }
    hw_install(&machine_layer);
    machine_thread.main_rounds = machine_thread.main_waiting = false;
    machine_thread.running = true;
    machine_thread.thread = std::thread(machine_loop);
    return true;
}

}  // namespace

bool machine_start(const MachineConfig& config) {
    Endpoint* eps[MACHINE_PORTS] = {};
    const TrafficSimConfig sky{config.demo_lat, config.demo_lon, config.demo_seed};
    for (int i = 0; i < MACHINE_PORTS; i++) {
        char err[256] = "";
        const char* ep_name = config.endpoint[i] ? config.endpoint[i] : "none";
        eps[i] = endpoint_open(ep_name, i + 1, sky, err, sizeof err);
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
    Endpoint* eps[MACHINE_PORTS] = {com1, com2};
    return start(config, eps, false);
}

void machine_stop() {
    if (!machine_thread.running) return;
    cpu_stop();
    machine_thread_poke();
    set_timer(1);  // at once, if it sleeps while the main flow runs the rounds
    machine_thread.thread.join();
    hw_install(nullptr);
    int64_t now = endpoint_now_ns();
    for (HostLine& l : host_lines) {
        line_write(&l, now, true);  // what the UART finished sending still reaches the line
        l.dropped_sent += l.to_line.count;
        l.to_line.clear();
        if (l.from_open) l.far_end_missed = endpoint_dropped(l.ep);
        destroy_endpoint(l.ep);
        l.ep = nullptr;
    }
    report_losses();
    cpu_close();
    close(machine_thread.wake_fd);
    close(machine_thread.timer_fd);
    machine_thread.wake_fd = machine_thread.timer_fd = -1;
    machine_thread.running = false;
}

void machine_thread_poke() {
    bool parked;
    {
        std::lock_guard<std::mutex> lock(machine_bus.lock);
        parked = machine_thread.main_rounds && !machine_thread.main_waiting;
    }
    // The main flow away from its wait, and a round wanted before it is back: the
    // machine thread takes the rounds back now. (In its wait, the main flow polls the
    // wake-up descriptor itself.)
    if (parked) {
        set_timer(1);
        return;
    }
    uint64_t one = 1;
    ssize_t r = write(machine_thread.wake_fd, &one, sizeof one);
    (void)r;  // a full eventfd is already a wake-up
}

namespace {

// The caller's interrupt event readable, without asking the kernel: a delivery made on
// this thread (in its round, or at an access of its own) that its wait has not taken.
// Returns 1, or 0 when the event is not among fds.
int event_readable(pollfd* fds, int n) {
    const int event = cpu_interrupt_event_fd();
    int found = 0;
    for (int i = 0; i < n; i++) {
        fds[i].revents = fds[i].fd == event ? POLLIN : 0;
        if (fds[i].fd == event) found = 1;
    }
    return found;
}

}  // namespace

int machine_wait_beside(pollfd* fds, int n, int timeout_ms) {
    cpu_this_thread_checks_the_mark();
    if (cpu_delivery_unseen() && event_readable(fds, n)) return 1;
    if (!machine_thread.running || n > WAIT_BESIDE_MAX || cpu_stopping() ||
        !cpu_can_take_interrupts_here())
        return poll(fds, static_cast<nfds_t>(n), timeout_ms);
    const int64_t until = timeout_ms < 0 ? -1 : endpoint_now_ns() + timeout_ms * 1'000'000LL;
    pollfd all[1 + MACHINE_PORTS + WAIT_BESIDE_MAX];
    int m;
    int64_t deadline;
    {
        // A machine thread that ran the rounds till now finds them taken at its next look.
        std::lock_guard<std::mutex> lock(machine_bus.lock);
        machine_thread.main_rounds = machine_thread.main_waiting = true;
        m = round_waits(all, endpoint_now_ns(), &deadline);
    }
    // The timer a round of ours set stands for the round this wait runs next.
    auto hand_back_at = [](int64_t next) {
        return (next >= 0 ? next : endpoint_now_ns() + MACHINE_QUANTUM_NS) + HAND_BACK_SLACK_NS;
    };
    if (machine_thread.timer_at < hand_back_at(deadline)) set_timer(hand_back_at(deadline));
    int result;
    for (;;) {
        for (int i = 0; i < n; i++) all[m + i] = {fds[i].fd, fds[i].events, 0};
        timespec ts;
        int r = ppoll(all, static_cast<nfds_t>(m + n), timeout_until(earlier(deadline, until), &ts),
                      nullptr);
        if (r < 0) {
            result = -1;
            break;
        }
        int ready = 0;
        for (int i = 0; i < n; i++) {
            fds[i].revents = all[m + i].revents;
            if (fds[i].revents) ready++;
        }
        if (ready > 0 || cpu_stopping()) {
            result = ready;
            break;
        }
        if (until >= 0 && endpoint_now_ns() >= until) {
            result = 0;
            break;
        }
        if (r == 0) {
            for (int i = 0; i < m; i++) all[i].revents = 0;
        } else if (all[0].revents & POLLIN) {
            drain(machine_thread.wake_fd);
        }
        bool delivered = false;
        m = machine_round(all, &deadline, true, &delivered);
        set_timer(hand_back_at(deadline));
        if (delivered && event_readable(fds, n)) {  // not otherwise: marked, not written
            result = 1;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(machine_bus.lock);
    machine_thread.main_waiting = false;
    return result;
}

void machine_set_key_waiting_probe(bool (*probe)()) {
    bios_set_key_waiting_probe(probe);
}

MachinePortStats machine_port_stats(int com) {
    MachinePortStats s{};
    if (com < 1 || com > MACHINE_PORTS) return s;
    const HostLine& l = host_lines[com - 1];
    s.received = l.received;
    s.sent = l.sent;
    s.overruns = l.overruns;
    s.dropped_closed = l.dropped_closed;
    s.dropped_sent = l.dropped_sent;
    s.far_end_missed = l.from_open && l.ep ? endpoint_dropped(l.ep) : l.far_end_missed;
    return s;
}

bool machine_thread_clock(clockid_t* out) {
    return machine_thread.running &&
           pthread_getcpuclockid(machine_thread.thread.native_handle(), out) == 0;
}
