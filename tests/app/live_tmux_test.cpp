// The operator's test: the program in a real terminal (a tmux session), live mode on the
// built-in receiver, a key back to the menu, and 200 to end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/live_session.h"
#include "support/run_binary.h"

namespace {

constexpr double BOUND_S = 60;

// Runs a command, returns its standard output; *status gets its exit status.
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

bool have_tmux() {
    int status = -1;
    run("tmux -V >/dev/null 2>&1", &status);
    return status == 0;
}

// A tmux server of our own (its own socket), so nothing of the user's is touched.
struct Tmux {
    std::string socket;
    explicit Tmux(const std::string& dir) : socket(dir + "/tmux.sock") {}
    ~Tmux() { run(cmd("kill-server") + " 2>/dev/null"); }
    std::string cmd(const std::string& args) const { return "tmux -S '" + socket + "' " + args; }
    std::string screen() const { return run(cmd("capture-pane -p -t op -S -60") + " 2>/dev/null"); }
    bool alive() const {
        int status = -1;
        run(cmd("has-session -t op") + " 2>/dev/null", &status);
        return status == 0;
    }
    // Polls the screen until it shows text (or, with gone, until the session has ended).
    bool wait_for(const std::string& text, bool gone = false) const {
        double end = monotonic_seconds() + BOUND_S;
        while (monotonic_seconds() < end) {
            if (gone ? !alive() : screen().find(text) != std::string::npos) return true;
            usleep(100 * 1000);
        }
        return false;
    }
};

TEST(OperatorTerminal, live_mode_shows_reports_a_key_returns_to_the_menu_and_200_ends) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    Tmux t(dir.path);
    // The program's exit status lands in a file once the session's shell is done.
    std::string program = std::string("cd '") + dir.path + "' && '" + modes_binary() +
                          "' --com1 demo --com2 none 2>err.txt; echo \\$? > status.txt";
    int status = -1;
    run(t.cmd("new-session -d -s op -x 200 -y 50 \"" + program + "\""), &status);
    ASSERT_EQ(status, 0) << "tmux did not start";
    ASSERT_TRUE(t.wait_for(" choix (tout en decimal)")) << t.screen();

    run(t.cmd("send-keys -t op 4 Enter"));
    ASSERT_TRUE(t.wait_for("Taille bits")) << t.screen();
    run(t.cmd("send-keys -t op x"));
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
    run(t.cmd("send-keys -t op Enter"));
    run(t.cmd("send-keys -t op 200 Enter"));
    ASSERT_TRUE(t.wait_for("", true)) << t.screen();
    EXPECT_EQ(read_file(dir.file("status.txt")), "0\n") << read_file(dir.file("err.txt"));
    std::string err = read_file(dir.file("err.txt"));
    EXPECT_NE(err.find("COM1 is the built-in receiver"), std::string::npos) << err;
    EXPECT_GT(read_file(dir.file("File.log")).size(), 0u);
}

}  // namespace
