#include "runtime/console_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>

#include "runtime/console.h"
#include "runtime/console_signals.h"
#include "runtime/console_terminal.h"

namespace {

// The bytes read and not yet taken, from pending_head to pending_len.
uint8_t pending[4096];
size_t pending_head = 0;
size_t pending_len = 0;
bool pending_unechoed = false;

bool input_ended = false;
// Standard input, or the descriptor given to console_reset_for_input.
int input_fd = STDIN_FILENO;
bool delays_skipped = false;

// kbhit looks at standard input again after this, or after any wait.
constexpr auto KEY_LOOK_INTERVAL = std::chrono::milliseconds(2);
std::chrono::steady_clock::time_point quiet_until;

// Waits up to timeout_ms (-1: for ever) for standard input or a signal.
void wait_input(int timeout_ms) {
    pollfd fds[2] = {{signals_wake_fd(), POLLIN, 0}, {input_fd, POLLIN, 0}};
    // Unattended: standard input (often /dev/null, always readable) is not looked at.
    poll(fds, signals_unattended() ? 1 : 2, timeout_ms);
    quiet_until = {};
}

}  // namespace

bool keys_empty() {
    return pending_head == pending_len;
}

bool keys_fill(bool block) {
    if (!keys_empty()) return true;
    if (input_ended || signals_quit()) return false;
    pending_head = pending_len = 0;
    for (;;) {
        pollfd fds[2] = {{input_fd, POLLIN, 0}, {signals_wake_fd(), POLLIN, 0}};
        int n = poll(fds, 2, block ? -1 : 0);
        if (signals_quit()) return false;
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
            pending_unechoed = terminal_in_key_mode();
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

uint8_t keys_take() {
    return pending[pending_head++];
}

bool keys_unechoed() {
    return pending_unechoed;
}

void keys_reset(int fd, bool skip_delays) {
    quiet_until = {};
    input_fd = fd;
    delays_skipped = skip_delays;
    pending_head = pending_len = 0;
    pending_unechoed = false;
    input_ended = false;
}

int kbhit() {
    if (signals_quit()) return 1;
    if (signals_unattended()) return 0;
    if (!keys_empty() || input_ended) return 1;
    // A look that found no key stands for a moment: live mode asks between every two
    // frames, a thousand times a second, and a key is no later for it.
    auto now = std::chrono::steady_clock::now();
    if (now < quiet_until) return 0;
    terminal_enter_key_mode();
    keys_fill(false);
    bool key = !keys_empty() || input_ended || signals_quit();
    if (!key) quiet_until = now + KEY_LOOK_INTERVAL;
    return key ? 1 : 0;
}

void console_look_again() {
    quiet_until = {};
}

int getch() {
    console_flush();
    if (signals_quit()) return 0;
    if (keys_empty()) {
        terminal_enter_key_mode();
        if (!keys_fill(true)) return 0;
    }
    return keys_take();
}

int console_wait_key(unsigned ms) {
    if (kbhit()) return 1;
    console_flush();
    wait_input(static_cast<int>(ms > INT_MAX ? INT_MAX : ms));
    return kbhit();
}

bool console_wait_key_or(int fd, int timeout_ms, int (*wait)(pollfd*, int, int)) {
    console_flush_look(&timeout_ms);
    // A key already taken into the buffer is waiting: standard input is not watched
    // then, or the next key would end every wait at once. Unattended, it is never read.
    bool watch_input = !signals_unattended() && keys_empty() && !input_ended && !signals_quit();
    if (watch_input) terminal_enter_key_mode();
    pollfd fds[3] = {
        {fd, POLLIN, 0}, {signals_wake_fd(), POLLIN, 0}, {watch_input ? input_fd : -1, POLLIN, 0}};
    int n = wait ? wait(fds, 3, timeout_ms) : poll(fds, 3, timeout_ms);
    // Standard input watched and found quiet is a look as kbhit's: it stands as long.
    bool looked = watch_input && n >= 0 && fds[2].revents == 0;
    quiet_until = looked ? std::chrono::steady_clock::now() + KEY_LOOK_INTERVAL
                         : std::chrono::steady_clock::time_point{};
    return n > 0 && fd >= 0 && (fds[0].revents & POLLIN);
}

void delay(unsigned ms) {
    console_flush();
    if (delays_skipped) return;
    // Keys typed while the program pauses wait in the keyboard buffer unechoed, as on
    // DOS; in line mode the tty would echo them now and the next entry again.
    if (!signals_unattended()) terminal_enter_key_mode();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!signals_quit()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return;
        pollfd fd = {signals_wake_fd(), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
    }
}

bool console_quit_requested() {
    return signals_quit() || (input_ended && keys_empty());
}
