/*
 * Runs a program as a child with one thread per output stream, so that a test can search its
 * output while it runs. The threads append to out and err under lock, and readers take copies
 * under the same lock. status stays -1 until the child is reaped, then holds the result, since a
 * child can be reaped only once. The threads hold a pointer to the StationRun, so its destructor
 * joins them.
 */
#include "support/station_run.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "support/loopback.h"

namespace {

// Runs in its own thread until end of file and then closes fd, which is why the destructor closes
// only in_fd. The lock is not held during read, so a silent program does not block station_err or
// station_out.
void drain(int fd, StationRun* s, std::string StationRun::*into) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            std::lock_guard<std::mutex> g(s->lock);
            // Standard output is only drained (a live run writes megabytes): its last
            // megabyte is kept.
            std::string& dst = s->*into;
            dst.append(buf, static_cast<size_t>(n));
            // At one byte over 2 MiB the oldest 1 MiB goes, leaving 1 MiB and one byte, so the
            // costly erase happens about once per megabyte.
            if (into == &StationRun::out && dst.size() > (2u << 20)) dst.erase(0, 1u << 20);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(fd);
}

}  // namespace

StationRun::~StationRun() {
    if (p.pid > 0 && status < 0) station_stop(this, SIGKILL, 10);
    if (p.in_fd >= 0) close(p.in_fd);
    if (out_thread.joinable()) out_thread.join();
    if (err_thread.joinable()) err_thread.join();
}

bool station_start(StationRun* s, const std::string& binary, const std::vector<std::string>& args,
                   const std::string& cwd, const std::string& input, bool keep_input_open) {
    s->p = spawn_program(binary, args, cwd);
    if (s->p.pid <= 0) return false;
    // The drains must run before input is written: a program blocked on a full output pipe would
    // stop reading its input, and both sides would wait.
    s->out_thread = std::thread(drain, s->p.out_fd, s, &StationRun::out);
    s->err_thread = std::thread(drain, s->p.err_fd, s, &StationRun::err);
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(s->p.in_fd, input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (!keep_input_open) {
        close(s->p.in_fd);
        s->p.in_fd = -1;
    }
    return true;
}

std::string station_err(StationRun* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->err;
}

std::string station_out(StationRun* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->out;
}

std::string station_wait_err(StationRun* s, const std::string& text, double seconds) {
    std::string line;
    wait_until(
        [&] {
            std::string err = station_err(s);
            size_t at = err.find(text);
            if (at == std::string::npos) return false;
            size_t begin = err.rfind('\n', at);
            begin = begin == std::string::npos ? 0 : begin + 1;
            size_t end = err.find('\n', at);
            // The line counts only once its newline is here; otherwise a port number arriving in
            // two pieces could be cut short.
            if (end == std::string::npos) return false;
            line = err.substr(begin, end - begin);
            return true;
        },
        seconds);
    return line;
}

uint16_t station_port(StationRun* s, const std::string& what, double seconds) {
    // Either program: "modes-console: raw feed on ..." or "modes-station: ...".
    std::string line = station_wait_err(s, ": " + what + " on ", seconds);
    if (line.empty()) return 0;
    // The last colon, as the program name is followed by one too: "x: raw feed on HOST:4000" gives
    // 4000.
    size_t colon = line.rfind(':');
    if (colon == std::string::npos) return 0;
    return static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
}

bool station_running(StationRun* s) {
    if (s->status >= 0 || s->p.pid <= 0) return false;
    int st = 0;
    pid_t r = waitpid(s->p.pid, &st, WNOHANG);
    if (r == 0) return true;
    // This waitpid has reaped the child, so its status must be kept now; a child killed by SIGTERM
    // (15) gets 143.
    s->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
}

int station_stop(StationRun* s, int sig, double seconds) {
    if (s->status >= 0) return s->status;
    if (s->p.pid <= 0) return -1;
    kill(s->p.pid, sig);
    if (!wait_until([&] { return !station_running(s); }, seconds)) {
        kill(s->p.pid, SIGKILL);
        int st = 0;
        waitpid(s->p.pid, &st, 0);
        // The caller gets -1 for the passed deadline, while status keeps 137, which a later
        // station_stop returns.
        s->status = 128 + SIGKILL;
        if (s->out_thread.joinable()) s->out_thread.join();
        if (s->err_thread.joinable()) s->err_thread.join();
        return -1;
    }
    if (s->out_thread.joinable()) s->out_thread.join();
    if (s->err_thread.joinable()) s->err_thread.join();
    return s->status;
}

bool wait_until(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last look after the deadline, so a condition met during the final sleep counts and a zero
    // wait still tests once.
    return done();
}

uint16_t free_port() {
    int fd = loopback_listener(0);
    if (fd < 0) return 0;
    uint16_t port = port_of(fd);
    close(fd);
    return port;
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    // For "/usr/bin:/bin" (13 characters) at takes the values 0 and 9, then 14, which ends the
    // loop.
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

bool running_in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}
