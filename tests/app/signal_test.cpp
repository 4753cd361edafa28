// Signals as the operator (or the shell) sends them, with the program on a terminal of
// its own (a pty as standard input and controlling terminal): each ends the program
// promptly and as at end of input, File.log holding what was written and the terminal
// put back in line mode, whatever the program was doing: reading a huge file, waiting
// on a line, at the menu.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/live_fixture.h"
#include "support/spawn.h"

namespace {

using namespace live;

const std::string FRAME_112 = "*8D4840D6202CC371C32CE0576098;\n";

// Standard output as it comes, read by a thread of its own: the first megabyte is kept,
// then only the last 64 KiB (a flood of echoed file bytes must not fill the memory).
class OutputTap {
   public:
    explicit OutputTap(int fd) : fd_(fd), reader_([this] { run(); }) {}
    ~OutputTap() {
        reader_.join();
        close(fd_);
    }
    bool wait_for(const std::string& text) {
        double end = monotonic_seconds() + BOUND_S;
        while (monotonic_seconds() < end) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (head_.find(text) != std::string::npos || tail_.find(text) != std::string::npos)
                    return true;
                if (ended_) return false;
            }
            usleep(5 * 1000);
        }
        return false;
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mu_);
        return head_.size() < HEAD ? head_ : head_ + "\n[...]\n" + tail_;
    }

   private:
    static constexpr size_t HEAD = 1 << 20;
    void run() {
        char buf[65536];
        for (;;) {
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(mu_);
            if (n <= 0) {
                ended_ = true;
                return;
            }
            std::string chunk(buf, static_cast<size_t>(n));
            if (head_.size() < HEAD) {
                head_ += chunk;
            } else {
                tail_ += chunk;
                if (tail_.size() > 2 * 65536) tail_.erase(0, tail_.size() - 65536);
            }
        }
    }
    int fd_;
    std::mutex mu_;
    std::string head_, tail_;
    bool ended_ = false;
    std::thread reader_;
};

// The program on a pty of its own; standard error goes to err.txt in its folder.
struct TerminalRun {
    TempDir dir;
    int master = -1;
    pid_t pid = -1;

    // out: the descriptor to give the program as standard output.
    bool start(const std::vector<std::string>& args, int out) {
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        int err = open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        SpawnFds fds;
        fds.in = slave;
        fds.out = out;
        fds.err = err;
        fds.controlling_tty = slave;
        pid = spawn_with_fds(modes_binary(), args, dir.path, fds);
        close(slave);
        close(err);
        return pid > 0;
    }
    ~TerminalRun() {
        kill_child(pid);
        if (master >= 0) close(master);
    }
    void type(const std::string& keys) { ASSERT_TRUE(write_all(master, keys, BOUND_S)); }
    // The exit status, or -1 (and the program killed) when it did not end in time.
    int finish() {
        int status = wait_child(pid, BOUND_S);
        if (status < 0) kill_child(pid);
        pid = -1;
        return status;
    }
    bool key_mode() {
        termios t;
        return tcgetattr(master, &t) == 0 && !(t.c_lflag & (ECHO | ICANON));
    }
    bool wait_key_mode() {
        double end = monotonic_seconds() + BOUND_S;
        while (monotonic_seconds() < end) {
            if (key_mode()) return true;
            usleep(5 * 1000);
        }
        return false;
    }
    bool line_mode() {
        termios t;
        return tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
    }
    std::string err() { return read_file(dir.file("err.txt")); }
    // The pty named on standard error for COM1, opened as its far end.
    int open_com1() {
        std::string text = wait_for_file_text(dir.file("err.txt"), "\n", BOUND_S);
        std::smatch m;
        if (!std::regex_search(text, m, std::regex("COM1 pty (/dev/pts/[0-9]+)"))) return -1;
        return open_pty_peer(m[1].str());
    }
};

// Waits until pid reads name at an offset of at least bytes.
bool wait_reading(pid_t pid, const std::string& name, long long bytes) {
    double end = monotonic_seconds() + BOUND_S;
    while (monotonic_seconds() < end) {
        if (fd_offset_of(pid, name) >= bytes) return true;
        usleep(5 * 1000);
    }
    return false;
}

// A terabyte of zero bytes, after one 112-bit frame when asked: reading it to the end
// would take hours. Sparse, so it takes no room.
void make_huge_file(const std::string& path, bool frame_first) {
    write_file(path, frame_first ? FRAME_112 : "");
    ASSERT_EQ(truncate(path.c_str(), 1LL << 40), 0);
}

// Where the program is when the signal comes, and how the test knows it is there.
struct Place {
    const char* name;
    const char* keys;  // typed at the terminal
    enum { menu_prompt, reading_file, key_mode, float_prompt } ready;
};

class SignalIn : public ::testing::TestWithParam<Place> {};

