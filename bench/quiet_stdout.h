// Standard output to /dev/null at file-descriptor level while a benchmark runs: the
// system prints as it works (echoes, reports, trace lines) and a terminal's speed must
// not be what is measured.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

class QuietStdout {
   public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

   private:
    int saved_;
};
