// File-sending mode (1) end to end: the file leaves COM2 byte for byte, with the pause
// after each line, and reaches the far end of COM2's pty.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/live_fixture.h"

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

}  // namespace
