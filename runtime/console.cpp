#include "runtime/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/text_file.h"

namespace {

// Bytes read from standard input and not yet taken by either layer: the keystrokes that
// getch and kbhit see, and the start of the next line for the formatted reads. It is
// refilled only when empty, so one buffer is enough.
uint8_t pending[4096];
size_t pending_head = 0;
size_t pending_len = 0;
// The bytes in pending arrived with the terminal in key mode (not echoed by the tty).
bool pending_unechoed = false;

// The line the formatted reads parse from, NUL-terminated. A line longer than this is
// taken in pieces, which the character-by-character parsing joins up again.
constexpr size_t LINE_CAP = PATH_MAX + 256;
char line[LINE_CAP + 1];
size_t line_pos = 0;
size_t line_len = 0;

bool input_ended = false;
// Standard input, or the descriptor given to console_reset_for_input.
int input_fd = STDIN_FILENO;
bool delays_skipped = false;
bool in_terminal = false;
bool out_terminal = false;
bool initialised = false;

// The terminal as found, and the two modes the console switches between: line mode
// (canonical, echo: the tty edits the line) for the formatted reads, key mode (one key
// at a time, no echo, signals still on so Ctrl-C works) for getch and kbhit.
termios found_termios;
termios line_termios;
termios key_termios;
std::atomic<bool> terminal_changed{false};
bool key_mode = false;

std::atomic<bool> quit_signalled{false};
// SIGQUIT or SIGPIPE: the signal the program ends with once the main flow is out.
std::atomic<int> ending_signal{0};
std::atomic<bool> unattended{false};
std::atomic<bool> hangup_pending{false};
// kbhit looks at standard input again after this, or after any wait.
constexpr auto KEY_LOOK_INTERVAL = std::chrono::milliseconds(2);
std::chrono::steady_clock::time_point quiet_until;
// Self-pipe: a signal makes its read end readable for good, which wakes every wait.
int signal_pipe[2] = {-1, -1};

void wake_waits() {
    if (signal_pipe[1] >= 0) {
        char b = 1;
        ssize_t ignored = write(signal_pipe[1], &b, 1);
        (void)ignored;
    }
}

// The log's buffer belongs to the main flow and stdio is not async-signal-safe, so the
// handler only restores the terminal and raises the flag: the main flow sees it within
// one block of its work, ends the mode and writes the log out as at end of input.
void on_quit_signal(int sig) {
    if (sig == SIGHUP && unattended.load()) {
        hangup_pending.store(true);
        return;
    }
    int saved_errno = errno;
    if (terminal_changed.load()) tcsetattr(STDIN_FILENO, TCSANOW, &found_termios);
    if (quit_signalled.exchange(true)) {
        // A second signal: the clean way out is stuck somewhere, so stop now.
        signal(sig, SIG_DFL);
        raise(sig);
    }
    if (sig == SIGQUIT) ending_signal.store(sig);
    wake_waits();
    errno = saved_errno;
}

// A pipe or socket whose reader has gone reports an error condition to poll.
bool stdout_reader_gone() {
    pollfd fd = {STDOUT_FILENO, POLLOUT, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLERR | POLLHUP)) != 0;
}

void set_terminal(const termios& t, bool keys) {
    if (!in_terminal || quit_signalled.load()) return;
    terminal_changed.store(true);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    key_mode = keys;
}

void enter_key_mode() {
    if (in_terminal && !key_mode) set_terminal(key_termios, true);
}

void enter_line_mode() {
    if (in_terminal && key_mode) set_terminal(line_termios, false);
}

bool pending_empty() {
    return pending_head == pending_len;
}

// Waits up to timeout_ms (-1: for ever) for standard input or a signal.
void wait_input(int timeout_ms) {
    pollfd fds[2] = {{signal_pipe[0], POLLIN, 0}, {input_fd, POLLIN, 0}};
    // Unattended: standard input (often /dev/null, always readable) is not looked at.
    poll(fds, unattended.load() ? 1 : 2, timeout_ms);
    quiet_until = {};
}