TEST_P(SignalIn, sigint_sigterm_and_sighup_end_the_program_cleanly_and_restore_the_terminal) {
    const Place& place = GetParam();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(std::string(place.name) + ", " + strsignal(sig));
        TerminalRun run;
        // Replay reads only at a key: its first frame must lie beyond the zeros.
        bool replay = std::string(place.keys).rfind("2\r", 0) == 0;
        make_huge_file(run.dir.file("big.bin"), !replay);
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        ASSERT_TRUE(run.start({"--com1", "none", "--com2", "none"}, p[1]));
        close(p[1]);
        OutputTap out(p[0]);
        ASSERT_TRUE(out.wait_for(MENU_PROMPT)) << out.text();
        run.type(place.keys);
        switch (place.ready) {
            case Place::menu_prompt:
                break;
            case Place::reading_file:
                ASSERT_TRUE(wait_reading(run.pid, "big.bin", 4096)) << out.text();
                break;
            case Place::key_mode:
                ASSERT_TRUE(run.wait_key_mode());
                break;
            case Place::float_prompt:
                ASSERT_TRUE(out.wait_for("Entree en degre decimaux")) << out.text();
                break;
        }
        kill(run.pid, sig);
        EXPECT_EQ(run.finish(), 0) << run.err();
        EXPECT_TRUE(run.line_mode()) << "the terminal was left without echo or line mode";
        // Extraction had copied the file's one frame when the signal came.
        if (std::string(place.keys).rfind("3\r", 0) == 0) {
            EXPECT_EQ(read_file(run.dir.file("File.log")), FRAME_112);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Places, SignalIn,
                         ::testing::Values(Place{"menu", "", Place::menu_prompt},
                                           Place{"file_sending", "1\rbig.bin\r",
                                                 Place::reading_file},
                                           Place{"replay", "2\rbig.bin\rn", Place::reading_file},
                                           Place{"extraction", "3\rbig.bin\r", Place::reading_file},
                                           Place{"live", "4\r", Place::key_mode},
                                           Place{"degree_conversion", "6\r", Place::float_prompt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Live mode with COM1 on a pty: chooses 4 and feeds probes until the echo shows the port
// open, then feeds text and waits for its echo. Returns what it fed after the probes.
struct LiveOnTerminal {
    TerminalRun run;
    int com1 = -1;
    int out_read = -1;
    std::string seen;  // standard output read so far

    ~LiveOnTerminal() {
        if (com1 >= 0) close(com1);
        if (out_read >= 0) close(out_read);
    }
    bool start() {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return false;
        out_read = p[0];
        fcntl(out_read, F_SETFL, O_NONBLOCK);
        bool ok = run.start({"--com1", "pty", "--com2", "none"}, p[1]);
        close(p[1]);
        com1 = ok ? run.open_com1() : -1;
        return com1 >= 0;
    }
    bool read_until(const std::string& text, double bound = BOUND_S) {
        return ::read_until(out_read, &seen, text, bound) || seen.find(text) != std::string::npos;
    }
    bool enter_live_mode() {
        if (!read_until(MENU_PROMPT)) return false;
        run.type("4\r");
        double end = monotonic_seconds() + BOUND_S;
        while (monotonic_seconds() < end) {
            if (!write_all(com1, PROBE, 1)) return false;
            if (read_until(PROBE, 0.5)) return true;
        }
        return false;
    }
    // Feeds text and waits for the echo of its last line (reports come between).
    bool feed(const std::string& text) {
        size_t last = text.rfind('\n', text.size() - 2);
        return write_all(com1, text, BOUND_S) &&
               read_until(last == std::string::npos ? text : text.substr(last + 1));
    }
};

TEST(SignalEnd, standard_output_reader_gone_ends_with_sigpipe_after_the_log_and_terminal) {
    LiveOnTerminal t;
    ASSERT_TRUE(t.start()) << t.run.err();
    ASSERT_TRUE(t.enter_live_mode()) << t.seen;
    const std::string before = tracked_frames()[0] + "--synced--\n";
    ASSERT_TRUE(t.feed(before)) << t.seen;
    // As `| head -1` does: the reader goes, and the next frame's echo finds no one.
    close(t.out_read);
    t.out_read = -1;
    const std::string after = tracked_frames()[1];
    ASSERT_TRUE(write_all(t.com1, after, BOUND_S));
    EXPECT_EQ(t.run.finish(), 128 + SIGPIPE) << t.run.err();
    EXPECT_TRUE(t.run.line_mode()) << "the terminal was left without echo or line mode";
    // Silently: nothing said about the lost output.
    EXPECT_EQ(t.run.err().find("modes-console: cannot"), std::string::npos) << t.run.err();
    // What came in before the output failed is in File.log, and so is the start at least
    // of the frame whose echo found the reader gone.
    std::string log = read_file(t.run.dir.file("File.log"));
    size_t at = log.find(before);
    ASSERT_NE(at, std::string::npos) << log;
    std::string rest = log.substr(at + before.size());
    EXPECT_FALSE(rest.empty()) << "the bytes held for File.log were lost";
    EXPECT_EQ(after.compare(0, rest.size(), rest), 0) << rest;
}

TEST(SignalEnd, ctrl_backslash_ends_with_sigquit_after_the_log_and_terminal) {
    LiveOnTerminal t;
    ASSERT_TRUE(t.start()) << t.run.err();
    ASSERT_TRUE(t.enter_live_mode()) << t.seen;
    const std::string fed = joined(tracked_frames()) + "--synced--\n";
    ASSERT_TRUE(t.feed(fed)) << t.seen;
    ASSERT_TRUE(t.run.key_mode());
    t.run.type("\x1c");
    EXPECT_EQ(t.run.finish(), 128 + SIGQUIT) << t.run.err();
    EXPECT_TRUE(t.run.line_mode()) << "the terminal was left without echo or line mode";
    std::string log = read_file(t.run.dir.file("File.log"));
    EXPECT_NE(log.find(fed), std::string::npos) << log;
}

}  // namespace
