// A host serial device (/dev/ttyUSB0, /dev/ttyS0): opened raw, its speed, data bits,
// parity and stop bits following what the driver programs into the UART, DTR and RTS
// mirrored from modem control, CTS, DSR, RI and DCD read back for modem status, and a
// break on the UART sent as a break. The line ignores carrier (CLOCAL), so a modem line
// dropping never hangs it up; received parity errors are not reported (bytes pass as
// they come).
//
// A device that goes away (a USB adapter pulled out: EIO, ENXIO, or a hung-up tty that
// reads end of file) is reported once and the line goes silent for the rest of the run.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "endpoint/endpoint_backend.h"
#include "serial/uart_regs.h"

namespace {

struct TtyState {
    EndpointHeader head;
    int fd = -1;
    bool gone = false;
    bool active = false;
    bool want_out = false;
    bool has_modem_lines = true;  // false for a tty without them (a pty slave)
    bool has_saved = false;
    termios saved;  // put back at the end
    LineSettings line{0, 0, 0, 0};
    int mcr_bits = -1;  // TIOCM_DTR | TIOCM_RTS last set, -1 before the first
    bool break_on = false;
    char path[256];
};

TtyState* state_of(Endpoint* ep) {
    return static_cast<TtyState*>(ep->state);
}

struct Speed {
    uint32_t baud;
    speed_t code;
};
const Speed SPEEDS[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                        {150, B150},      {200, B200},     {300, B300},     {600, B600},
                        {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                        {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                        {115200, B115200}};

// A divisor that gives no standard rate (115200 / 5 = 23040) runs the device at the
// nearest one, by ratio; never B0, which would hang the line up.
speed_t speed_code(uint32_t baud) {
    const Speed* best = &SPEEDS[0];
    double best_ratio = 0;
    for (const Speed& s : SPEEDS) {
        double a = s.baud, b = baud == 0 ? 1 : baud;
        double ratio = a > b ? a / b : b / a;
        if (best_ratio == 0 || ratio < best_ratio) {
            best = &s;
            best_ratio = ratio;
        }
    }
    return best->code;
}

void tty_gone(Endpoint* ep, int error) {
    TtyState* st = state_of(ep);
    if (st->gone) return;
    endpoint_report("COM%d device %s gone (%s), line silent", ep->com, st->path,
                    error == 0 ? "hung up" : strerror(error));
    close(st->fd);
    st->fd = -1;
    st->gone = true;
}

size_t tty_read(Endpoint* ep, uint8_t* buf, size_t cap, int64_t) {
    TtyState* st = state_of(ep);
    if (st->gone) return 0;
    uint8_t scrap[ENDPOINT_DISCARD_CHUNK];
    for (int round = 0; round < ENDPOINT_DISCARD_ROUNDS; ++round) {
        uint8_t* into = st->active ? buf : scrap;
        size_t room = st->active ? cap : sizeof scrap;
        if (room == 0) return 0;
        ssize_t n = read(st->fd, into, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        // Non-blocking with VMIN 1, a live tty never reads 0 bytes: that is a hang-up.
        if (n <= 0) {
            tty_gone(ep, n == 0 ? 0 : errno);
            return 0;
        }
        if (st->active) return size_t(n);
    }
    return 0;
}

size_t tty_write(Endpoint* ep, const uint8_t* buf, size_t n) {
    TtyState* st = state_of(ep);
    st->want_out = false;
    if (n == 0) return 0;
    if (!st->gone) {
        ssize_t w = endpoint_write_fd(st->fd, buf, n, &st->want_out);
        if (w >= 0) return size_t(w);
        tty_gone(ep, errno);
    }
    st->head.dropped += n;
    return n;
}

void tty_set_line(Endpoint* ep, const LineSettings& s) {
    TtyState* st = state_of(ep);
    if (st->gone) return;
    if (s.baud == st->line.baud && s.data_bits == st->line.data_bits &&
        s.parity == st->line.parity && s.stop_bits == st->line.stop_bits) {
        return;
    }
    termios t;
    if (tcgetattr(st->fd, &t) != 0) return;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (s.data_bits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    switch (s.parity) {
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'E':
            t.c_cflag |= PARENB;
            break;
        // Stick parity: CMSPAR with PARODD keeps the bit at 1 (mark), without it at 0.
        case 'M':
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 'S':
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
    cfsetispeed(&t, speed_code(s.baud));
    cfsetospeed(&t, speed_code(s.baud));
    // TCSANOW: waiting for the output to drain would hold the machine thread.
    if (tcsetattr(st->fd, TCSANOW, &t) == 0) st->line = s;
}

void tty_set_modem_control(Endpoint* ep, bool dtr, bool rts) {
    TtyState* st = state_of(ep);
    int bits = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    if (st->gone || bits == st->mcr_bits) return;
    int on = bits, off = (TIOCM_DTR | TIOCM_RTS) & ~bits;
    // A tty without modem lines refuses both; there is nothing to mirror then.
    if (on != 0) ioctl(st->fd, TIOCMBIS, &on);
    if (off != 0) ioctl(st->fd, TIOCMBIC, &off);
    st->mcr_bits = bits;
}

uint8_t tty_modem_lines(Endpoint* ep) {
    TtyState* st = state_of(ep);
    if (st->gone) return 0;
    int bits = 0;
    if (!st->has_modem_lines || ioctl(st->fd, TIOCMGET, &bits) != 0) {
        st->has_modem_lines = false;
        return MSR_CTS | MSR_DSR | MSR_DCD;
    }
    return ((bits & TIOCM_CTS) ? MSR_CTS : 0) | ((bits & TIOCM_DSR) ? MSR_DSR : 0) |
           ((bits & TIOCM_RI) ? MSR_RI : 0) | ((bits & TIOCM_CD) ? MSR_DCD : 0);
}

void tty_set_break(Endpoint* ep, bool on) {
    TtyState* st = state_of(ep);
    if (st->gone || on == st->break_on) return;
    ioctl(st->fd, on ? TIOCSBRK : TIOCCBRK);
    st->break_on = on;
}

int tty_wait_fd(Endpoint* ep, short* events) {
    TtyState* st = state_of(ep);
    if (st->gone) {
        *events = 0;
        return -1;
    }
    *events = POLLIN | (st->want_out ? POLLOUT : 0);
    return st->fd;
}

void tty_port_active(Endpoint* ep, bool active) {
    state_of(ep)->active = active;
}

void tty_destroy(Endpoint* ep) {
    TtyState* st = state_of(ep);
    if (st->fd >= 0) {
        if (st->break_on) ioctl(st->fd, TIOCCBRK);
        if (st->has_saved) tcsetattr(st->fd, TCSANOW, &st->saved);
        close(st->fd);
    }
    delete st;
    delete ep;
}

// No next_time: a change of the modem lines wakes no descriptor, and the machine samples
// them itself while the port is open, so nothing here is timed.
const EndpointOps TTY_OPS = {
    .read = tty_read,
    .write = tty_write,
    .set_line = tty_set_line,
    .set_modem_control = tty_set_modem_control,
    .modem_lines = tty_modem_lines,
    .set_break = tty_set_break,
    .wait_fd = tty_wait_fd,
    .port_active = tty_port_active,
    .destroy = tty_destroy,
    .sample_modem_lines = true,
};

}  // namespace

Endpoint* endpoint_tty_open(const char* path, int com, char* err, size_t err_cap) {
    if (strlen(path) >= sizeof(TtyState::path)) {
        return endpoint_fail(err, err_cap, "%.40s...: path too long", path);
    }
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return endpoint_fail(err, err_cap, "%s: %s", path, strerror(errno));
    termios t;
    if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
        close(fd);
        return endpoint_fail(err, err_cap, "%s: not a serial device", path);
    }
    TtyState* st = new TtyState;
    st->fd = fd;
    st->saved = t;
    st->has_saved = true;
    snprintf(st->path, sizeof st->path, "%s", path);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        int error = errno;
        close(fd);
        delete st;
        return endpoint_fail(err, err_cap, "%s: cannot set raw mode: %s", path, strerror(error));
    }
    Endpoint* ep = endpoint_make(&TTY_OPS, st, com);
    // Until the driver programs the UART: its power-on divisor 12 (9600 baud), 8N1, and
    // DTR and RTS raised as the BIOS leaves them.
    tty_set_line(ep, LINE_POWER_ON);
    tty_set_modem_control(ep, true, true);
    return ep;
}
