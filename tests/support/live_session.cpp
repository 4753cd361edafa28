/*
 * Runs a child program for a test, feeding its standard input and collecting both its outputs. A
 * background thread polls the two output descriptors and passes each read to take, which stores it
 * under mu_; the waiting methods sleep on cv_ and search the stored text again at each wake.
 * Positions in standard output count from the child's first byte, so they stay valid when old text
 * is trimmed. The free functions at the end do deadline-bounded reads and writes on descriptors
 * the test holds itself, and read clocks.
 */
#include "support/live_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/spawn.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Result is a poll timeout from 0 to 1000 ms. The cap means a poll may return well before the
// deadline, so callers loop and check the clock themselves.
int ms_until(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return 0;
    return left > 1000 ? 1000 : static_cast<int>(left);
}

}  // namespace

// The kill comes before the join: the reader leaves its loop once both outputs have ended, which a
// child still running could put off forever.
LiveSession::~LiveSession() {
    if (pid_ > 0 && status_ < 0) kill_now();
    close_stdin();
    if (reader_.joinable()) reader_.join();
}

// Takes no lock, though the reader thread uses both vectors, so call it before start.
void LiveSession::count_in_stdout(const std::vector<std::string>& needles) {
    needles_ = needles;
    counts_.assign(needles.size(), 0);
}

// With 0, nothing is ever trimmed. Like the needles, this is set without the lock and belongs
// before start.
void LiveSession::keep_stdout_tail(size_t keep_bytes) {
    keep_ = keep_bytes;
}

bool LiveSession::start(const std::string& binary, const std::vector<std::string>& args,
                        const std::string& cwd) {
    Spawned child = spawn_program(binary, args, cwd);
    if (child.pid < 0) return false;
    pid_t pid = child.pid;
    pid_ = pid;
    in_fd_ = child.in_fd;
    out_fd_ = child.out_fd;
    err_fd_ = child.err_fd;
    // Started last, because the reader copies out_fd_ and err_fd_ as it begins.
    reader_ = std::thread(&LiveSession::reader, this);
    return true;
}

// which is the index in the reader's descriptor pair: 0 for standard output, 1 for standard error.
void LiveSession::take(int which, const char* data, size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    if (which == 1) {
        err_.append(data, n);
        return;
    }
    if (!needles_.empty()) {
        // A needle can be split between two reads. For "abc" arriving as "xab" then "cd", the
        // carry is "ab", the scan is "abcd", and the match at 0 ends at 3, past the 2 carried
        // bytes, so it counts once.
        std::string scan = carry_;
        scan.append(data, n);
        size_t longest = 0;
        for (size_t i = 0; i < needles_.size(); ++i) {
            const std::string& needle = needles_[i];
            longest = needle.size() > longest ? needle.size() : longest;
            // Matches wholly inside the carried tail were counted with the last read.
            for (size_t at = scan.find(needle); at != std::string::npos;
                 at = scan.find(needle, at + 1)) {
                if (at + needle.size() > carry_.size()) ++counts_[i];
            }
        }
        // One byte less than the longest needle is enough: a longer carry could not reveal any
        // further split match.
        size_t keep = longest > 1 ? longest - 1 : 0;
        carry_ = scan.size() > keep ? scan.substr(scan.size() - keep) : scan;
    }
    out_.append(data, n);
    // Trimming waits until the text is over twice the limit, so the erase does not run on every
    // read. With a limit of 1000 and 2001 bytes held, 1001 go, 1000 stay, and out_dropped_ grows
    // by 1001 to keep positions right.
    if (keep_ > 0 && out_.size() > 2 * keep_) {
        size_t cut = out_.size() - keep_;
        out_.erase(0, cut);
        out_dropped_ += cut;
    }
}

