/*
 * Starts a child process on pipes or on given descriptors, then waits for it, kills it, or reads
 * its open files from Linux /proc. spawn_program makes three pipes and passes the child's ends to
 * spawn_with_fds, which forks, rearranges the descriptors and execs. A failed exec comes after a
 * successful fork, so it shows only as exit status 126 or 127 in wait_child.
 */
#include "support/spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/run_binary.h"

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void nap_ms(long ms) {
    // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500,000,000 ns.
    struct timespec t = {ms / 1000, (ms % 1000) * 1000 * 1000};
    nanosleep(&t, nullptr);
}

}  // namespace

Spawned spawn_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& cwd) {
    Spawned s;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return s;
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return s;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
        return s;
    }
    SpawnFds fds;
    fds.in = in_pipe[0];
    fds.out = out_pipe[1];
    fds.err = err_pipe[1];
    pid_t pid = spawn_with_fds(binary, args, cwd, fds);
    // The parent must drop the child's ends: while it held a write end itself, reading the child's
    // output would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]}) close(fd);
        return s;
    }
    signal(SIGPIPE, SIG_IGN);
    s.pid = pid;
    s.in_fd = in_pipe[1];
    s.out_fd = out_pipe[0];
    s.err_fd = err_pipe[0];
    return s;
}

pid_t spawn_with_fds(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd, const SpawnFds& fds) {
    // Built before fork: the child of a threaded process may only make system calls.
    std::string bin = binary;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.push_back(bin.data());
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Moved out of 0-2 first, so that placing one cannot close another.
    int wanted[3] = {fds.in, fds.out, fds.err};
    for (int& fd : wanted)
        if (fd >= 0) fd = fcntl(fd, F_DUPFD, 10);
    // A process can take a controlling terminal only as a session leader, so setsid comes before
    // the ioctl.
    if (fds.controlling_tty >= 0) {
        setsid();
        ioctl(fds.controlling_tty, TIOCSCTTY, 0);
    }
    for (int target = 0; target < 3; ++target) {
        if (wanted[target] >= 0)
            dup2(wanted[target], target);
        else
            close(target);
    }
    // Also closes the copies made at 10 and above, which F_DUPFD creates without close-on-exec.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // The test may have put these aside; the program must see the defaults.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execv(bin.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(127);
}

int wait_child(pid_t pid, double timeout_s) {
    double end = now_s() + timeout_s;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        // Returns at once when there is nothing to wait for, such as a child already reaped; the
        // result is the same -1 as for a timeout.
        if (r < 0 && errno != EINTR) return -1;
        if (now_s() >= end) return -1;
        nap_ms(5);
    }
}

void kill_child(pid_t pid) {
    // kill would take 0 as the caller's process group and -1 as every process it may signal.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string fd_target(pid_t pid, int fd) {
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char buf[4096];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

long long fd_offset_of(pid_t pid, const std::string& name) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    long long offset = -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string target = fd_target(pid, std::atoi(e->d_name));
        // Matches by suffix: "log.txt" also fits "/tmp/old-log.txt", and the first match in
        // directory order decides.
        if (target.size() < name.size() ||
            target.compare(target.size() - name.size(), name.size(), name) != 0)
            continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name);
        std::string key;
        long long pos = -1;
        if (info >> key >> pos && key == "pos:") offset = pos;
        break;
    }
    closedir(d);
    return offset;
}

std::string wait_for_file_text(const std::string& path, const std::string& text, double timeout_s) {
    double end = now_s() + timeout_s;
    for (;;) {
        std::string got = read_file(path);
        // The file is read before the clock is checked, so even a zero timeout gets one look.
        if (got.find(text) != std::string::npos || now_s() >= end) return got;
        nap_ms(10);
    }
}
