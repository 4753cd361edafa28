/*
 * Takes the terminal over for the table and gives it back. sky_view_begin keeps a private copy of
 * standard output, points the original at /dev/null, hooks the quit signals and starts a thread
 * that redraws until stopping is set; sky_view_end undoes this once the thread has ended.
 * terminal_fd is both the mark that the view is on and the signal handler's way to the terminal.
 */
#include "app/sky_view.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/sky_link.h"
#include "app/sky_table.h"
#include "runtime/console.h"

namespace {

// Alternate screen on, cursor hidden; and back.
constexpr char ENTER[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr char LEAVE[] = "\x1b[?25h\x1b[?1049l";
constexpr auto REFRESH = std::chrono::seconds(1);
// A hang-up needs no wrapping: its terminal is gone (and an unattended run takes it to
// reopen File.log).
constexpr int QUIT_SIGNALS[] = {SIGINT, SIGTERM};
constexpr size_t QUIT_SIGNAL_COUNT = sizeof QUIT_SIGNALS / sizeof QUIT_SIGNALS[0];

std::atomic<int> terminal_fd{-1};  // the terminal, while standard output is /dev/null
std::thread drawer;
std::mutex wake_lock;
std::condition_variable wake;
bool stopping = false;  // under wake_lock
std::atomic<int> quit_signals{0};
struct sigaction previous[QUIT_SIGNAL_COUNT];
// An atexit registration cannot be withdrawn, so it is made once however often the view starts.
bool exit_hook = false;

// write may take only part of the buffer or be interrupted, so it goes on until all is out; any
// other error drops the rest silently.
void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// A second quit signal ends the program at once (the console's own handler sees to
// it): leave the alternate screen first. write() is safe in a handler.
void on_quit_signal(int sig) {
    int fd = terminal_fd.load();
    // fetch_add returns the count before this signal: 0 for the first, which leaves the screen
    // alone, 1 for the second.
    if (quit_signals.fetch_add(1) >= 1 && fd >= 0) write_all(fd, LEAVE, sizeof LEAVE - 1);
    for (size_t i = 0; i < QUIT_SIGNAL_COUNT; ++i) {
        if (QUIT_SIGNALS[i] != sig) continue;
        // Passes the signal on to the handler this one replaced. SA_SIGINFO tells which of the two
        // handler fields is valid; an ignored signal stays ignored.
        const struct sigaction& p = previous[i];
        if (p.sa_flags & SA_SIGINFO) {
            if (p.sa_sigaction) p.sa_sigaction(sig, nullptr, nullptr);
        } else if (p.sa_handler != SIG_DFL && p.sa_handler != SIG_IGN && p.sa_handler) {
            p.sa_handler(sig);
        } else if (p.sa_handler == SIG_DFL) {
            // The default action ends the process without running atexit hooks, so the screen is
            // restored here before the signal is raised again.
            if (fd >= 0) write_all(fd, LEAVE, sizeof LEAVE - 1);
            signal(sig, SIG_DFL);
            raise(sig);
        }
    }
}

void terminal_size(int fd, int* rows, int* cols) {
    winsize ws;
    *rows = 24;
    *cols = 80;
    // Some terminals report a size of zero; 24 by 80 then stands.
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        *rows = ws.ws_row;
        *cols = ws.ws_col;
    }
}

void draw(int fd, double frames_per_s) {
    Sky* sky = sky_link_sky();
    if (sky == nullptr) return;
    double now = sky_link_now();
    // Expiry and the ages in the rows use the same instant, and expiry comes before the snapshot.
    sky_expire(sky, now);
    std::vector<SkyAircraft> shown;
    sky_snapshot(sky, &shown);
    SkyStats st = sky_stats(sky);
    SkyTableStatus status{frames_per_s,
                          st.shown,
                          st.positions,
                          st.corrected,
                          sky_link_sentences_dropped(),
                          st.positions_discarded,
                          st.aircraft_dropped,
                          sky_link_table_full(),
                          st.commb_none,
                          st.commb_ambiguous};
    int rows, cols;
    terminal_size(fd, &rows, &cols);
    // Goes home without clearing, then erases only what the last drawing left to the right and
    // below. Sending it as one string limits flicker.
    std::string screen = "\x1b[H";
    for (const std::string& line : sky_table_lines(shown, status, now, rows, cols)) {
        screen += line;
        screen += "\x1b[K\r\n";
    }
    screen += "\x1b[J";
    write_all(fd, screen.data(), screen.size());
}

void draw_loop(int fd) {
    Sky* sky = sky_link_sky();
    uint64_t frames_before = sky ? sky_stats(sky).frames : 0;
    auto before = std::chrono::steady_clock::now();
    double frames_per_s = 0;
    std::unique_lock<std::mutex> hold(wake_lock);
    while (!stopping) {
        // Released while drawing, so that sky_view_end can set stopping without waiting for a slow
        // terminal.
        hold.unlock();
        auto now = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(now - before).count();
        // Too short an interval would give a wild rate, so the old one stays. 450 new frames over
        // 1.5 s give 300.
        if (sky && seconds >= 0.5) {
            uint64_t frames = sky_stats(sky).frames;
            frames_per_s = static_cast<double>(frames - frames_before) / seconds;
            frames_before = frames;
            before = now;
        }
        draw(fd, frames_per_s);
        hold.lock();
        // The predicate catches a stop set just before the wait, and ignores spurious wake-ups.
        wake.wait_for(hold, REFRESH, [] { return stopping; });
    }
}

void at_exit() {
    sky_view_end();
}

}  // namespace

