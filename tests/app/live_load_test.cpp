// Live mode fed at the full COM1 line rate for a few seconds (bench/live_load runs the
// long version and prints the figures): no byte is lost and every frame is decoded.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "receiver/traffic_sim.h"
#include "support/live_fixture.h"

namespace {

using namespace live;

constexpr double FEED_S = 5;

// Five seconds at 11520 bytes/s: the built-in receiver's sky, sped up to fill the line.
std::string feed_text() {
    traffic_sim_start(TrafficSimConfig{48.60, 2.35, 1}, 0);
    std::string text;
    uint8_t buf[65536];
    for (uint64_t us = 1000000; text.size() < 11520 * FEED_S; us += 1000000) {
        size_t n = traffic_sim_read(us, buf, sizeof buf);
        text.append(reinterpret_cast<const char*>(buf), n);
    }
    // Ends after a whole line, so every frame in it can be decoded.
    return text.substr(0, text.rfind('\n') + 1);
}

TEST(LiveLoad, full_line_rate_loses_no_byte_and_decodes_every_frame) {
    std::string fed = feed_text();
    size_t frames = count_of(fed, ";");
    PtyRig rig;
    rig.s.count_in_stdout({"Taille bits"});
    rig.s.keep_stdout_tail(1 << 16);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.enter_live_mode());
    // COM2 is read as it comes, as a display would.
    std::string com2;
    size_t done = 0;
    double end = monotonic_seconds() + 4 * FEED_S + BOUND_S;
    while (done < fed.size() && monotonic_seconds() < end) {
        pollfd fds[2] = {{rig.com1, POLLOUT, 0}, {rig.com2, POLLIN, 0}};
        poll(fds, 2, 100);
        char buf[4096];
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(rig.com2, buf, sizeof buf);
            if (n > 0) com2.append(buf, static_cast<size_t>(n));
        }
        if (!(fds[0].revents & POLLOUT)) continue;
        ssize_t n = write(rig.com1, fed.data() + done, fed.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
    }
    ASSERT_EQ(done, fed.size());
    ASSERT_TRUE(rig.sync("--fed--\n"));
    EXPECT_EQ(rig.s.count(0), frames);
    ASSERT_TRUE(rig.leave_mode());
    EXPECT_EQ(rig.end_program(), 0);

    std::string out = rig.s.stdout_text();
    EXPECT_EQ(out.find(" COM1 debordement"), std::string::npos) << rig.tail();
    std::string log = read_file(rig.dir.file("File.log"));
    ASSERT_GE(log.size(), fed.size());
    EXPECT_TRUE(log.compare(log.size() - fed.size() - 8, std::string::npos, fed + "--fed--\n") == 0)
        << "File.log differs from what was sent";
    EXPECT_EQ(rig.s.stderr_text().find("lost"), std::string::npos) << rig.s.stderr_text();
}

}  // namespace
