/*
 * Runs a program to its end with scripted input and captured output. One poll loop feeds standard
 * input while draining both output pipes, so a full pipe on one side cannot stall the other. The
 * loop ends when both outputs reach end of file or the deadline passes; only then is the child
 * reaped and its result turned into a single number. The remaining functions serve such a run with
 * a scratch folder and whole-file access in binary mode.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/spawn.h"

#ifndef MODES_BINARY
#define MODES_BINARY "build/modes-console"
#endif
#ifndef MODES_SOURCE_DIR
#define MODES_SOURCE_DIR "."
#endif

const char* modes_binary() {
    return MODES_BINARY;
}
const char* modes_source_dir() {
    return MODES_SOURCE_DIR;
}

RunResult run_binary(const std::vector<std::string>& args, const std::string& stdin_data,
                     const std::string& cwd, int timeout_seconds) {
    return run_program(modes_binary(), args, stdin_data, cwd, timeout_seconds);
}

RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& stdin_data, const std::string& cwd, int timeout_seconds) {
    RunResult r;
    Spawned child = spawn_program(binary, args, cwd);
    // A failed start returns the defaults: status -1, timed_out false and both texts empty.
    if (child.pid < 0) return r;
    pid_t pid = child.pid;
    int out_fd = child.out_fd;
    int err_fd = child.err_fd;
    int in_fd = child.in_fd;
    // A blocking write of a large stdin_data could deadlock with a child that is itself stuck
    // writing output; this way write takes what fits and the loop goes back to reading.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    // With nothing to feed, the child sees end of file at once. From here on -1 marks in_fd as
    // closed.
    if (stdin_data.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int open_outputs = 2;
    char buf[65536];
    while (open_outputs > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // The deadline covers the whole loop, so the time left is worked out anew each round. A
        // killed child is still reaped below and gives 128 + 9 = 137.
        if (left <= 0) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // A finished output stays in the array as -1, which poll skips. Standard input comes last
        // so that a count of 2 leaves it out.
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        int n = poll(fds, in_fd >= 0 ? 3 : 2, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to a read: bytes still in the pipe come out first, and only a
            // read of 0 or an error ends that output.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                (i == 0 ? out_fd : err_fd) = -1;
                --open_outputs;
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in_fd, stdin_data.data() + written, stdin_data.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // An error other than a full pipe gives up the rest of the input; counting it as
            // written makes the next test close the descriptor.
            if (put < 0 && errno != EAGAIN) written = stdin_data.size();
            if (written >= stdin_data.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    for (int fd : {out_fd, err_fd})
        if (fd >= 0) close(fd);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp fills in the X characters in place, so it needs a writable string. An empty TMPDIR
    // counts as unset.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/modes-test-XXXXXX";
    char* made = mkdtemp(tmpl.data());
    path = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ec;
    // The fallback is the shared /tmp itself, which must not be deleted. The error_code form
    // reports a failed removal without throwing from the destructor.
    if (path != "/tmp") std::filesystem::remove_all(path, ec);
}

// An unopenable file and an empty one both give an empty string; exists tells them apart.
std::string read_file(const std::string& path, bool* exists) {
    std::ifstream in(path, std::ios::binary);
    if (exists) *exists = static_cast<bool>(in);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}
