// Two consoles in one folder: the one whose mode has File.log holds it (a POSIX record
// lock); the other is told who holds it, runs its modes without the log, and can never
// empty it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/live_fixture.h"

namespace {

using namespace live;

const std::string FRAME_112 = "*8D4840D6202CC371C32CE0576098;\n";

TEST(LogLock, a_second_console_is_told_who_holds_file_log_and_cannot_write_or_empty_it) {
    PtyRig first;
    ASSERT_TRUE(first.start({"--com1", "pty", "--com2", "none"}));
    ASSERT_TRUE(first.enter_live_mode());
    const std::string fed = joined(tracked_frames()) + "--first--\n";
    ASSERT_TRUE(write_all(first.com1, joined(tracked_frames()), BOUND_S));
    ASSERT_TRUE(first.sync("--first--\n"));
    write_file(first.dir.file("frames.txt"), FRAME_112 + "\n");
    write_file(first.dir.file("one.txt"), "x\n");

    // Live, replay, extraction and file sending each find File.log taken.
    LiveSession second;
    ASSERT_TRUE(second.start(modes_binary(), {"--com1", "none", "--com2", "none"}, first.dir.path));
    const std::string holder = "File.log is in use by another process \\(pid ([0-9]+)\\)";
    struct {
        const char* keys;
        const char* console_text;
    } const modes[] = {
        {"4\n", "erreur ouverture out\n"},
        {"3\nframes.txt\n", "erreur ouverture out\n"},
        {"2\nframes.txt\n", " nom du fichier?\n erreur ouverture out\n"},
        {"1\none.txt\n", " nom du fichier?\n erreur ouverture out\n"},
    };
    size_t from = 0;
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.keys);
        from = second.wait_for_stdout(MENU_PROMPT, BOUND_S, from);
        ASSERT_NE(from, std::string::npos) << second.stdout_text();
        second.send_stdin(mode.keys);
        size_t at = second.wait_for_stdout(
            std::string(MENU_PROMPT) + mode.console_text + "\nSelection commande", BOUND_S,
            from - std::string(MENU_PROMPT).size());
        ASSERT_NE(at, std::string::npos) << second.stdout_text();
    }
    EXPECT_EQ(second.wait_for_stderr_line(holder, BOUND_S), std::to_string(first.s.pid()))
        << second.stderr_text();
    second.send_stdin("200\n");
    EXPECT_EQ(second.wait_exit(BOUND_S), 0);
    // Once per mode, and nothing else about File.log.
    EXPECT_EQ(count_of(second.stderr_text(), "is in use by another process"), 4u)
        << second.stderr_text();
    EXPECT_EQ(count_of(second.stderr_text(), "File.log"), 4u) << second.stderr_text();

    // The fixed decoding test runs without the log, its output unchanged, and leaves
    // the log in use alone.
    TempDir fresh;
    RunResult alone = run_binary({"--com1", "none", "--com2", "none"}, "5\n200\n", fresh.path);
    RunResult beside = run_binary({"--com1", "none", "--com2", "none"}, "5\n200\n", first.dir.path);
    EXPECT_EQ(beside.status, 0);
    EXPECT_EQ(beside.out, alone.out);
    EXPECT_NE(beside.err.find("File.log is in use by another process (pid " +
                              std::to_string(first.s.pid()) + ")\n"),
              std::string::npos)
        << beside.err;

    // The first console's log is whole: nothing of the second in it, nothing emptied.
    ASSERT_TRUE(first.sync("--still-first--\n"));
    ASSERT_TRUE(first.leave_mode());
    std::string log = read_file(first.dir.file("File.log"));
    EXPECT_NE(log.find(fed + "--still-first--\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(FRAME_112), std::string::npos) << log;

    // Back at the menu the first holds nothing: another console extracts into the log.
    RunResult later =
        run_binary({"--com1", "none", "--com2", "none"}, "3\nframes.txt\n200\n", first.dir.path);
    EXPECT_EQ(later.err.find("in use"), std::string::npos) << later.err;
    EXPECT_EQ(read_file(first.dir.file("File.log")), FRAME_112) << later.out;
    EXPECT_EQ(first.end_program(), 0);
}

}  // namespace
