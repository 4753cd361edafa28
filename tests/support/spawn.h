// Starting a program under test with its three standard streams on pipes: the one
// fork-and-exec of the test helpers.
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
