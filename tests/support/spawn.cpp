#include "support/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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
    // Built before fork: the child of a threaded process may only exec.
    std::string bin = binary;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.push_back(bin.data());
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the copies the program keeps.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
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
