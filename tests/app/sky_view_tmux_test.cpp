// The table view in a real terminal (a tmux session): the built-in receiver's aircraft
// with their callsigns, squawks and motion; the replies only the sky takes; the terminal
// given back; File.log and COM2 as in the scrolling view.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/live_session.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace {

constexpr double BOUND_S = 60;
constexpr size_t DEMO_AIRCRAFT = 12;

struct Row {
    std::string hex, flight, squawk, altitude, selected, gs, track, rate, lat, lon, msgs, seen;
};

std::string cell(const std::string& line, size_t from, size_t width) {
    if (line.size() <= from) return "";
    std::string c = line.substr(from, width);
    size_t a = c.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    size_t b = c.find_last_not_of(' ');
    return c.substr(a, b - a + 1);
}

// The rows under the table's header, by the columns' places in it.
std::map<std::string, Row> table_rows(const std::string& screen) {
    std::map<std::string, Row> rows;
    std::istringstream lines(screen);
    bool in_table = false;
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("Hex     Cc Flight", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table || l.empty() || l.rfind("...", 0) == 0) continue;
        Row r{cell(l, 0, 7),   cell(l, 11, 8),  cell(l, 20, 6), cell(l, 27, 8),
              cell(l, 36, 7),  cell(l, 44, 5),  cell(l, 50, 5), cell(l, 56, 7),
              cell(l, 64, 10), cell(l, 75, 10), cell(l, 86, 6), cell(l, 93, 5)};
        if (!r.hex.empty()) rows[r.hex] = r;
    }
    return rows;
}

// Every demo aircraft with a callsign and a squawk; in the air, a velocity (ground speed
// and track); on the ground, a position and a ground speed.
bool complete(const std::map<std::string, Row>& rows, std::string* missing) {
    missing->clear();
    if (rows.size() < DEMO_AIRCRAFT) *missing = std::to_string(rows.size()) + " rows; ";
    for (const auto& [hex, r] : rows) {
        bool ok = !r.flight.empty() && !r.squawk.empty();
        if (r.altitude == "ground")
            ok = ok && !r.lat.empty() && !r.lon.empty() && !r.gs.empty();
        else
            ok = ok && !r.gs.empty() && !r.track.empty();
        if (!ok) *missing += hex + " ";
    }
    return missing->empty();
}

std::string program_line(const TempDir& dir, const std::string& args) {
    return std::string("cd '") + dir.path + "' && '" + modes_binary() + "' " + args +
           " 2>err.txt; echo \\$? > status.txt";
}

// A key leaves live mode; the terminal is back on its main screen, the menu on it.
void leave_and_end(const Tmux& t, const TempDir& dir) {
    t.keys("x");
    double end = monotonic_seconds() + BOUND_S;
    bool back = false;
    while (!back && monotonic_seconds() < end) {
        std::string screen = t.screen(false);
        back = t.pane("#{alternate_on}") == "0" &&
               screen.find(" choix (tout en decimal) x") != std::string::npos &&
               screen.find("frames/s") == std::string::npos;
        if (!back) usleep(100 * 1000);
    }
    EXPECT_TRUE(back) << t.screen();
    EXPECT_EQ(t.pane("#{cursor_flag}"), "1");
    t.keys("Enter");
    t.keys("200 Enter");
    ASSERT_TRUE(t.wait_for("", true)) << t.screen();
    EXPECT_EQ(read_file(dir.file("status.txt")), "0\n") << read_file(dir.file("err.txt"));
}

TEST(TableView, every_demo_aircraft_shows_its_callsign_squawk_and_motion) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    Tmux t(dir.path, BOUND_S);
    ASSERT_TRUE(
        t.start(program_line(dir, "--com1 demo --com2 file:sentences.txt --view table"), 120, 30));
    ASSERT_TRUE(t.wait_for(" choix (tout en decimal)")) << t.screen();
    double started = monotonic_seconds();
    t.keys("4 Enter");

    std::string missing = "no table";
    std::string screen;
    while (monotonic_seconds() < started + BOUND_S) {
        screen = t.screen(false);
        if (complete(table_rows(screen), &missing)) break;
        usleep(200 * 1000);
    }
    double took = monotonic_seconds() - started;
    EXPECT_EQ(missing, "") << screen;
    // A figure, not a bound: the demo tells everything within 10 s of simulated time
    // (checked without a clock in tests/sky), the terminal adds its own delays.
    RecordProperty("seconds_to_a_complete_table", std::to_string(took));
    std::printf("table complete %.1f s after choosing live mode\n", took);
    EXPECT_EQ(table_rows(screen).size(), DEMO_AIRCRAFT) << screen;
    EXPECT_EQ(screen.rfind("frames/s ", 0), 0u) << screen;
    // None of the per-frame texts reach the screen.
    for (const char* text : {"Taille bits", "CRC OK", "database pleine", "phrase COM2"})
        EXPECT_EQ(screen.find(text), std::string::npos) << text << "\n" << screen;

    leave_and_end(t, dir);
    std::string err = read_file(dir.file("err.txt"));
    EXPECT_NE(err.find("modes-console: receiver position 48.6000,2.3500 (the built-in "
                       "receiver's centre)\n"),
              std::string::npos)
        << err;
    // File.log and COM2 as in the scrolling view: the frames received, the sentences sent.
    EXPECT_NE(read_file(dir.file("File.log")).find("*8D"), std::string::npos);
    EXPECT_NE(read_file(dir.file("sentences.txt")).find(",50,17,"), std::string::npos);
}