// Refills pending from standard input when it is empty. block: wait for bytes, the end
// of input or a signal. Returns true when bytes are waiting in pending.
bool fill_pending(bool block) {
    if (!pending_empty()) return true;
    if (input_ended || quit_signalled.load()) return false;
    pending_head = pending_len = 0;
    for (;;) {
        pollfd fds[2] = {{input_fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
        int n = poll(fds, 2, block ? -1 : 0);
        if (quit_signalled.load()) return false;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            input_ended = true;
            return false;
        }
        if (n == 0) return false;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        ssize_t got = read(input_fd, pending, sizeof pending);
        if (got > 0) {
            pending_len = static_cast<size_t>(got);
            pending_unechoed = key_mode;
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (!block) return false;
            continue;
        }
        input_ended = true;
        return false;
    }
}

// Takes the next line, through its line feed (or as much as fits), into the line
// buffer. Keys typed ahead in key mode come first, as the DOS keyboard buffer gave
// them to the next entry; on a terminal they are echoed here, since the tty did not.
bool fetch_line() {
    line_pos = line_len = 0;
    line[0] = '\0';
    for (;;) {
        if (pending_empty()) {
            enter_line_mode();
            console_flush();
            if (!fill_pending(true)) {
                line[line_len] = '\0';
                return line_len > 0;
            }
        }
        bool echo = in_terminal && out_terminal && pending_unechoed;
        while (!pending_empty() && line_len < LINE_CAP) {
            char c = static_cast<char>(pending[pending_head++]);
            line[line_len++] = c;
            if (echo) console_echo(static_cast<unsigned char>(c));
            if (c == '\n') {
                line[line_len] = '\0';
                return true;
            }
        }
        if (line_len == LINE_CAP) {
            line[line_len] = '\0';
            return true;
        }
    }
}

// The formatted layer reads its line character by character, as scanf reads its stream.
int line_peek() {
    if (quit_signalled.load()) return -1;
    if (line_pos == line_len && !fetch_line()) return -1;
    return static_cast<unsigned char>(line[line_pos]);
}

void line_take() {
    ++line_pos;
}

int skip_blanks() {
    int c;
    while ((c = line_peek()) >= 0 && std::isspace(c)) line_take();
    return c;
}

void discard_rest_of_line() {
    int c;
    while ((c = line_peek()) >= 0) {
        line_take();
        if (c == '\n') return;
    }
}

}  // namespace

void console_open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as the lower ones are open by now.
        int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

void console_init() {
    if (initialised) return;
    initialised = true;
    // Only the main flow writes standard output, so its stream lock is left out; and it
    // goes through a large buffer that every wait flushes, so a reader sees each report
    // whole and at once.
    __fsetlocking(stdout, FSETLOCKING_BYCALLER);
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    out_terminal = isatty(STDOUT_FILENO);
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &found_termios) == 0) {
        in_terminal = true;
        line_termios = found_termios;
        line_termios.c_lflag |= ICANON | ECHO;
        key_termios = found_termios;
        key_termios.c_lflag &= ~(ICANON | ECHO);
        key_termios.c_lflag |= ISIG;
        key_termios.c_cc[VMIN] = 1;
        key_termios.c_cc[VTIME] = 0;
        if ((found_termios.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO))
            set_terminal(line_termios, false);
    }
    if (pipe(signal_pipe) == 0) {
        for (int fd : signal_pipe) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    } else {
        signal_pipe[0] = signal_pipe[1] = -1;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART spares the other threads' system calls; the console's own waits are
    // woken through the self-pipe instead of EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
    // A reader that has gone shows as EPIPE on standard output (console_flush), and a
    // file size limit as EFBIG on File.log, counted like a full disk.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    std::atexit(console_restore);
}

void console_end_as_signalled() {
    int sig = ending_signal.load();
    if (sig == 0) return;
    console_restore();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void console_reset_for_input(int fd, bool skip_delays) {
    enter_line_mode();
    quiet_until = {};
    input_fd = fd;
    delays_skipped = skip_delays;
    in_terminal = false;
    key_mode = false;
    pending_head = pending_len = 0;
    pending_unechoed = false;
    line_pos = line_len = 0;
    line[0] = '\0';
    input_ended = false;
}

void console_restore() {
    std::fflush(stdout);
    if (in_terminal && terminal_changed.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &found_termios);
        key_mode = false;
    }
}

int console_read_int(int* value) {
    console_flush();
    int c = skip_blanks();
    if (c < 0) return -1;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        line_take();
        c = line_peek();
    }
    if (c < 0 || !std::isdigit(c)) {
        discard_rest_of_line();
        return 0;
    }
    long long n = 0;
    while ((c = line_peek()) >= 0 && std::isdigit(c)) {
        if (n <= static_cast<long long>(INT_MAX) + 1) n = n * 10 + (c - '0');
        line_take();
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    *value = static_cast<int>(n);
    return 1;
}

