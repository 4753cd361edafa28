// A standard descriptor closed at start is held on /dev/null; one left open is kept.
#include "cli/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool is_dev_null(int fd) {
    struct stat got, null;
    return fstat(fd, &got) == 0 && stat("/dev/null", &null) == 0 && got.st_rdev == null.st_rdev &&
           S_ISCHR(got.st_mode);
}

TEST(StandardDescriptors, each_closed_one_is_held_on_dev_null_and_open_ones_are_kept) {
    // In a child, so the test program's own descriptors stay as they are. Its exit
    // status carries one bit per failed check.
    for (int closed = 0; closed < 8; ++closed) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int pipe_fds[2];
            if (pipe(pipe_fds) != 0) _exit(64);
            // Every standard descriptor on the pipe, then the chosen ones closed.
            for (int fd = 0; fd <= 2; ++fd) dup2(fd == 0 ? pipe_fds[0] : pipe_fds[1], fd);
            for (int fd = 0; fd <= 2; ++fd)
                if (closed & (1 << fd)) close(fd);
            cli_hold_standard_descriptors();
            int failed = 0;
            for (int fd = 0; fd <= 2; ++fd) {
                bool held = is_dev_null(fd);
                int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
                bool ok = (closed & (1 << fd)) ? held && mode == (fd == 0 ? O_RDONLY : O_WRONLY)
                                               : !held && fcntl(fd, F_GETFD) != -1;
                if (!ok) failed |= 1 << fd;
            }
            _exit(failed);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "closed mask " << closed;
    }
}

}  // namespace
