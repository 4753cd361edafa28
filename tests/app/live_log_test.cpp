// `--live` and File.log: a log that cannot be used at the start ends the program with a
// failure after the line saying why; bytes that come while it cannot be reopened after
// SIGHUP are counted when the mode ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

#include "support/run_binary.h"
#include "support/station_run.h"

namespace {

TEST(LiveLog, a_file_log_that_cannot_be_used_at_the_start_ends_live_with_status_1) {
    struct Case {
        const char* name;
        bool held;  // by another console in the folder, else File.log is a folder
        const char* said;
    } const cases[] = {
        {"a folder", false, "modes-console: cannot open 'File.log': Is a directory\n"},
        {"held", true, "modes-console: File.log is in use by another process (pid "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        StationRun holder;
        if (c.held) {
            ASSERT_TRUE(station_start(&holder, modes_binary(), {"--live"}, dir.path));
            ASSERT_TRUE(wait_until([&] { return file_exists(dir.file("File.log")); }, 30));
        } else {
            ASSERT_EQ(mkdir(dir.file("File.log").c_str(), 0755), 0);
        }
        RunResult r = run_binary({"--live", "--com1", "none", "--com2", "none"}, "", dir.path);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (c.held) {
            EXPECT_EQ(station_stop(&holder, SIGTERM), 0);
        }
    }
}

TEST(LiveLog, bytes_received_while_file_log_cannot_be_reopened_are_counted) {
    TempDir dir;
    StationRun s;
    ASSERT_TRUE(station_start(&s, modes_binary(), {"--live"}, dir.path));
    std::string log = dir.file("File.log");
    ASSERT_TRUE(wait_until([&] { return file_exists(log); }, 30));
    ASSERT_EQ(rename(log.c_str(), dir.file("File.log.1").c_str()), 0);
    ASSERT_EQ(mkdir(log.c_str(), 0755), 0);
    kill(s.p.pid, SIGHUP);
    ASSERT_FALSE(station_wait_err(&s, "File.log could not be reopened").empty()) << station_err(&s);
    // The built-in receiver goes on: let some of its frames come with nowhere to go.
    size_t out = station_out(&s).size();
    ASSERT_TRUE(wait_until([&] { return station_out(&s).size() > out + 2000; }, 30));
    ASSERT_EQ(rmdir(log.c_str()), 0);
    kill(s.p.pid, SIGHUP);
    ASSERT_TRUE(wait_until([&] { return file_exists(log); }, 30));
    EXPECT_EQ(station_stop(&s, SIGTERM), 0);
    std::smatch m;
    std::string err = station_err(&s);
    ASSERT_TRUE(std::regex_search(
        err, m,
        std::regex("modes-console: ([0-9]+) bytes could not be written to File.log \\(it could "
                   "not be reopened\\)\n")))
        << err;
    EXPECT_GT(std::stoull(m[1]), 0u);
    EXPECT_EQ(err.find("could not be written"), err.rfind("could not be written")) << err;
}

}  // namespace
