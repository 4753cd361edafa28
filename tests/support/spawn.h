// Starting a program under test: the one fork-and-exec of the test helpers. Either its
// three standard streams on pipes (spawn_program), or on descriptors of the test's
// choosing, any of them closed, with a terminal (a pty slave) as its controlling
// terminal if wanted, so that keys such as Ctrl-\ typed on the master reach it as
// signals (spawn_with_fds). The program starts as from a shell: default SIGPIPE, no
// signal blocked, no descriptor of the test's beyond its three, and no core dump.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct Spawned {
    pid_t pid = -1;   // -1: the program could not be started
    int in_fd = -1;   // its standard input (we write)
    int out_fd = -1;  // its standard output (we read)
    int err_fd = -1;  // its standard error (we read)
};

// Runs binary with args in cwd (the current folder when empty). The pipes are
// close-on-exec on our side, so a second program started later does not hold them.
// SIGPIPE is ignored in the test process from here on: a program that has ended must
// not kill the test.
Spawned spawn_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& cwd);

constexpr int SPAWN_CLOSED = -1;

struct SpawnFds {
    int in = SPAWN_CLOSED;
    int out = SPAWN_CLOSED;
    int err = SPAWN_CLOSED;
    int controlling_tty = -1;
};

// The child's pid, or -1. The descriptors stay the test's to close.
pid_t spawn_with_fds(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd, const SpawnFds& fds);
// Exit status (128 + signal when killed), or -1 while it still runs after timeout_s.
int wait_child(pid_t pid, double timeout_s);
// Kills and reaps a child that is still running.
void kill_child(pid_t pid);
// What descriptor fd of process pid is ("/dev/null", "pipe:[1234]", "/dev/ptmx"), or
// "" when it is not open.
std::string fd_target(pid_t pid, int fd);
// The read offset of pid's descriptor open on a file whose path ends with name, or -1.
long long fd_offset_of(pid_t pid, const std::string& name);
// Waits up to timeout_s for the file at path to hold text; returns its content then
// (or what it holds at the end of the wait).
std::string wait_for_file_text(const std::string& path, const std::string& text, double timeout_s);
