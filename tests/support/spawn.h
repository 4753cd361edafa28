// Starting the real modes-console with standard descriptors of the test's choosing: a
// descriptor of the test's to put in place, or SPAWN_CLOSED to start the program with
// that number closed; optionally a terminal (a pty slave) as its controlling terminal,
// so that keys such as Ctrl-\ typed on the master reach it as signals.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

constexpr int SPAWN_CLOSED = -1;

struct SpawnFds {
    int in = SPAWN_CLOSED;
    int out = SPAWN_CLOSED;
    int err = SPAWN_CLOSED;
    int controlling_tty = -1;
};

// The child's pid, or -1. The child dumps no core.
pid_t spawn_binary(const std::vector<std::string>& args, const std::string& cwd,
                   const SpawnFds& fds);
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