bool sky_view_begin(LiveView view) {
    if (view != LiveView::table || terminal_fd.load() >= 0) return false;
    if (!isatty(STDOUT_FILENO)) return false;
    // Done while standard output is still the terminal, so what this writes out does not end in
    // /dev/null.
    console_flush();
    int fd = dup(STDOUT_FILENO);
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Both descriptors are obtained before anything is changed, so a failure leaves standard
    // output as it was.
    if (fd < 0 || null_fd < 0) {
        if (fd >= 0) close(fd);
        if (null_fd >= 0) close(null_fd);
        return false;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    write_all(fd, ENTER, sizeof ENTER - 1);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
    // An interrupt already pending counts as the first, so the next signal leaves the screen at
    // once. Both stores precede the handlers, which read them.
    quit_signals.store(console_interrupted() ? 1 : 0);
    terminal_fd.store(fd);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < QUIT_SIGNAL_COUNT; ++i) sigaction(QUIT_SIGNALS[i], &sa, &previous[i]);
    if (!exit_hook) {
        exit_hook = true;
        std::atexit(at_exit);
    }
    {
        std::lock_guard<std::mutex> hold(wake_lock);
        stopping = false;
    }
    drawer = std::thread(draw_loop, fd);
    return true;
}

void sky_view_end() {
    int fd = terminal_fd.load();
    // Makes a second call harmless, as when the exit hook runs after a normal end.
    if (fd < 0) return;
    {
        std::lock_guard<std::mutex> hold(wake_lock);
        stopping = true;
    }
    wake.notify_all();
    // The thread must be finished before the screen is left, or a late drawing would land on the
    // normal screen.
    if (drawer.joinable()) drawer.join();
    for (size_t i = 0; i < QUIT_SIGNAL_COUNT; ++i)
        sigaction(QUIT_SIGNALS[i], &previous[i], nullptr);
    write_all(fd, LEAVE, sizeof LEAVE - 1);
    // Text still buffered goes to /dev/null here; after dup2 it would appear on the terminal.
    std::fflush(stdout);
    dup2(fd, STDOUT_FILENO);
    terminal_fd.store(-1);
    close(fd);
}
