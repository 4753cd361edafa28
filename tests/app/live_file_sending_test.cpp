// File-sending mode (1) end to end: the file leaves COM2 byte for byte, with the pause
// after each line, and reaches the far end of COM2's pty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/live_fixture.h"

namespace {

using namespace live;

TEST(FileSending, a_two_line_file_reaches_com2_byte_for_byte_with_a_pause_after_each_line) {
    PtyRig rig;
    // Carriage returns are dropped by the text read: each line ends in a line feed alone.
    write_file(rig.dir.file("two.txt"), "first line\r\nsecond\n");
    ASSERT_TRUE(rig.start({"--com1", "none", "--com2", "pty"}));
    ASSERT_NE(rig.s.wait_for_stdout(MENU_PROMPT, BOUND_S), std::string::npos);
    rig.mark = rig.s.stdout_bytes();
    rig.s.send_stdin("1\ntwo.txt\n");

    std::string com2;
    ASSERT_TRUE(read_until(rig.com2, &com2, "first line\n", BOUND_S)) << com2;
    double first_at = monotonic_seconds();
    ASSERT_TRUE(read_at_least(rig.com2, &com2, com2.size() + 1, BOUND_S)) << com2;
    double second_at = monotonic_seconds();
    ASSERT_TRUE(read_until(rig.com2, &com2, "second\n", BOUND_S)) << com2;
    EXPECT_EQ(com2, "first line\nsecond\n");
    // Two seconds by the program's clock; a generous lower bound here.
    EXPECT_GE(second_at - first_at, 1.5);

    size_t menu = rig.s.wait_for_stdout(MENU_PROMPT, BOUND_S, rig.mark);
    ASSERT_NE(menu, std::string::npos);
    // The pause after the last line comes before the ports close and the menu returns.
    EXPECT_GE(monotonic_seconds() - second_at, 1.5);
    EXPECT_NE(rig.s.stdout_text().find(" nom du fichier?\n first line\nsecond\n"),
              std::string::npos)
        << rig.s.stdout_text();
    EXPECT_EQ(rig.end_program(), 0);
    EXPECT_EQ(rig.s.stderr_text().find("not sent"), std::string::npos) << rig.s.stderr_text();
}

TEST(FileSending, a_hold_that_never_ends_waits_until_a_key_and_counts_what_was_not_sent) {
    PtyRig rig;
    // The first line shows COM2 is open; the hold comes during the pause after it.
    const std::string rest = std::string(3000, 'x') + "\n";
    write_file(rig.dir.file("long.txt"), "a\n" + rest);
    ASSERT_TRUE(rig.start({"--com1", "none", "--com2", "pty"}));
    ASSERT_NE(rig.s.wait_for_stdout(MENU_PROMPT, BOUND_S), std::string::npos);
    rig.mark = rig.s.stdout_bytes();
    rig.s.send_stdin("1\nlong.txt\n");
    std::string com2;
    ASSERT_TRUE(read_until(rig.com2, &com2, "a\n", BOUND_S)) << com2;
    ASSERT_TRUE(write_all(rig.com2, "\x13", BOUND_S));
    // The ring fills (1023 bytes) and the next byte waits on the hold.
    ASSERT_NE(rig.s.wait_for_stdout("a\n" + std::string(1024, 'x'), BOUND_S, rig.mark),
              std::string::npos);
    ASSERT_TRUE(rig.leave_mode());
    const std::string not_sent = std::to_string(rest.size() - 1023);
    EXPECT_EQ(rig.s.wait_for_stderr_line("COM2 sending stopped: ([0-9]+) bytes not sent", BOUND_S),
              not_sent)
        << rig.s.stderr_text();
    EXPECT_EQ(
        rig.s.wait_for_stderr_line("COM2 closed while held by XOFF: ([0-9]+) queued", BOUND_S),
        "1023")
        << rig.s.stderr_text();
    EXPECT_EQ(rig.end_program(), 0);
    // Nothing left the port during the hold.
    char buf[4096];
    ssize_t n = read(rig.com2, buf, sizeof buf);
    EXPECT_LE(n, 0) << std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace
