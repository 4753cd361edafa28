// Live mode when things go wrong around it: the far end of COM1 goes away in the middle
// of a frame, COM2's far end holds the flow for good, File.log cannot be opened or
// written. Each is said once, the rest goes on, and the mode and the program still end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/live_fixture.h"

namespace {

using namespace live;

std::string half(const std::string& line) {
    return line.substr(0, line.size() / 2);
}

TEST(LiveFault, com1_pty_peer_closing_mid_frame_is_reported_and_a_new_peer_is_heard) {
    PtyRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.enter_live_mode());
    std::vector<std::string> frames = tracked_frames();
    ASSERT_TRUE(write_all(rig.com1, half(frames[1]), BOUND_S));
    ASSERT_NE(rig.s.wait_for_stdout(half(frames[1]), BOUND_S, rig.mark), std::string::npos);
    close(rig.com1);
    rig.com1 = -1;
    EXPECT_FALSE(
        rig.s.wait_for_stderr_line("COM1 pty /dev/pts/[0-9]+ closed by its peer$", BOUND_S).empty())
        << rig.s.stderr_text();

    // The program keeps the line: a peer that opens it later is heard, and its first '*'
    // abandons the cut frame.
    std::string path = rig.s.wait_for_stderr_line("COM1 pty (/dev/pts/[0-9]+)", BOUND_S);
    rig.com1 = open_pty_peer(path);
    ASSERT_GE(rig.com1, 0);
    ASSERT_TRUE(write_all(rig.com1, frames[3], BOUND_S));
    ASSERT_TRUE(rig.wait_reports(1));
    ASSERT_TRUE(rig.sync("--after--\n"));
    std::string out = rig.since_mark();
    EXPECT_EQ(count_of(out, "Taille bits"), 1u) << out;
    EXPECT_NE(out.find("Taille bits: 56 DF: 11"), std::string::npos) << out;

    // Cut again, with a key waiting: the unfinished frame is dropped once its bytes stop.
    ASSERT_TRUE(write_all(rig.com1, half(frames[2]), BOUND_S));
    ASSERT_NE(rig.s.wait_for_stdout(half(frames[2]), BOUND_S, rig.mark), std::string::npos);
    close(rig.com1);
    rig.com1 = -1;
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(count_of(rig.s.stdout_text(), "Taille bits"), 1u);
    // The cut frame is in File.log as it came.
    std::string log = read_file(rig.dir.file("File.log"));
    EXPECT_NE(log.find(half(frames[1]) + frames[3] + "--after--\n" + half(frames[2])),
              std::string::npos)
        << log;
    // Still working: another live run hears a new peer.
    rig.com1 = open_pty_peer(path);
    ASSERT_TRUE(rig.enter_live_mode());
    ASSERT_TRUE(write_all(rig.com1, frames[0], BOUND_S));
    ASSERT_TRUE(rig.wait_reports(1));
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.end_program(), 0);
    EXPECT_EQ(count_of(rig.s.stderr_text(), "closed by its peer"), 2u) << rig.s.stderr_text();
}

TEST(LiveFault, com1_tcp_peer_gone_mid_frame_is_reported_once_and_the_feed_comes_back) {
    int listener = loopback_listener();
    ASSERT_GE(listener, 0);
    PtyRig rig;
    ASSERT_TRUE(rig.start(
        {"--com1", "tcp:127.0.0.1:" + std::to_string(port_of(listener)), "--com2", "pty"}));
    int feed = accept_within(listener, BOUND_S);
    ASSERT_GE(feed, 0);
    ASSERT_TRUE(rig.enter_live_mode(feed));
    std::vector<std::string> frames = tracked_frames();
    ASSERT_TRUE(write_all(feed, half(frames[1]), BOUND_S));
    ASSERT_NE(rig.s.wait_for_stdout(half(frames[1]), BOUND_S, rig.mark), std::string::npos);
    close(feed);

    std::string lost =
        rig.s.wait_for_stderr_line("(COM1 connection to 127.0.0.1:[0-9]+ lost.*)", BOUND_S);
    EXPECT_NE(lost, "") << rig.s.stderr_text();
    // The client connects again by itself; the cut frame gives way to the next '*'.
    feed = accept_within(listener, BOUND_S);
    ASSERT_GE(feed, 0) << rig.s.stderr_text();
    ASSERT_TRUE(write_all(feed, frames[3], BOUND_S));
    ASSERT_TRUE(rig.wait_reports(1));
    ASSERT_TRUE(rig.sync("--after--\n", feed));
    EXPECT_EQ(count_of(rig.since_mark(), "Taille bits"), 1u);
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.end_program(), 0);
    EXPECT_EQ(count_of(rig.s.stderr_text(), " lost"), 1u) << rig.s.stderr_text();
    close(feed);
    close(listener);
}

