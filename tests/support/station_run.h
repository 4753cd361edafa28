// The real modes-console running as a station for tests of its feeds: standard output
// drained (live mode writes a report per frame), standard error kept and searched for the
// lines that name the feeds' ports, a stop by signal with a bound. Also what the tests of
// real clients need: programs looked up on PATH, free ports, a bounded wait.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn.h"

struct StationRun {
    Spawned p;
    std::thread out_thread, err_thread;
    std::mutex lock;
    std::string out, err;
    int status = -1;  // exit status once stopped, 128 + signal when killed

    StationRun() = default;
    StationRun(const StationRun&) = delete;
    StationRun& operator=(const StationRun&) = delete;
    ~StationRun();
};

// Starts binary with args in cwd; input (may be empty) is written to its standard input,
// which is then closed unless keep_input_open.
bool station_start(StationRun* s, const std::string& binary, const std::vector<std::string>& args,
                   const std::string& cwd, const std::string& input = "",
                   bool keep_input_open = false);
// Waits until standard error holds a line containing text; returns that line.
std::string station_wait_err(StationRun* s, const std::string& text, double seconds = 30);
// The port of "PROGRAM: <what> on HOST:PORT" (e.g. "raw feed"), 0 if never said.
uint16_t station_port(StationRun* s, const std::string& what, double seconds = 30);
std::string station_err(StationRun* s);
std::string station_out(StationRun* s);
// Sends sig and waits (bounded) for the end; returns the exit status (-1: did not end,
// then killed).
int station_stop(StationRun* s, int sig, double seconds = 60);
bool station_running(StationRun* s);

bool wait_until(const std::function<bool()>& done, double seconds);
// A port free on 127.0.0.1 now (bound, read and released).
uint16_t free_port();
// The full path of a program on PATH, "" when there is none.
std::string find_program(const std::string& name);
// True when the tests run in CI (CI=true): a missing tool then fails the test.
bool running_in_ci();

// A test that needs a tool: skipped without it, failed when CI=true.
#define REQUIRE_TOOL(available, what)                                                  \
    do {                                                                               \
        if (!(available)) {                                                            \
            if (running_in_ci()) FAIL() << (what) << " is missing (CI=true needs it)"; \
            GTEST_SKIP() << (what) << " is missing";                                   \
        }                                                                              \
    } while (0)
