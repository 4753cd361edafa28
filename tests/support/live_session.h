// Running the real modes-console interactively: standard input a pipe that stays open
// until closed, standard output and error read continuously by a reader thread, waits on
// what the program prints with generous bounds. Also the far end of a pty line.
// Nothing here uses gtest, so the load program in bench/ builds it too.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LiveSession {
   public:
    LiveSession() = default;
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Optional, before start: count these texts in the whole of standard output (also
    // where a read splits them), and keep only the last keep_bytes of it (0: all).
    void count_in_stdout(const std::vector<std::string>& needles);
    void keep_stdout_tail(size_t keep_bytes);

    // Starts binary with args in cwd. false when it could not be started.
    bool start(const std::string& binary, const std::vector<std::string>& args,
               const std::string& cwd);

    // The end of the first match at or after from (an offset in the whole output), or
    // npos after timeout_s or once the stream has ended without it.
    size_t wait_for_stdout(const std::string& text, double timeout_s, size_t from = 0);
    // The first whole stderr line matching pattern (std::regex, searched); with a group
    // in it, that group. Empty after timeout_s.
    std::string wait_for_stderr_line(const std::string& pattern, double timeout_s);

    bool send_stdin(const std::string& text);
    void close_stdin();
    // Exit status (128 + signal when killed); -1 when still running after timeout_s.
    int wait_exit(double timeout_s);
    void kill_now();

    pid_t pid() const { return pid_; }
    std::string stdout_text();  // what is kept (all of it unless keep_stdout_tail)
    std::string stderr_text();
    uint64_t stdout_bytes();        // the whole stream so far
    uint64_t count(size_t needle);  // index in count_in_stdout's list
    // Occurrences of text in what is kept of standard output.
    size_t occurrences(const std::string& text);

   private:
    void reader();
    void take(int which, const char* data, size_t n);

    pid_t pid_ = -1;
    int status_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::string out_;
    std::string err_;
    uint64_t out_dropped_ = 0;  // bytes cut from the front of out_
    bool outputs_done_ = false;
    size_t keep_ = 0;
    std::vector<std::string> needles_;
    std::vector<uint64_t> counts_;
    std::string carry_;  // the tail a needle may continue from
};

// The far end of a pty line: opens the slave named by path raw and non-blocking.
int open_pty_peer(const std::string& path);
// Writes all of data within timeout_s (waiting on the descriptor). false on a time-out
// or an error.
bool write_all(int fd, const std::string& data, double timeout_s);
// Appends what arrives on fd to *got until it holds at least min_bytes or timeout_s has
// passed; true when it does.
bool read_at_least(int fd, std::string* got, size_t min_bytes, double timeout_s);
// Appends to *got what fd delivers within timeout_s, returning early once it ends with
// the given text. true when it does.
bool read_until(int fd, std::string* got, const std::string& ending, double timeout_s);

// Processor time (user + system, all threads) the process has used, in seconds; a
// negative value when it cannot be read.
double process_cpu_seconds(pid_t pid);
double monotonic_seconds();