void LiveSession::reader() {
    char buf[65536];
    int fds_open[2] = {out_fd_, err_fd_};
    while (fds_open[0] >= 0 || fds_open[1] >= 0) {
        // poll ignores a negative descriptor, so a stream already closed drops out while the other
        // is still served.
        pollfd fds[2] = {{fds_open[0], POLLIN, 0}, {fds_open[1], POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can come without POLLIN; the read must still run, since its 0 result is
            // what closes the stream.
            if (fds_open[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = read(fds_open[i], buf, sizeof buf);
            if (got > 0) {
                take(i, buf, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds_open[i]);
                fds_open[i] = -1;
            }
        }
        cv_.notify_all();
    }
    // Set under the lock so that a waiter cannot miss it between its check and its sleep.
    std::lock_guard<std::mutex> lock(mu_);
    outputs_done_ = true;
    cv_.notify_all();
}

// Returns the position just past the match, fit to be passed as the next from. With 1000 bytes
// dropped and from 1200, the search starts at index 200; a 5-byte match at 250 gives 1255.
size_t LiveSession::wait_for_stdout(const std::string& text, double timeout_s, size_t from) {
    std::unique_lock<std::mutex> lock(mu_);
    auto deadline = after(timeout_s);
    for (;;) {
        size_t start = from > out_dropped_ ? from - out_dropped_ : 0;
        size_t at = start <= out_.size() ? out_.find(text, start) : std::string::npos;
        if (at != std::string::npos) return out_dropped_ + at + text.size();
        if (outputs_done_) return std::string::npos;
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            at = out_.find(text, start);
            return at == std::string::npos ? std::string::npos : out_dropped_ + at + text.size();
        }
    }
}

// Searches from the first line at each wake, so a line printed before the call is found too.
// Returns the first capture group if the pattern has one, else the whole match; empty on timeout
// or end of output.
std::string LiveSession::wait_for_stderr_line(const std::string& pattern, double timeout_s) {
    std::regex re(pattern);
    std::unique_lock<std::mutex> lock(mu_);
    auto deadline = after(timeout_s);
    for (;;) {
        std::istringstream lines(err_);
        std::string line;
        // Only whole lines: a line still being written could match in part.
        while (std::getline(lines, line)) {
            if (lines.eof()) break;
            std::smatch m;
            if (std::regex_search(line, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
        }
        if (outputs_done_) return "";
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return "";
    }
}

bool LiveSession::send_stdin(const std::string& text) {
    if (in_fd_ < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void LiveSession::close_stdin() {
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
}

// A child ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137, and -1 is left to
// mean not ended. The status is kept, as a child can be reaped only once.
int LiveSession::wait_exit(double timeout_s) {
    if (status_ >= 0) return status_;
    if (pid_ <= 0) return -1;
    auto deadline = after(timeout_s);
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (r < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return -1;
        // Polling the child: a short nap between looks, bounded by the deadline.
        struct timespec nap = {0, 5 * 1000 * 1000};
        nanosleep(&nap, nullptr);
    }
    // The outputs end with the program (unless it left a child holding them).
    if (reader_.joinable()) {
        // Lets the reader drain what the child wrote last, so texts read after this call are
        // normally complete.
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_until(lock, after(5), [this] { return outputs_done_; });
    }
    return status_;
}

void LiveSession::kill_now() {
    if (pid_ <= 0 || status_ >= 0) return;
    kill(pid_, SIGKILL);
    int st = 0;
    if (waitpid(pid_, &st, 0) == pid_)
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string LiveSession::stdout_text() {
    std::lock_guard<std::mutex> lock(mu_);
    return out_;
}

std::string LiveSession::stderr_text() {
    std::lock_guard<std::mutex> lock(mu_);
    return err_;
}

uint64_t LiveSession::stdout_bytes() {
    std::lock_guard<std::mutex> lock(mu_);
    return out_dropped_ + out_.size();
}

// Matches were counted on arrival, so trimming does not lower the result, whereas occurrences sees
// only the text still held.
uint64_t LiveSession::count(size_t needle) {
    std::lock_guard<std::mutex> lock(mu_);
    return needle < counts_.size() ? counts_[needle] : 0;
}

size_t LiveSession::occurrences(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    // An empty text would match at every position.
    if (text.empty()) return 0;
    for (size_t at = out_.find(text); at != std::string::npos; at = out_.find(text, at + 1)) ++n;
    return n;
}

// Non-blocking mode lets the helpers below keep their deadlines. Raw mode stops the terminal from
// echoing input, holding it until a newline or changing line ends.
int open_pty_peer(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// On false, part of data may already have been written.
bool write_all(int fd, const std::string& data, double timeout_s) {
    auto deadline = after(timeout_s);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, ms_until(deadline));
    }
    return true;
}

namespace {

// One read of what fd holds, waiting up to the deadline; false once fd has ended.
bool read_some(int fd, std::string* got, Clock::time_point deadline) {
    pollfd p = {fd, POLLIN, 0};
    // A timeout also returns true: it means the stream has not ended, and the caller checks the
    // deadline.
    if (poll(&p, 1, ms_until(deadline)) <= 0) return true;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        got->append(buf, static_cast<size_t>(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

}  // namespace

// Bytes already in got count towards min_bytes, and the last read may bring more than asked.
bool read_at_least(int fd, std::string* got, size_t min_bytes, double timeout_s) {
    auto deadline = after(timeout_s);
    while (got->size() < min_bytes) {
        if (Clock::now() >= deadline) return false;
        if (!read_some(fd, got, deadline)) return false;
    }
    return true;
}

// Only the very end of got is compared, so an ending followed by further bytes in the same read
// does not match.
bool read_until(int fd, std::string* got, const std::string& ending, double timeout_s) {
    auto deadline = after(timeout_s);
    for (;;) {
        if (got->size() >= ending.size() &&
            got->compare(got->size() - ending.size(), ending.size(), ending) == 0)
            return true;
        if (Clock::now() >= deadline) return false;
        if (!read_some(fd, got, deadline)) return false;
    }
}

double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name is in parentheses and may hold blanks: count fields after it.
    size_t close_paren = stat.rfind(')');
    // A process that is gone leaves the line empty, which gives -1.
    if (close_paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close_paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 to 13 of stat(5) come first; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0) return -1;
    // The counts are in clock ticks: 150 user and 50 system ticks at 100 per second give 2.0.
    return static_cast<double>(utime + stime) / static_cast<double>(hz);
}

double monotonic_seconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}
