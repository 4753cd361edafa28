// The operator's test: the program in a real terminal (a tmux session), live mode on the
// built-in receiver, a key back to the menu, and 200 to end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/live_session.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace {

constexpr double BOUND_S = 60;

TEST(OperatorTerminal, live_mode_shows_reports_a_key_returns_to_the_menu_and_200_ends) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    Tmux t(dir.path, BOUND_S);
    // The program's exit status lands in a file once the session's shell is done.
    std::string program = std::string("cd '") + dir.path + "' && '" + modes_binary() +
                          "' --com1 demo --com2 none 2>err.txt; echo \\$? > status.txt";
    ASSERT_TRUE(t.start(program)) << "tmux did not start";
    ASSERT_TRUE(t.wait_for(" choix (tout en decimal)")) << t.screen();

    t.keys("4 Enter");
    ASSERT_TRUE(t.wait_for("Taille bits")) << t.screen();
    t.keys("x");
    // Back at the menu: the last line of the screen is its prompt, with the key that
    // ended the mode typed ahead on it.
    double end = monotonic_seconds() + BOUND_S;
    bool at_menu = false;
    while (!at_menu && monotonic_seconds() < end) {
        std::string screen = t.screen();
        size_t prompt = screen.rfind(" choix (tout en decimal)");
        at_menu = prompt != std::string::npos &&
                  screen.find("Taille bits", prompt) == std::string::npos &&
                  screen.rfind("Selection commande") != std::string::npos &&
                  screen.rfind("Selection commande") > screen.rfind("Taille bits");
        if (!at_menu) usleep(100 * 1000);
    }
    ASSERT_TRUE(at_menu) << t.screen();
    // The 'x' is the start of the next entry: not a number, so the menu comes again.
    t.keys("Enter");
    t.keys("200 Enter");
    ASSERT_TRUE(t.wait_for("", true)) << t.screen();
    EXPECT_EQ(read_file(dir.file("status.txt")), "0\n") << read_file(dir.file("err.txt"));
    std::string err = read_file(dir.file("err.txt"));
    EXPECT_NE(err.find("COM1 is the built-in receiver"), std::string::npos) << err;
    EXPECT_GT(read_file(dir.file("File.log")).size(), 0u);
}

}  // namespace