TEST(LiveFault, com2_peer_that_never_sends_xon_costs_sentences_not_the_mode) {
    PtyRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.enter_live_mode());
    ASSERT_TRUE(rig.hold_com2());
    std::string fed;
    for (int i = 0; i < 40; ++i) fed += tracked_frames()[i % 4];
    ASSERT_TRUE(write_all(rig.com1, fed, BOUND_S));
    ASSERT_TRUE(rig.wait_reports(40));
    ASSERT_TRUE(rig.sync("--more--\n"));
    EXPECT_GT(last_dropped(rig.since_mark()), 0);
    size_t queued = 0;
    for (const std::string& sentence : echoed_sentences(rig.since_mark()))
        if (queued + sentence.size() <= 1023) queued += sentence.size();
    // The close gives up on the held ring at once: the mode ends on the key, and what the
    // ring held is said to be lost, once.
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.s.wait_for_stderr_line("COM2 closed while held by XOFF: ([0-9]+) queued bytes "
                                         "not sent",
                                         BOUND_S),
              std::to_string(queued))
        << rig.s.stderr_text();
    // And the next live run starts afresh on COM2: its sentences go out.
    ASSERT_TRUE(rig.enter_live_mode());
    ASSERT_TRUE(write_all(rig.com1, tracked_frames()[3], BOUND_S));
    ASSERT_TRUE(rig.wait_reports(1));
    std::vector<std::string> sentences = echoed_sentences(rig.since_mark());
    ASSERT_EQ(sentences.size(), 1u);
    std::string com2;
    EXPECT_TRUE(read_until(rig.com2, &com2, sentences[0], BOUND_S)) << com2;
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.end_program(), 0);
    EXPECT_EQ(count_of(rig.s.stderr_text(), "COM2 closed"), 1u) << rig.s.stderr_text();
}

TEST(LiveFault, file_log_that_cannot_be_opened_says_so_and_returns_to_the_menu) {
    PtyRig rig;
    // A folder in File.log's place cannot be opened as a file, not even by root.
    ASSERT_EQ(mkdir(rig.dir.file("File.log").c_str(), 0755), 0);
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.s.wait_for_stdout(MENU_PROMPT, BOUND_S), std::string::npos);
    rig.mark = rig.s.stdout_bytes();
    rig.s.send_stdin("4\n");
    size_t at =
        rig.s.wait_for_stdout("erreur ouverture out\n\nSelection commande", BOUND_S, rig.mark);
    EXPECT_NE(at, std::string::npos) << rig.s.stdout_text();
    EXPECT_EQ(rig.end_program(), 0);
}

TEST(LiveFault, file_log_in_a_read_only_folder_says_so_and_returns_to_the_menu) {
    // Root writes into a read-only folder all the same (the test above covers root).
    if (geteuid() == 0) GTEST_SKIP() << "running as root: a read-only folder stops nobody";
    PtyRig rig;
    std::string ro = rig.dir.file("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
    LiveSession s;
    ASSERT_TRUE(s.start(modes_binary(), {"--com1", "none", "--com2", "none"}, ro));
    s.send_stdin("4\n200\n");
    EXPECT_NE(s.wait_for_stdout("erreur ouverture out\n", BOUND_S), std::string::npos);
    EXPECT_EQ(s.wait_exit(BOUND_S), 0);
    chmod(ro.c_str(), 0755);
}

TEST(LiveFault, file_log_that_fails_to_write_is_reported_once_and_the_mode_goes_on) {
    PtyRig rig;
    // Opens, takes no byte: every write fails with "no space left".
    ASSERT_EQ(symlink("/dev/full", rig.dir.file("File.log").c_str()), 0);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.enter_live_mode());
    std::string line =
        rig.s.wait_for_stderr_line("(modes-console: cannot write File.log: .*)", BOUND_S);
    EXPECT_NE(line, "") << rig.s.stderr_text();
    std::vector<std::string> frames = tracked_frames();
    ASSERT_TRUE(write_all(rig.com1, joined(frames), BOUND_S));
    ASSERT_TRUE(rig.wait_reports(frames.size()));
    std::vector<std::string> sentences = echoed_sentences(rig.since_mark());
    std::string com2;
    EXPECT_TRUE(read_at_least(rig.com2, &com2, joined(sentences).size(), BOUND_S));
    EXPECT_EQ(com2, joined(sentences));
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.end_program(), 0);
    EXPECT_EQ(count_of(rig.s.stderr_text(), "cannot write File.log"), 1u) << rig.s.stderr_text();
}

