// The console's two layers over one scripted standard input (a pipe), as a session
// reads them: formatted reads take whole lines, getch/kbhit the bytes after them.
#include "runtime/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// Puts a pipe holding script on standard input for the test's lifetime.
struct ScriptedStdin {
    int saved = -1;
    explicit ScriptedStdin(const std::string& script) {
        int p[2];
        if (pipe(p) != 0) return;
        ssize_t n = write(p[1], script.data(), script.size());
        (void)n;
        close(p[1]);
        saved = dup(STDIN_FILENO);
        dup2(p[0], STDIN_FILENO);
        close(p[0]);
    }
    ~ScriptedStdin() {
        if (saved >= 0) {
            dup2(saved, STDIN_FILENO);
            close(saved);
        }
    }
};

std::string word(int* got, size_t cap = 256) {
    char buf[256];
    *got = console_read_word(buf, cap);
    return *got >= 0 ? std::string(buf) : std::string("<end>");
}

// One scripted input, read step by step; the console keeps its state (the end of
// input is for good), so the whole session is one test.
TEST(Console, session_over_a_pipe_reads_as_the_dos_console_did) {
    ScriptedStdin in(
        "  42 -7\n"
        "abc 5\n"
        "12abc\n"
        "file.txt\n"
        "nq\n"
        "1.5 x\n"
        "a_name_longer_than_the_buffer\n");
    int value = 0;
    int got = 0;

    EXPECT_EQ(console_read_int(&value), 1);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(console_read_int(&value), 1) << "a number further on the same line";
    EXPECT_EQ(value, -7);
    value = 99;
    EXPECT_EQ(console_read_int(&value), 0) << "not a number";
    EXPECT_EQ(value, 99);
    EXPECT_EQ(console_read_int(&value), 1) << "\"abc 5\" was discarded whole";
    EXPECT_EQ(value, 12);
    EXPECT_EQ(word(&got), "abc") << "what %d left stays for the next read";
    EXPECT_EQ(got, 1);
    EXPECT_EQ(word(&got), "file.txt");

    // The line end after the name stays in the line; the keys come after it.
    EXPECT_EQ(getch(), 'n');
    EXPECT_EQ(getch(), 'q');
    EXPECT_EQ(kbhit(), 1) << "the line feed typed after q";

    float f = 0;
    EXPECT_EQ(console_read_float(&f), 1);
    EXPECT_FLOAT_EQ(f, 1.5f);
    f = 0;
    EXPECT_EQ(console_read_float(&f), 0) << "not a number";
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(word(&got), "x") << "the text a failed %f left";

    EXPECT_EQ(word(&got, 8), "a_name_");
    EXPECT_EQ(got, 0) << "a token longer than the buffer is cut and flagged";

    EXPECT_FALSE(console_quit_requested());
    EXPECT_EQ(console_read_int(&value), -1);
    EXPECT_EQ(word(&got), "<end>");
    EXPECT_EQ(console_read_float(&f), -1);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(kbhit(), 1);
    EXPECT_TRUE(console_quit_requested());
    EXPECT_FALSE(console_interrupted());
}

// What the in-process menu fuzz target relies on: each reset is a fresh session on the
// given descriptor, whatever the one before left (its end of input included).
TEST(Console, reset_for_input_starts_a_fresh_session_on_the_descriptor) {
    for (const char* script : {"3 rest\nkeys", "7\n"}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        std::string s(script);
        ASSERT_EQ(write(p[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
        close(p[1]);
        console_reset_for_input(p[0], true);
        int value = 0;
        EXPECT_EQ(console_read_int(&value), 1) << script;
        EXPECT_EQ(value, script[0] - '0') << script;
        delay(60 * 60 * 1000);  // an hour, skipped
        EXPECT_FALSE(console_quit_requested()) << script;
        while (console_read_int(&value) >= 0) {
        }
        EXPECT_EQ(getch(), 0) << script;
        EXPECT_TRUE(console_quit_requested()) << script;
        close(p[0]);
    }
    console_reset_for_input(STDIN_FILENO, false);
}

// Live mode's wait: the keyboard and another descriptor (the interrupt event) together.
TEST(Console, wait_key_or_ends_for_the_descriptor_a_key_or_its_deadline) {
    int keys[2], event[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(event), 0);
    console_reset_for_input(keys[0], true);
    EXPECT_FALSE(console_wait_key_or(event[0], 10)) << "nothing came: its deadline";
    EXPECT_FALSE(console_wait_key_or(-1, 10)) << "no descriptor";

    ASSERT_EQ(write(event[1], "e", 1), 1);
    EXPECT_TRUE(console_wait_key_or(event[0], 10000)) << "the descriptor";
    char c;
    ASSERT_EQ(read(event[0], &c, 1), 1);

    ASSERT_EQ(write(keys[1], "k", 1), 1);
    EXPECT_FALSE(console_wait_key_or(event[0], 10000)) << "a key ends the wait";
    EXPECT_EQ(kbhit(), 1);
    // With a key waiting the keyboard is not watched, and the descriptor still is.
    ASSERT_EQ(write(keys[1], "j", 1), 1);
    ASSERT_EQ(write(event[1], "e", 1), 1);
    EXPECT_TRUE(console_wait_key_or(event[0], 10000));
    ASSERT_EQ(read(event[0], &c, 1), 1);
    EXPECT_EQ(getch(), 'k');
    EXPECT_EQ(getch(), 'j');

    close(keys[1]);
    EXPECT_FALSE(console_wait_key_or(event[0], 10000)) << "the end of input ends it";
    for (int fd : {keys[0], event[0], event[1]}) close(fd);
    console_reset_for_input(STDIN_FILENO, false);
}

}  // namespace