int console_read_word(char* buf, size_t cap) {
    console_flush();
    int c = skip_blanks();
    if (c < 0) return -1;
    size_t n = 0;
    bool cut = false;
    while ((c = line_peek()) >= 0 && !std::isspace(c)) {
        if (n + 1 < cap)
            buf[n++] = static_cast<char>(c);
        else
            cut = true;
        line_take();
    }
    if (cap > 0) buf[n] = '\0';
    return cut || cap == 0 ? 0 : 1;
}

int console_read_float(float* value) {
    console_flush();
    int c = skip_blanks();
    if (c < 0) return -1;
    const char* start = line + line_pos;
    char* end = nullptr;
    float f = std::strtof(start, &end);
    if (end == start) return 0;
    line_pos += static_cast<size_t>(end - start);
    *value = f;
    return 1;
}

int kbhit() {
    if (quit_signalled.load()) return 1;
    if (unattended.load()) return 0;
    if (!pending_empty() || input_ended) return 1;
    // A look that found no key stands for a moment: live mode asks between every two
    // frames, a thousand times a second, and a key is no later for it.
    auto now = std::chrono::steady_clock::now();
    if (now < quiet_until) return 0;
    enter_key_mode();
    fill_pending(false);
    bool key = !pending_empty() || input_ended || quit_signalled.load();
    if (!key) quiet_until = now + KEY_LOOK_INTERVAL;
    return key ? 1 : 0;
}

void console_look_again() {
    quiet_until = {};
}

int getch() {
    console_flush();
    if (quit_signalled.load()) return 0;
    if (pending_empty()) {
        enter_key_mode();
        if (!fill_pending(true)) return 0;
    }
    return pending[pending_head++];
}

int console_wait_key(unsigned ms) {
    if (kbhit()) return 1;
    console_flush();
    wait_input(static_cast<int>(ms > INT_MAX ? INT_MAX : ms));
    return kbhit();
}

bool console_wait_key_or(int fd, int timeout_ms) {
    console_flush();
    // A key already taken into pending is waiting: standard input is not watched then,
    // or the next key would end every wait at once. Unattended, it is never read.
    bool watch_input =
        !unattended.load() && pending_empty() && !input_ended && !quit_signalled.load();
    if (watch_input) enter_key_mode();
    pollfd fds[3] = {
        {fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}, {watch_input ? input_fd : -1, POLLIN, 0}};
    int n = poll(fds, 3, timeout_ms);
    quiet_until = {};
    return n > 0 && fd >= 0 && (fds[0].revents & POLLIN);
}

void delay(unsigned ms) {
    console_flush();
    if (delays_skipped) return;
    // Keys typed while the program pauses wait in the keyboard buffer unechoed, as on
    // DOS; in line mode the tty would echo them now and the next entry again.
    if (!unattended.load()) enter_key_mode();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!quit_signalled.load()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return;
        pollfd fd = {signal_pipe[0], POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
    }
}

bool console_quit_requested() {
    return quit_signalled.load() || (input_ended && pending_empty());
}

bool console_interrupted() {
    return quit_signalled.load();
}

bool console_is_terminal() {
    return in_terminal;
}

bool console_output_is_terminal() {
    return out_terminal;
}

void console_set_unattended() {
    unattended.store(true);
}

bool console_take_hangup() {
    return hangup_pending.exchange(false);
}

void console_echo(unsigned char c) {
    bool shown = (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
    std::putchar(out_terminal && !shown ? '.' : c);
}

void console_flush() {
    int failed = std::fflush(stdout) != 0 ? errno : 0;
    // A write stdio made on its own (a full buffer) leaves only the error flag.
    if (failed == 0 && std::ferror(stdout)) failed = stdout_reader_gone() ? EPIPE : EIO;
    if (failed != 0) {
        std::clearerr(stdout);
        console_output_failed(failed);
    }
    text_flush_all();
}

void console_output_failed(int error) {
    if (error != EPIPE || ending_signal.load() != 0) return;
    // As command-line tools do: silently, once the clean way out is done.
    ending_signal.store(SIGPIPE);
    quit_signalled.store(true);
    wake_waits();
}