// A small tmpfs of its own, unmounted at the end (root only, as CI runs).
struct SmallDisk {
    std::string path;
    bool mounted = false;
    explicit SmallDisk(const std::string& where) : path(where) {
        mkdir(path.c_str(), 0755);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    // Fills what is left with a file of its own; false when it never fills.
    bool fill() {
        int fd = open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        char block[4096] = {};
        for (int i = 0; i < 1000; ++i) {
            if (write(fd, block, sizeof block) <= 0) {
                close(fd);
                return errno == ENOSPC;
            }
        }
        close(fd);
        return false;
    }
    void free_up() { unlink((path + "/filler").c_str()); }
};

TEST(LiveFault, file_log_bytes_a_full_disk_refused_are_counted_when_the_mode_ends) {
    TempDir dir;
    SmallDisk disk(dir.file("disk"));
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (not root)";
    LiveSession s;
    ASSERT_TRUE(s.start(modes_binary(), {"--com1", "pty", "--com2", "none"}, disk.path));
    int com1 = open_pty_peer(s.wait_for_stderr_line("COM1 pty (/dev/pts/[0-9]+)", BOUND_S));
    ASSERT_GE(com1, 0) << s.stderr_text();
    size_t mark = s.wait_for_stdout(MENU_PROMPT, BOUND_S);
    ASSERT_NE(mark, std::string::npos);
    s.send_stdin("4\n");
    bool open = false;
    for (double end = monotonic_seconds() + BOUND_S; !open && monotonic_seconds() < end;)
        open =
            write_all(com1, PROBE, 1) && s.wait_for_stdout(PROBE, 0.5, mark) != std::string::npos;
    ASSERT_TRUE(open) << s.stdout_text();
    auto feed = [&](const std::string& text) {
        return write_all(com1, text, BOUND_S) &&
               s.wait_for_stdout(text, BOUND_S, mark) != std::string::npos;
    };
    ASSERT_TRUE(feed("--before--\n"));
    ASSERT_TRUE(disk.fill());
    // More than the page File.log already has: the disk refuses the rest.
    std::string refused;
    for (int i = 0; i < 100; ++i)
        refused += "refused line " + std::to_string(i) + " " + std::string(60, 'r') + "\n";
    ASSERT_TRUE(feed(refused));
    EXPECT_NE(s.wait_for_stderr_line("cannot write File.log: (.*)", BOUND_S), "")
        << s.stderr_text();
    ASSERT_TRUE(feed("--still-full--\n"));
    disk.free_up();
    ASSERT_TRUE(feed("--room-again--\n"));
    ASSERT_TRUE(feed("--after--\n"));
    s.send_stdin("\n");
    size_t menu = s.wait_for_stdout("\nSelection commande", BOUND_S, mark);
    ASSERT_NE(menu, std::string::npos);
    std::string lost = s.wait_for_stderr_line(
        "([0-9]+) bytes could not be written to File.log \\(No space left on device\\)", BOUND_S);
    ASSERT_NE(lost, "") << s.stderr_text();
    s.send_stdin("200\n");
    EXPECT_EQ(s.wait_exit(BOUND_S), 0);
    close(com1);

    // Every byte received is either in File.log or counted: the echo shows what came.
    std::string out = s.stdout_text();
    std::string received =
        out.substr(mark, menu - std::string("\nSelection commande").size() - mark);
    std::string log = read_file(disk.path + "/File.log");
    size_t missing = received.size() - log.size();
    EXPECT_EQ(std::to_string(missing), lost)
        << "received " << received.size() << ", logged " << log.size();
    EXPECT_GT(missing, 0u);
    EXPECT_EQ(log.substr(log.size() - std::string("--room-again--\n--after--\n").size()),
              "--room-again--\n--after--\n");
    EXPECT_EQ(count_of(s.stderr_text(), "cannot write File.log"), 1u) << s.stderr_text();
}

}  // namespace
