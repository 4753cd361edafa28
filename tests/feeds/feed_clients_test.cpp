// Feed clients on a quiet line: one that closes is released though no send fails, and at
// the descriptor limit the clients waiting are refused rather than left to spin the
// network thread.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "feeds/feeds.h"
#include "support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

bool wait_for(const std::function<bool()>& done, double seconds = 20) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the directory's own
}

uint16_t raw_port() {
    std::string bound = feeds_bound("raw");
    return static_cast<uint16_t>(std::stoi(bound.substr(bound.rfind(':') + 1)));
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

FeedsConfig raw_feed() {
    FeedsConfig c;
    c.raw.enabled = true;
    c.raw.port = 0;
    return c;
}

TEST(FeedClients, a_client_that_closes_on_a_quiet_feed_is_released) {
    ASSERT_TRUE(feeds_start(raw_feed()));
    int before = open_descriptors();
    for (int i = 0; i < 40; ++i) {
        int fd = connect_to(raw_port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(wait_for([&] { return feeds_stats().clients >= uint64_t(i + 1); }));
        close(fd);
    }
    EXPECT_TRUE(wait_for([&] { return open_descriptors() <= before; }))
        << open_descriptors() << " open, " << before << " before";
    feeds_stop();
}

// A child process holds more clients than the descriptors left to the feeds allow.
TEST(FeedClients, at_the_descriptor_limit_waiting_clients_are_refused_without_spinning) {
    ASSERT_TRUE(feeds_start(raw_feed()));
    uint16_t port = raw_port();
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    rlimit low = old;
    low.rlim_cur = rlim_t(open_descriptors() + 8);
    testing::internal::CaptureStderr();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    pid_t child = fork();
    if (child == 0) {
        // Only system calls here: the parent has threads.
        setrlimit(RLIMIT_NOFILE, &old);
        close(ready[0]);
        close(hold[1]);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        for (int i = 0; i < 30; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        (void)!read(hold[0], &c, 1);
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // A second of the clients waiting: a thread spinning on the listener would use it all.
    double cpu0 = cpu_seconds();
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = cpu_seconds() - cpu0;
    setrlimit(RLIMIT_NOFILE, &old);
    close(hold[1]);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    EXPECT_LT(cpu, wall / 2);
    // Free again: a new client is served (counted before it connects: the network thread
    // may take it at once).
    uint64_t before = feeds_stats().clients;
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(wait_for([&] { return feeds_stats().clients > before; }));
    close(fd);
    feeds_stop();
    std::string err = testing::internal::GetCapturedStderr();
    size_t said = err.find("raw feed: out of descriptors, refusing clients");
    EXPECT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find("refusing clients", said + 60), std::string::npos) << err;
    EXPECT_NE(err.find(" clients refused for want of descriptors"), std::string::npos) << err;
}

}  // namespace
