// Started with standard input, output or error closed (`<&-`, `>&-`, `2>&-`), the
// program must not hand those numbers to its endpoints: a closed input reads as empty
// and a closed output or error writes nowhere, whatever the lines carry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/live_fixture.h"
#include "support/spawn.h"

namespace {

using namespace live;

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int p[2];
        if (pipe2(p, O_CLOEXEC) == 0) r = p[0], w = p[1];
    }
    ~Pipe() { close_both(); }
    void close_both() {
        if (r >= 0) close(r);
        if (w >= 0) close(w);
        r = w = -1;
    }
};

// What fd delivers until text has appeared or the stream has ended (bounded).
std::string read_until_text(int fd, const std::string& text) {
    std::string got;
    double end = monotonic_seconds() + BOUND_S;
    while (got.find(text) == std::string::npos && monotonic_seconds() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Everything fd delivers until it ends (bounded).
std::string read_to_end(int fd) {
    return read_until_text(fd, std::string(1, '\0') + "never");
}

std::string traffic() {
    std::string all;
    for (int i = 0; i < 60; ++i) all += joined(tracked_frames(0x39C4A1 + i));
    return all;
}

TEST(ClosedDescriptors, closed_input_with_a_com1_file_reads_as_an_empty_input_not_the_file) {
    TempDir dir;
    write_file(dir.file("traffic.txt"), traffic());
    Pipe out;
    SpawnFds fds;
    fds.out = out.w;
    int err = open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    fds.err = err;
    pid_t pid = spawn_with_fds(modes_binary(), {"--com1", "file:traffic.txt", "--com2", "none"},
                               dir.path, fds);
    ASSERT_GT(pid, 0);
    close(out.w);
    out.w = -1;
    close(err);
    std::string got = read_to_end(out.r);
    int status = wait_child(pid, BOUND_S);
    if (status < 0) kill_child(pid);
    EXPECT_EQ(status, 0) << read_file(dir.file("err.txt"));
    // One menu, then the end of input ends the program as 200 does.
    EXPECT_EQ(count_of(got, "Selection commande"), 1u) << got.substr(0, 2000);
    EXPECT_EQ(read_file(dir.file("traffic.txt")), traffic()) << "the COM1 file changed";
}

TEST(ClosedDescriptors, closed_input_with_a_com1_pty_ends_as_at_end_of_input) {
    TempDir dir;
    Pipe out;
    SpawnFds fds;
    fds.out = out.w;
    pid_t pid = spawn_with_fds(modes_binary(), {"--com1", "pty", "--com2", "none"}, dir.path, fds);
    ASSERT_GT(pid, 0);
    close(out.w);
    out.w = -1;
    int status = wait_child(pid, BOUND_S);
    if (status < 0) {
        EXPECT_EQ(fd_target(pid, 0), "/dev/null") << "standard input is another descriptor";
        kill_child(pid);
    }
    EXPECT_EQ(status, 0);
    std::string got = read_until_text(out.r, MENU_PROMPT);
    EXPECT_EQ(count_of(got, "Selection commande"), 1u) << got;
}

// The program at its menu with one standard descriptor closed at start: that number is
// /dev/null, and the pty endpoint took another.
struct Case {
    int closed;  // the standard descriptor closed at start
    std::vector<std::string> args;
};

TEST(ClosedDescriptors, closed_output_or_error_is_dev_null_not_an_endpoint) {
    const Case cases[] = {
        {1, {"--com1", "pty", "--com2", "none"}},
        {1, {"--com1", "none", "--com2", "pty"}},
        {2, {"--com1", "pty", "--com2", "pty"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("descriptor " + std::to_string(c.closed) + " closed, " + c.args[1] + " " +
                     c.args[3]);
        TempDir dir;
        Pipe in, out, err;
        SpawnFds fds;
        fds.in = in.r;
        fds.out = c.closed == 1 ? SPAWN_CLOSED : out.w;
        fds.err = c.closed == 2 ? SPAWN_CLOSED : err.w;
        pid_t pid = spawn_with_fds(modes_binary(), c.args, dir.path, fds);
        ASSERT_GT(pid, 0);
        close(in.r);
        in.r = -1;
        // Where the program is at its menu: the prompt on standard output, or (with it
        // closed) the pty named on standard error.
        if (c.closed == 1) {
            close(err.w);
            err.w = -1;
            std::string line = read_until_text(err.r, "\n");
            EXPECT_NE(line.find(" pty /dev/pts/"), std::string::npos) << line;
        } else {
            close(out.w);
            out.w = -1;
            std::string menu = read_until_text(out.r, MENU_PROMPT);
            EXPECT_NE(menu.find(MENU_PROMPT), std::string::npos) << menu;
        }
        EXPECT_EQ(fd_target(pid, c.closed), "/dev/null");
        EXPECT_EQ(write(in.w, "200\n", 4), 4);
        int status = wait_child(pid, BOUND_S);
        if (status < 0) kill_child(pid);
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