TEST(TableView, interrogated_all_calls_and_long_replies_update_the_sky) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    // The frames of the transcript case whose console output is that of the console
    // before the sky: DF 11 with nonzero interrogator codes, DF 16, 20 and 21.
    std::string frames = read_file(std::string(MODES_TEST_DATA) +
                                   "/transcripts/replay_frames_only_the_sky_takes/files/"
                                   "sky-frames.txt");
    ASSERT_FALSE(frames.empty());
    write_file(dir.file("frames.txt"), frames);
    Tmux t(dir.path, BOUND_S);
    ASSERT_TRUE(t.start(
        program_line(dir, "--com1 file:frames.txt --com2 none --view table --ttl 3600"), 120, 30));
    ASSERT_TRUE(t.wait_for(" choix (tout en decimal)")) << t.screen();
    t.keys("4 Enter");
    std::map<std::string, Row> rows;
    double end = monotonic_seconds() + BOUND_S;
    while (monotonic_seconds() < end) {
        rows = table_rows(t.screen(false));
        if (rows.count("4840D6") && rows["4840D6"].msgs == "7" && rows.count("3C6586") &&
            rows["3C6586"].msgs == "4")
            break;
        usleep(200 * 1000);
    }
    ASSERT_EQ(rows.size(), 2u) << t.screen();
    // 2 identifications, DF 11 for interrogator 9 and for SI 0x45, DF 16, DF 20, DF 21.
    EXPECT_EQ(rows["4840D6"].msgs, "7");
    EXPECT_EQ(rows["4840D6"].flight, "KLM1023");
    EXPECT_EQ(rows["4840D6"].squawk, "2113");     // from DF 21
    EXPECT_EQ(rows["4840D6"].altitude, "12000");  // DF 16 said 11000, then DF 20 12000
    // Heard only in DF 11 with codes 1, 14 and SI 0x50, then a DF 20.
    EXPECT_EQ(rows["3C6586"].msgs, "4");
    EXPECT_EQ(rows["3C6586"].altitude, "24000");
    leave_and_end(t, dir);
    // File.log: the bytes as received.
    EXPECT_EQ(read_file(dir.file("File.log")), frames);
}

// The program under the session's shell.
pid_t program_pid(const Tmux& t) {
    std::string shell = t.pane("#{pane_pid}");
    std::string pid = tmux_run("pgrep -P " + shell + " -x modes-console");
    return static_cast<pid_t>(std::atol(pid.c_str()));
}

TEST(TableView, ctrl_c_or_a_second_signal_gives_the_terminal_back) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "two SIGTERMs" : "Ctrl-C");
        TempDir dir;
        Tmux t(dir.path, BOUND_S);
        // The shell stays on, so the pane can be looked at once the program has ended.
        ASSERT_TRUE(t.start(
            program_line(dir, "--com1 demo --com2 none --view table") + "; sleep 120", 120, 30));
        ASSERT_TRUE(t.wait_for(" choix (tout en decimal)")) << t.screen();
        t.keys("4 Enter");
        ASSERT_TRUE(t.wait_for("Hex     Cc Flight")) << t.screen();
        ASSERT_EQ(t.pane("#{alternate_on}"), "1");
        if (twice) {
            pid_t pid = program_pid(t);
            ASSERT_GT(pid, 0);
            kill(pid, SIGTERM);
            kill(pid, SIGTERM);
        } else {
            t.keys("C-c");
        }
        double end = monotonic_seconds() + BOUND_S;
        while (read_file(dir.file("status.txt")).empty() && monotonic_seconds() < end)
            usleep(100 * 1000);
        std::string status = read_file(dir.file("status.txt"));
        // Ctrl-C ends the program cleanly; a second signal, at once, killed by it (143),
        // unless the clean way out was quicker.
        if (twice)
            EXPECT_TRUE(status == "143\n" || status == "0\n") << status;
        else
            EXPECT_EQ(status, "0\n");
        EXPECT_EQ(t.pane("#{alternate_on}"), "0");
        EXPECT_EQ(t.pane("#{cursor_flag}"), "1");
    }
}

}  // namespace
