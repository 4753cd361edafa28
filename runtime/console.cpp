// The console's start, end and output; its input is in two layers (runtime/console_keys.h
// and runtime/console_lines.h) over the terminal modes (runtime/console_terminal.h), and
// its signals in runtime/console_signals.h.
#include "runtime/console.h"

#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "runtime/console_keys.h"
#include "runtime/console_lines.h"
#include "runtime/console_signals.h"
#include "runtime/console_terminal.h"
#include "runtime/text_file.h"

namespace {

bool initialised = false;
void (*flush_hook)() = nullptr;
// When a look first found standard output's buffer holding text (none: empty then).
std::chrono::steady_clock::time_point output_waits_since;

// A pipe or socket whose reader has gone reports an error condition to poll.
bool stdout_reader_gone() {
    pollfd fd = {STDOUT_FILENO, POLLOUT, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

void console_init() {
    if (initialised) return;
    initialised = true;
    // Only the main flow writes standard output, so its stream lock is left out; and it
    // goes through a large buffer that every wait flushes, so a reader sees each report
    // whole and at once.
    __fsetlocking(stdout, FSETLOCKING_BYCALLER);
    // Given no buffer, stdio would take one of the descriptor's block size (4 KiB on a
    // pipe) whatever the size asked.
    static char stdout_buffer[1 << 16];
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    terminal_init();
    signals_install();
    std::atexit(console_restore);
}

void console_reset_for_input(int fd, bool skip_delays) {
    terminal_enter_line_mode();
    keys_reset(fd, skip_delays);
    terminal_forget();
    lines_reset();
}

void console_restore() {
    std::fflush(stdout);
    terminal_restore();
}

void console_echo(unsigned char c) {
    bool shown = (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
    std::putchar(console_output_is_terminal() && !shown ? '.' : c);
}

namespace {

void flush_output() {
    int failed = std::fflush(stdout) != 0 ? errno : 0;
    // A write stdio made on its own (a full buffer) leaves only the error flag.
    if (failed == 0 && std::ferror(stdout)) failed = stdout_reader_gone() ? EPIPE : EIO;
    if (failed != 0) {
        std::clearerr(stdout);
        console_output_failed(failed);
    }
}

}  // namespace

void console_flush() {
    flush_output();
    text_flush_all();
    if (flush_hook != nullptr) flush_hook();
}

namespace {

void bound(int* timeout_ms, int ms) {
    if (ms < 0) ms = 0;
    if (*timeout_ms < 0 || ms < *timeout_ms) *timeout_ms = ms;
}

}  // namespace

void console_flush_look(int* timeout_ms) {
    using std::chrono::milliseconds;
    // The feeds first: their clients wait for the frames, the screen can wait a moment.
    if (flush_hook != nullptr) flush_hook();
    const auto now = std::chrono::steady_clock::now();
    const size_t pending = __fpending(stdout);
    if (pending == 0) output_waits_since = {};
    if (pending > 0 && output_waits_since == std::chrono::steady_clock::time_point{})
        output_waits_since = now;
    if (pending >= LOOK_OUTPUT_BLOCK ||
        (pending > 0 && now - output_waits_since >= milliseconds(LOOK_OUTPUT_MS))) {
        flush_output();
        output_waits_since = {};
    } else if (pending > 0) {
        auto due = output_waits_since + milliseconds(LOOK_OUTPUT_MS) - now;
        bound(timeout_ms, int(std::chrono::ceil<milliseconds>(due).count()) + LOOK_LATE_MS);
    }
    int due = text_flush_aged(LOOK_FILE_FLUSH_MS);
    if (due >= 0) bound(timeout_ms, due + LOOK_LATE_MS);
}

void console_set_flush_hook(void (*fn)()) {
    flush_hook = fn;
}
