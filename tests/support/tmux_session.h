// A program under test in a real terminal: a tmux server of the test's own (its own
// socket, so nothing of the user's is touched), one session "op", its screen read back.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/live_session.h"

// Runs a command, returns its standard output; *status gets its exit status.
inline std::string tmux_run(const std::string& command, int* status = nullptr) {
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

inline bool have_tmux() {
    int status = -1;
    tmux_run("tmux -V >/dev/null 2>&1", &status);
    return status == 0;
}

struct Tmux {
    std::string socket;
    double bound_s;
    explicit Tmux(const std::string& dir, double bound = 60)
        : socket(dir + "/tmux.sock"), bound_s(bound) {}
    ~Tmux() { tmux_run(cmd("kill-server") + " 2>/dev/null"); }
    std::string cmd(const std::string& args) const { return "tmux -S '" + socket + "' " + args; }
    // Starts the session running a shell command line, in a terminal of cols x rows.
    bool start(const std::string& command, int cols = 200, int rows = 50) const {
        int status = -1;
        tmux_run(cmd("new-session -d -s op -x " + std::to_string(cols) + " -y " +
                     std::to_string(rows) + " \"" + command + "\""),
                 &status);
        return status == 0;
    }
    void keys(const std::string& keys) const { tmux_run(cmd("send-keys -t op " + keys)); }
    // The visible screen (and, with history, the 60 lines above it).
    std::string screen(bool history = true) const {
        return tmux_run(cmd(std::string("capture-pane -p -t op") + (history ? " -S -60" : "")) +
                        " 2>/dev/null");
    }
    // A format of the pane (e.g. "#{alternate_on}").
    std::string pane(const std::string& format) const {
        std::string out = tmux_run(cmd("display -p -t op '" + format + "'") + " 2>/dev/null");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    bool alive() const {
        int status = -1;
        tmux_run(cmd("has-session -t op") + " 2>/dev/null", &status);
        return status == 0;
    }
    // Polls the screen until it shows text (or, with gone, until the session has ended).
    bool wait_for(const std::string& text, bool gone = false) const {
        double end = monotonic_seconds() + bound_s;
        while (monotonic_seconds() < end) {
            if (gone ? !alive() : screen().find(text) != std::string::npos) return true;
            usleep(100 * 1000);
        }
        return false;
    }
};
