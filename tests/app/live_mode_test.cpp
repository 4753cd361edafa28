// Live mode (4) end to end: the real program, the emulated PC, and the far ends of its
// lines held by the test (ptys, loopback sockets).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/live_fixture.h"

namespace {

using namespace live;

// File.log holds the probes that reached the open port, then what the test fed.
void expect_log_is_probes_then(const std::string& log, const std::string& fed) {
    ASSERT_GE(log.size(), fed.size()) << log;
    EXPECT_EQ(log.substr(log.size() - fed.size()), fed);
    std::string before = log.substr(0, log.size() - fed.size());
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before.size() % std::string(PROBE).size(), 0u) << before;
    EXPECT_EQ(count_of(before, PROBE) * std::string(PROBE).size(), before.size()) << before;
}

TEST(LiveMode, frames_on_com1_are_echoed_reported_logged_and_their_sentences_reach_com2) {
    PtyRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.enter_live_mode());
    std::vector<std::string> frames = tracked_frames();
    // Noise between frames is echoed and logged and changes nothing.
    std::string fed = frames[0] + "noise\r\n" + frames[1] + frames[2] + frames[3];
    ASSERT_TRUE(write_all(rig.com1, fed, BOUND_S));
    ASSERT_TRUE(rig.wait_reports(frames.size()));

    std::vector<std::string> sentences = echoed_sentences(rig.since_mark());
    ASSERT_EQ(sentences.size(), frames.size()) << rig.since_mark();
    std::string expected_com2 = joined(sentences);
    std::string com2;
    EXPECT_TRUE(read_at_least(rig.com2, &com2, expected_com2.size(), BOUND_S));
    EXPECT_EQ(com2, expected_com2);

    ASSERT_TRUE(rig.leave_mode());
    std::string out = rig.s.stdout_text();
    for (const std::string& f : frames) EXPECT_NE(out.find(f), std::string::npos) << f;
    EXPECT_NE(out.find("noise\r\n"), std::string::npos);
    EXPECT_EQ(count_of(out, "Taille bits: 112 DF: 17"), 3u) << out;
    EXPECT_EQ(count_of(out, "Taille bits: 56 DF: 11"), 1u) << out;
    // The odd position after the even one gives the position, sent with the sentences
    // that follow it.
    EXPECT_NE(sentences[2].find(",48.6"), std::string::npos) << sentences[2];
    EXPECT_NE(sentences[2].find(",2.3"), std::string::npos) << sentences[2];
    EXPECT_EQ(out.find(" phrase COM2 perdue"), std::string::npos);
    EXPECT_EQ(out.find(" COM1 debordement"), std::string::npos);
    EXPECT_EQ(rig.end_program(), 0);
    expect_log_is_probes_then(read_file(rig.dir.file("File.log")), fed);
}

TEST(LiveMode, xoff_on_com2_holds_the_sentences_extra_ones_are_dropped_and_xon_resumes) {
    PtyRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.enter_live_mode());
    ASSERT_TRUE(rig.hold_com2());

    // Sixty sentences of about 60 bytes: far more than the 1024-byte ring holds.
    const int frames = 60;
    std::string fed;
    for (int i = 0; i < frames; ++i) fed += tracked_frames()[i % 4];
    ASSERT_TRUE(write_all(rig.com1, fed, BOUND_S));
    ASSERT_TRUE(rig.wait_reports(frames));
    // Bytes after the last frame are echoed once its report and sentence are done.
    ASSERT_TRUE(rig.sync("--end--\n"));

    std::string held;
    char buf[4096];
    ssize_t n = read(rig.com2, buf, sizeof buf);
    if (n > 0) held.assign(buf, static_cast<size_t>(n));
    EXPECT_EQ(held, "") << "sent while held";

    std::vector<std::string> sentences = echoed_sentences(rig.since_mark());
    ASSERT_EQ(sentences.size(), static_cast<size_t>(frames));
    // Whole or not at all: a sentence is queued while the held ring has room for all of
    // it (1023 bytes), so a shorter one may still fit after a longer one was dropped.
    std::string expected;
    int expected_dropped = 0;
    for (const std::string& sentence : sentences) {
        if (expected.size() + sentence.size() <= 1023)
            expected += sentence;
        else
            ++expected_dropped;
    }
    ASSERT_GT(expected_dropped, 0);
    EXPECT_EQ(last_dropped(rig.since_mark()), expected_dropped);
    EXPECT_EQ(static_cast<int>(count_of(rig.since_mark(), " phrase COM2 perdue (")),
              expected_dropped);

    ASSERT_TRUE(write_all(rig.com2, "\x11", BOUND_S));
    std::string com2;
    EXPECT_TRUE(read_at_least(rig.com2, &com2, expected.size(), BOUND_S));
    EXPECT_EQ(com2, expected);
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.end_program(), 0);
}

