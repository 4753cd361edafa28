#include "runtime/console_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runtime/console.h"
#include "runtime/console_terminal.h"

namespace {

std::atomic<bool> quit_signalled{false};
// SIGQUIT or SIGPIPE: the signal the program ends with once the main flow is out.
std::atomic<int> ending_signal{0};
std::atomic<bool> unattended{false};
std::atomic<bool> hangup_pending{false};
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
    terminal_restore_in_handler();
    if (quit_signalled.exchange(true)) {
        // A second signal: the clean way out is stuck somewhere, so stop now.
        signal(sig, SIG_DFL);
        raise(sig);
    }
    if (sig == SIGQUIT) ending_signal.store(sig);
    wake_waits();
    errno = saved_errno;
}

}  // namespace

void signals_install() {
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
}

int signals_wake_fd() {
    return signal_pipe[0];
}

bool signals_quit() {
    return quit_signalled.load();
}

bool signals_unattended() {
    return unattended.load();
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

bool console_interrupted() {
    return quit_signalled.load();
}

void console_set_unattended() {
    unattended.store(true);
}

bool console_take_hangup() {
    return hangup_pending.exchange(false);
}

void console_output_failed(int error) {
    if (error != EPIPE || ending_signal.load() != 0) return;
    // As command-line tools do: silently, once the clean way out is done.
    ending_signal.store(SIGPIPE);
    quit_signalled.store(true);
    wake_waits();
}
