// A feeder already waiting as --live starts (a service restarted with its receiver
// connected): every byte it sends, before the driver opens COM1 and after, reaches the
// line, so File.log holds all of it in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/loopback.h"
#include "support/run_binary.h"
#include "support/station_run.h"

namespace {

constexpr int LINES = 300;

// Lines of distinct frames, as a receiver's raw feed sends them.
std::string feed_lines() {
    std::string out;
    for (int i = 0; i < LINES; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "*8D%06X202CC371C32CE0576098;\r\n", i);
        out += line;
    }
    return out;
}

// Sends the lines from the first moment on, in bursts 20 ms apart, so that the sending
// spans the program's start-up.
void feed(int fd, const std::string& lines) {
    const size_t burst = lines.size() / 30;
    for (size_t off = 0; off < lines.size(); off += burst) {
        size_t n = std::min(burst, lines.size() - off);
        ASSERT_EQ(send(fd, lines.data() + off, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void expect_file_log_holds_all(StationRun* s, const TempDir& dir, const std::string& lines) {
    std::string log;
    EXPECT_TRUE(wait_until(
        [&] {
            log = read_file(dir.file("File.log"));
            return log.size() >= lines.size();
        },
        30))
        << "File.log holds " << log.size() << " of " << lines.size() << " bytes";
    EXPECT_EQ(station_stop(s, SIGTERM), 0);
    EXPECT_EQ(read_file(dir.file("File.log")), lines);
    EXPECT_NE(station_err(s).find("live ended: 300 frames"), std::string::npos) << station_err(s);
    EXPECT_NE(station_err(s).find("lost: 0 COM1 bytes"), std::string::npos) << station_err(s);
}

TEST(LiveStart, a_client_waiting_on_a_listen_com1_loses_nothing) {
    TempDir dir;
    uint16_t port = free_port();
    StationRun s;
    ASSERT_TRUE(station_start(&s, modes_binary(),
                              {"--live", "--com1", "listen:127.0.0.1:" + std::to_string(port)},
                              dir.path));
    int fd = -1;
    ASSERT_TRUE(wait_until([&] { return (fd = connect_to(port)) >= 0; }, 30));
    const std::string lines = feed_lines();
    feed(fd, lines);
    expect_file_log_holds_all(&s, dir, lines);
    close(fd);
}

TEST(LiveStart, a_tcp_com1_server_sending_at_accept_loses_nothing) {
    TempDir dir;
    int listener = loopback_listener();
    ASSERT_GE(listener, 0);
    StationRun s;
    ASSERT_TRUE(station_start(
        &s, modes_binary(),
        {"--live", "--com1", "tcp:127.0.0.1:" + std::to_string(port_of(listener))}, dir.path));
    int fd = accept_within(listener, 30);
    ASSERT_GE(fd, 0);
    const std::string lines = feed_lines();
    feed(fd, lines);
    expect_file_log_holds_all(&s, dir, lines);
    close(fd);
    close(listener);
}

}  // namespace