TEST(LiveMode, a_key_ends_live_mode_when_no_frame_arrives) {
    PtyRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.enter_live_mode());
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.since_mark().find("Taille"), std::string::npos);
    EXPECT_EQ(rig.end_program(), 0);
}

TEST(LiveMode, a_key_ends_live_mode_with_nothing_on_com1) {
    PtyRig rig;
    ASSERT_TRUE(rig.start({"--com1", "none", "--com2", "none"}));
    ASSERT_NE(rig.s.wait_for_stdout(MENU_PROMPT, BOUND_S), std::string::npos);
    rig.mark = rig.s.stdout_bytes();
    rig.s.send_stdin("4\n");
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.end_program(), 0);
}

TEST(LiveMode, two_live_runs_in_one_session_each_open_and_close_the_ports) {
    PtyRig rig;
    ASSERT_TRUE(rig.start());
    std::vector<std::string> frames = tracked_frames();
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(rig.enter_live_mode());
        ASSERT_TRUE(write_all(rig.com1, frames[run], BOUND_S));
        ASSERT_TRUE(rig.wait_reports(1));
        std::string com2;
        EXPECT_TRUE(read_until(rig.com2, &com2, ";\r\n", BOUND_S)) << com2;
        ASSERT_TRUE(rig.leave_mode());
    }
    EXPECT_EQ(rig.end_program(), 0);
}

// A receiver's raw frame feed over TCP on COM1 (the program connects to the test's
// listener), and COM2 served on a port the program picks and announces.
TEST(LiveMode, tcp_feed_on_com1_and_a_listening_com2_carry_frames_and_sentences) {
    int listener = loopback_listener();
    ASSERT_GE(listener, 0);
    std::string feed_at = "tcp:127.0.0.1:" + std::to_string(port_of(listener));
    PtyRig rig;
    ASSERT_TRUE(rig.start({"--com1", feed_at, "--com2", "listen:0"}));
    std::string port = rig.s.wait_for_stderr_line("COM2 listening on 127.0.0.1:([0-9]+)", BOUND_S);
    ASSERT_FALSE(port.empty()) << rig.s.stderr_text();
    int display = connect_to(static_cast<uint16_t>(std::stoi(port)));
    ASSERT_GE(display, 0);
    int feed = accept_within(listener, BOUND_S);
    ASSERT_GE(feed, 0) << rig.s.stderr_text();
    EXPECT_NE(rig.s.wait_for_stderr_line("(COM1 connected to 127.0.0.1:[0-9]+)", BOUND_S), "");
    EXPECT_NE(rig.s.wait_for_stderr_line("(COM2 client 127.0.0.1:[0-9]+ connected)", BOUND_S), "");

    ASSERT_TRUE(rig.enter_live_mode(feed));
    std::vector<std::string> frames = tracked_frames();
    ASSERT_TRUE(write_all(feed, joined(frames), BOUND_S));
    ASSERT_TRUE(rig.wait_reports(frames.size()));
    std::vector<std::string> sentences = echoed_sentences(rig.since_mark());
    ASSERT_EQ(sentences.size(), frames.size());
    std::string com2;
    EXPECT_TRUE(read_at_least(display, &com2, joined(sentences).size(), BOUND_S));
    EXPECT_EQ(com2, joined(sentences));
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.end_program(), 0);
    expect_log_is_probes_then(read_file(rig.dir.file("File.log")), joined(frames));
    close(display);
    close(feed);
    close(listener);
}

TEST(LiveMode, ends_with_200_after_live_mode) {
    PtyRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.enter_live_mode());
    ASSERT_TRUE(write_all(rig.com1, tracked_frames()[3], BOUND_S));
    ASSERT_TRUE(rig.wait_reports(1));
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.end_program(), 0);
    // Ports closed and files closed: nothing was lost on the way out.
    EXPECT_EQ(rig.s.stderr_text().find("lost"), std::string::npos) << rig.s.stderr_text();
}

}  // namespace
