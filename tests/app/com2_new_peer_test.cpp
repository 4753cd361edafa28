// COM2 on a TCP server line: a client that holds the line with XOFF and goes away must
// not leave every later client with nothing. The next client is a new far end; the
// line releases the hold for it and says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/live_fixture.h"

namespace {

using namespace live;

TEST(Com2NewPeer, a_client_that_held_com2_and_left_does_not_silence_the_next_one) {
    PtyRig rig;
    ASSERT_TRUE(rig.start({"--com1", "pty", "--com2", "listen:0"}));
    std::string port = rig.s.wait_for_stderr_line("COM2 listening on 127.0.0.1:([0-9]+)", BOUND_S);
    ASSERT_NE(port, "") << rig.s.stderr_text();
    int first = connect_to(static_cast<uint16_t>(std::stoi(port)));
    ASSERT_GE(first, 0);
    ASSERT_TRUE(rig.enter_live_mode());
    // The hold is in effect once a long line on COM1, sent after it, has been echoed.
    ASSERT_TRUE(write_all(first, "\x13", BOUND_S));
    ASSERT_TRUE(rig.sync("--hold" + std::string(249, '-') + "\n"));
    std::vector<std::string> frames = tracked_frames();
    ASSERT_TRUE(write_all(rig.com1, joined(frames), BOUND_S));
    ASSERT_TRUE(rig.wait_reports(frames.size()));
    close(first);
    EXPECT_NE(rig.s.wait_for_stderr_line("COM2 client .* disconnected", BOUND_S), "");

    int second = connect_to(static_cast<uint16_t>(std::stoi(port)));
    ASSERT_GE(second, 0);
    // What the ring held comes out to the new client, and so does what follows.
    ASSERT_TRUE(rig.sync("--second--\n"));
    ASSERT_TRUE(write_all(rig.com1, frames[3], BOUND_S));
    ASSERT_TRUE(rig.sync("--after--\n"));
    std::vector<std::string> sentences = echoed_sentences(rig.since_mark());
    ASSERT_FALSE(sentences.empty());
    std::string got;
    EXPECT_TRUE(read_until(second, &got, sentences.back(), BOUND_S))
        << "the new client got: " << got;
    EXPECT_NE(rig.s.wait_for_stderr_line("(COM2 new peer: hold by XOFF released)", BOUND_S), "")
        << rig.s.stderr_text();
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.end_program(), 0);
    EXPECT_EQ(count_of(rig.s.stderr_text(), "hold by XOFF released"), 1u) << rig.s.stderr_text();
    close(second);
}

}  // namespace
