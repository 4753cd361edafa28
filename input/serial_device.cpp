/*
 * Opens a tty and sets it raw by reading its settings, changing the flags that matter and writing
 * them back; a failure on the way closes the descriptor again.
 */
#include "input/serial_device.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int serial_device_open(const char* path, uint32_t rate, std::string* err) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = std::string("cannot open: ") + std::strerror(errno);
        return -1;
    }
    termios2 t{};
    // Doubles as the test for a tty: a plain file opens but fails here.
    if (ioctl(fd, TCGETS2, &t) != 0) {
        *err = std::string("not a serial device: ") + std::strerror(errno);
        close(fd);
        return -1;
    }
    // Left on, these would alter binary data: ICRNL turns 0x0D into 0x0A, and IXON swallows 0x11
    // and 0x13.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Any rate: BOTHER for both directions, the rate itself in c_ispeed and c_ospeed.
    t.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    // One byte is enough to make the device readable, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &t) != 0) {
        *err = "cannot set " + std::to_string(rate) + " baud: " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

uint32_t serial_device_rate(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ispeed;
}
