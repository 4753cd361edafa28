// The console on a real terminal: the program runs on a pseudo-terminal, as under an
// operator's terminal emulator, and the terminal's modes are read back from the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/run_binary.h"

namespace {

using Clock = std::chrono::steady_clock;
// An upper limit for each wait, not a delay: the loops return as soon as their condition holds, so
// only a failing run uses up the 20 seconds.
constexpr int BOUND_SECONDS = 20;

// Owns one run of the program as a forkpty child, together with the master side of its terminal.
// finish sets pid back to -1 once it has reaped the child, so that the destructor cannot signal a
// number the system may have given to another process.
struct PtySession {
    pid_t pid = -1;
    int master = -1;
    std::string out;
    size_t seen = 0;  // wait_for looks only after what it has already matched

    explicit PtySession(const std::string& cwd) {
        // In the child forkpty returns 0, with the new terminal as standard input, output and
        // error. The child must leave through _exit, or it would run on as a second copy of the
        // test program.
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(126);
            const char* bin = modes_binary();
            execl(bin, bin, "--com1", "none", "--com2", "none", static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    ~PtySession() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    // Reads what the program prints for up to ms; false once the terminal is gone.
    bool pump(int ms) {
        pollfd fd = {master, POLLIN, 0};
        // A timeout or a failed poll also gives true, so true does not mean that bytes came and
        // callers must bound their own loops.
        if (poll(&fd, 1, ms) <= 0) return true;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        // On Linux, reading a master whose terminal side nobody holds open fails with EIO, so an
        // error counts as the end just as 0 does.
        if (n <= 0) return false;
        out.append(buf, static_cast<size_t>(n));
        return true;
    }

    bool wait_for(const std::string& text) {
        auto deadline = Clock::now() + std::chrono::seconds(BOUND_SECONDS);
        while (Clock::now() < deadline) {
            // The search comes before the read, because one read can bring several texts at once.
            // Each match moves seen past itself, so waiting for PROMPT twice takes two prompts.
            size_t at = out.find(text, seen);
            if (at != std::string::npos) {
                seen = at + text.size();
                return true;
            }
            if (!pump(50)) break;
        }
        return false;
    }

    // Waits until the terminal's echo is on (line mode) or off (key mode).
    bool wait_for_echo(bool on) {
        auto deadline = Clock::now() + std::chrono::seconds(BOUND_SECONDS);
        while (Clock::now() < deadline) {
            termios t;
            // On Linux tcgetattr on the master gives the modes of the terminal the program sees,
            // so a change made by the program shows here.
            if (tcgetattr(master, &t) == 0) {
                bool line_mode = (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
                // ISIG must stay set in key mode, or Ctrl-C would arrive as a plain byte instead
                // of raising SIGINT.
                bool key_mode = !(t.c_lflag & ECHO) && !(t.c_lflag & ICANON) && (t.c_lflag & ISIG);
                if (on ? line_mode : key_mode) return true;
            }
            // Output is still drained while waiting, so that the program cannot block on a full
            // terminal buffer before it changes the mode.
            pump(20);
        }
        return false;
    }

    // Keys go in as a keyboard would send them: Enter is "\r", and Ctrl-D is the byte 4.
    void type(const std::string& keys) {
        ssize_t n = write(master, keys.data(), keys.size());
        (void)n;
    }

    // Exit status, or -1 when the program did not end in time.
    int finish() {
        auto deadline = Clock::now() + std::chrono::seconds(BOUND_SECONDS);
        while (Clock::now() < deadline) {
            int st = 0;
            // WNOHANG keeps the wait from blocking, so that the loop can go on draining output the
            // program may need to write before it can end.
            pid_t r = waitpid(pid, &st, WNOHANG);
            if (r == pid) {
                pid = -1;
                // The last output may still be in the terminal after the exit. pump alone would
                // give true for ever on a quiet terminal, so the poll below ends the loop when
                // nothing is left.
                while (pump(0)) {
                    if (out.size() > (1u << 20)) break;
                    pollfd fd = {master, POLLIN, 0};
                    if (poll(&fd, 1, 0) <= 0) break;
                }
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            pump(20);
        }
        return -1;
    }
};

const char* const PROMPT = " choix (tout en decimal) ";

// The file holds two frames and only "n" asks for one, so "x" must bring the menu back with *0102;
// never echoed.
TEST(ConsolePty, getch_takes_one_key_without_enter_and_the_menu_gets_line_mode_back) {
    TempDir dir;
    write_file(dir.file("f.txt"), "*5D3981E46DC8EB;\n*0102;\n");
    PtySession s(dir.path);
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(s.wait_for(PROMPT)) << s.out;
    s.type("2\r");
    ASSERT_TRUE(s.wait_for("nom du fichier?")) << s.out;
    s.type("f.txt\r");
    ASSERT_TRUE(s.wait_for("n next sinon end")) << s.out;
    // The text can appear before the mode changes, and a key typed in line mode could be held back
    // until Enter. The key is therefore sent only after this check.
    ASSERT_TRUE(s.wait_for_echo(false)) << "no key mode for getch";
    s.type("n");
    ASSERT_TRUE(s.wait_for("*5D3981E46DC8EB;")) << s.out;
    s.type("x");
    ASSERT_TRUE(s.wait_for(PROMPT)) << s.out;
    ASSERT_TRUE(s.wait_for_echo(true)) << "the menu entry is not read in line mode";
    s.type("200\r");
    EXPECT_EQ(s.finish(), 0) << s.out;
    EXPECT_EQ(s.out.find("*0102;"), std::string::npos) << "a second frame was read:\n" << s.out;
}

TEST(ConsolePty, key_that_ends_live_mode_starts_the_next_entry) {
    TempDir dir;
    PtySession s(dir.path);
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(s.wait_for(PROMPT)) << s.out;
    s.type("4\r");
    ASSERT_TRUE(s.wait_for_echo(false)) << "live mode does not watch the keyboard";
    s.type("2");
    // seen is already past the first prompt, so this must be the second one, with the "2" that
    // ended live mode right behind it. "00" then completes the entry to 200, which ends the
    // program.
    ASSERT_TRUE(s.wait_for(std::string(PROMPT) + "2")) << s.out;
    s.type("00\r");
    EXPECT_EQ(s.finish(), 0) << s.out;
}

TEST(ConsolePty, sigint_while_waiting_for_a_key_ends_cleanly_and_restores_the_terminal) {
    TempDir dir;
    write_file(dir.file("f.txt"), "*5D3981E46DC8EB;\n");
    PtySession s(dir.path);
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(s.wait_for(PROMPT)) << s.out;
    s.type("2\r");
    ASSERT_TRUE(s.wait_for("nom du fichier?")) << s.out;
    s.type("f.txt\r");
    ASSERT_TRUE(s.wait_for("n next sinon end")) << s.out;
    ASSERT_TRUE(s.wait_for_echo(false));
    kill(s.pid, SIGINT);
    EXPECT_EQ(s.finish(), 0) << s.out;
    termios t;
    // The test still holds the master, so the modes the program left behind can be read after it
    // has gone.
    ASSERT_EQ(tcgetattr(s.master, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
}

// The shell's prompt must not land after the menu's: the program ends its last line.
TEST(ConsolePty, end_of_input_or_ctrl_c_at_the_menu_leaves_the_cursor_on_a_new_line) {
    for (bool ctrl_c : {false, true}) {
        SCOPED_TRACE(ctrl_c ? "Ctrl-C" : "Ctrl-D");
        TempDir dir;
        PtySession s(dir.path);
        ASSERT_GT(s.pid, 0);
        ASSERT_TRUE(s.wait_for(PROMPT)) << s.out;
        if (ctrl_c)
            kill(s.pid, SIGINT);
        else
            s.type("\x04");
        EXPECT_EQ(s.finish(), 0) << s.out;
        // The terminal's output processing turns the program's "\n" into "\r\n". Comparing the
        // very end of out also shows that nothing is printed after it.
        const std::string ending = std::string(PROMPT) + "\r\n";
        ASSERT_GE(s.out.size(), ending.size()) << s.out;
        EXPECT_EQ(s.out.substr(s.out.size() - ending.size()), ending);
    }
}

// finish gives 128 plus the signal number for a program killed by a signal, so a SIGTERM left to
// its default action would show as 143 here.
TEST(ConsolePty, sigterm_at_the_menu_ends_with_status_0) {
    TempDir dir;
    PtySession s(dir.path);
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(s.wait_for(PROMPT)) << s.out;
    kill(s.pid, SIGTERM);
    EXPECT_EQ(s.finish(), 0) << s.out;
}

}  // namespace
