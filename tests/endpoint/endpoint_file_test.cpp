// The file endpoint: playback at the line rate from each opening of the port, and what
// the port sends appended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "endpoint/endpoint.h"
#include "support/endpoint_test_support.h"
#include "support/run_binary.h"

namespace {

using EndpointPtr = std::unique_ptr<Endpoint, EndpointCloser>;

// Three frames of 31 characters and one of 17, line ends included, make 110 bytes; the tests that
// check announcements take this size from FRAMES.size().
const std::string FRAMES =
    "*8D4840D6202CC371C32CE0576098;\n"
    "*8D40621D58C382D690C8AC2863A7;\n"
    "*8D40621D58C386435CC412692AD6;\n"
    "*5D4840D6A12C3F;\n";

// A failed open is recorded here with its reason but still returns null, because ASSERT_NE cannot
// be used in a function that returns a value. Each caller therefore has to assert on the result
// before using it.
EndpointPtr open_file(const std::string& path, int com = 1) {
    char why[256] = "";
    std::string ep_name = "file:" + path;
    EndpointPtr ep(endpoint_open(ep_name.c_str(), com, TEST_DEMO_SKY, why, sizeof why));
    EXPECT_NE(ep, nullptr) << why;
    return ep;
}

// Serves the endpoint until it has no next time to give, which is how a file endpoint shows that
// its playback is over. The result of serve_until is not checked: if the playback stalls, the
// caller's comparison fails on a text that is too short.
std::string play(Endpoint* ep) {
    std::string got;
    serve_until(
        ep, [&] { return endpoint_next_time(ep, test_now_ns()) < 0; }, &got);
    return got;
}

// Closing the file flushes the data, so it is in the file by the time the next step of a test
// runs.
void append(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "ab");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

TEST(EndpointFile, plays_what_the_file_holds_once_the_port_is_open) {
    TempDir dir;
    write_file(dir.file("in.txt"), FRAMES);
    EndpointPtr ep = open_file(dir.file("in.txt"));
    ASSERT_NE(ep, nullptr);
    Endpoint* e = ep.get();
    endpoint_set_line(e, LineSettings{115200, 8, 'N', 1});
    uint8_t buf[256];
    // The read is told that the time is a second from now. At 115200 baud with 10 bits a character
    // that is room for 11520 characters, so getting none of the 110 shows that the closed port
    // holds them back, not the line rate.
    EXPECT_EQ(e->ops->read(e, buf, sizeof buf, test_now_ns() + 1'000'000'000), 0u);
    EXPECT_EQ(endpoint_next_time(e, test_now_ns()), -1);
    short events = 0;
    // There is no descriptor to poll for a file; its playback is driven by endpoint_next_time
    // alone.
    EXPECT_EQ(endpoint_wait_fd(e, &events), -1);

    // Added after endpoint_open but before the port opens, and expected in the playback: what is
    // played is settled when the port opens, not when the endpoint is made.
    append(dir.file("in.txt"), "*5D40621D9B1F6C;\n");
    endpoint_port_active(e, true);
    // Added once the port is open, so it lies past the end fixed at that moment and must be
    // missing from what play returns.
    append(dir.file("in.txt"), "*after;\n");
    EXPECT_EQ(play(e), FRAMES + "*5D40621D9B1F6C;\n");
    EXPECT_EQ(endpoint_modem_lines(e), 0xB0);
}

TEST(EndpointFile, plays_no_faster_than_the_programmed_line_rate) {
    TempDir dir;
    std::string data(480, 'A');
    write_file(dir.file("in.txt"), data);
    EndpointPtr ep = open_file(dir.file("in.txt"));
    ASSERT_NE(ep, nullptr);
    Endpoint* e = ep.get();
    // 9600 baud, 7E2: 11 bits a character.
    endpoint_set_line(e, LineSettings{9600, 7, 'E', 2});
    // Taken before the port opens, so that the measured time covers the whole playback and cannot
    // come out too short.
    int64_t start = test_now_ns();
    endpoint_port_active(e, true);
    EXPECT_EQ(play(e), data);
    // The first character may come at once, so only the 479 gaps after it count: 479 * 11 bits /
    // 9600 baud is about 0.549 s. The cast keeps the product, about 5.3e12, in 64 bits.
    int64_t least = int64_t(data.size() - 1) * 11 * 1'000'000'000 / 9600;
    // Only a lower bound is checked, so a slow machine lengthens the test without failing it.
    EXPECT_GE(test_now_ns() - start, least);
}

TEST(EndpointFile, what_the_port_sends_is_appended_and_never_played_back_to_it) {
    TempDir dir;
    write_file(dir.file("io.txt"), FRAMES);
    EndpointPtr ep = open_file(dir.file("io.txt"), 2);
    ASSERT_NE(ep, nullptr);
    Endpoint* e = ep.get();
    endpoint_set_line(e, LineSettings{115200, 8, 'N', 1});
    endpoint_port_active(e, true);
    // Sent before anything is played, so these bytes are already in the file behind FRAMES while
    // the playback runs, and play must still stop short of them.
    EXPECT_EQ(e->ops->write(e, reinterpret_cast<const uint8_t*>("SENT,1\r\n"), 8), 8u);
    EXPECT_EQ(play(e), FRAMES);
    EXPECT_EQ(read_file(dir.file("io.txt")), FRAMES + "SENT,1\r\n");

    // Opened again, the port hears the file from the start once more, up to its own
    // output.
    endpoint_port_active(e, false);
    // Written by someone other than the port, but behind SENT,1. The next playback ends where the
    // port's first output begins, so this line is not heard either.
    append(dir.file("io.txt"), "OTHER\n");
    // The port is closed here, yet the write is taken in full and appended; closing stops the
    // playback, not the output.
    EXPECT_EQ(e->ops->write(e, reinterpret_cast<const uint8_t*>("SENT,2\r\n"), 8), 8u);
    endpoint_port_active(e, true);
    EXPECT_EQ(play(e), FRAMES);
    EXPECT_EQ(read_file(dir.file("io.txt")), FRAMES + "SENT,1\r\nOTHER\nSENT,2\r\n");
    // Not even the bytes sent while the port was closed count as dropped.
    EXPECT_EQ(endpoint_dropped(e), 0u);
}

TEST(EndpointFile, closing_the_port_ends_the_playback) {
    TempDir dir;
    write_file(dir.file("in.txt"), std::string(2000, 'B'));
    EndpointPtr ep = open_file(dir.file("in.txt"));
    ASSERT_NE(ep, nullptr);
    Endpoint* e = ep.get();
    endpoint_port_active(e, true);
    endpoint_port_active(e, false);
    uint8_t buf[64];
    // Ten seconds ahead, so that characters left over from the ended playback would be due by now
    // and show up in the read.
    EXPECT_EQ(e->ops->read(e, buf, sizeof buf, test_now_ns() + 10'000'000'000), 0u);
    EXPECT_EQ(endpoint_next_time(e, test_now_ns()), -1);
}

TEST(EndpointFile, a_missing_file_is_created_empty_and_collects_the_output) {
    TempDir dir;
    // It has to be COM2: a missing file for COM1 makes the open fail, as a later test checks.
    EndpointPtr ep = open_file(dir.file("new.txt"), 2);
    ASSERT_NE(ep, nullptr);
    Endpoint* e = ep.get();
    endpoint_port_active(e, true);
    // An empty file has nothing to play, so no time is due even with the port open.
    EXPECT_EQ(endpoint_next_time(e, test_now_ns()), -1);
    // With every byte value in the output, a line-end conversion or a stop at a zero byte would
    // show in the comparison.
    std::string all = all_byte_values();
    EXPECT_EQ(e->ops->write(e, reinterpret_cast<const uint8_t*>(all.data()), all.size()),
              all.size());
    EXPECT_EQ(read_file(dir.file("new.txt")), all);
}

TEST(EndpointFile, a_read_only_file_plays_and_drops_what_is_sent_with_one_report) {
    if (geteuid() == 0) GTEST_SKIP() << "root can write a read-only file";
    TempDir dir;
    write_file(dir.file("ro.txt"), FRAMES);
    chmod(dir.file("ro.txt").c_str(), 0444);
    // The capture has to start before the open, since the expected text begins with the line
    // printed there.
    StderrCapture err;
    EndpointPtr ep = open_file(dir.file("ro.txt"));
    ASSERT_NE(ep, nullptr);
    Endpoint* e = ep.get();
    endpoint_set_line(e, LineSettings{115200, 8, 'N', 1});
    endpoint_port_active(e, true);
    // Dropped bytes are still reported as taken, so the sender is not held up; the loss shows only
    // in the count, 3 + 2 = 5.
    EXPECT_EQ(e->ops->write(e, reinterpret_cast<const uint8_t*>("abc"), 3), 3u);
    EXPECT_EQ(e->ops->write(e, reinterpret_cast<const uint8_t*>("de"), 2), 2u);
    EXPECT_EQ(endpoint_dropped(e), 5u);
    EXPECT_EQ(play(e), FRAMES);
    // Two writes were dropped but the read-only line appears once. The opening line gives the
    // size, 110 bytes.
    EXPECT_EQ(err.text(), "modes-console: COM1 file " + dir.file("ro.txt") + ", " +
                              std::to_string(FRAMES.size()) + " bytes\n" +
                              "modes-console: COM1 file " + dir.file("ro.txt") +
                              " is read-only, output dropped\n");
}

// Each says at opening what it found, on a line of its own; COM1's file is the
// receiver's traffic and must be there.
TEST(EndpointFile, opening_announces_the_file_and_a_missing_one_is_created_only_for_com2) {
    TempDir dir;
    write_file(dir.file("traffic.txt"), FRAMES);
    write_file(dir.file("out.txt"), "1234");
    const struct {
        int com;
        const char* name;
        std::string announced;  // empty: the open fails
    } cases[] = {
        {1, "traffic.txt", ", " + std::to_string(FRAMES.size()) + " bytes"},
        {2, "out.txt", ", 4 bytes, appending"},
        {2, "new.txt", ", created"},
        {1, "missing.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        // A new capture for each case, so the text compared below holds that case's output alone.
        StderrCapture err;
        char why[256] = "";
        std::string ep_name = "file:" + path;
        EndpointPtr ep(endpoint_open(ep_name.c_str(), c.com, TEST_DEMO_SKY, why, sizeof why));
        // On failure the reason goes to the caller's buffer and nothing to standard error;
        // printing it is left to the caller.
        if (c.announced.empty()) {
            EXPECT_EQ(ep, nullptr);
            EXPECT_EQ(std::string(why), ep_name + ": No such file or directory");
            EXPECT_EQ(err.text(), "");
            EXPECT_FALSE(file_exists(path)) << "a missing COM1 file was created";
            continue;
        }
        ASSERT_NE(ep, nullptr) << why;
        EXPECT_EQ(err.text(), "modes-console: COM" + std::to_string(c.com) + " file " + path +
                                  c.announced + "\n");
        // For new.txt this shows that opening alone creates the file, before a byte is sent.
        EXPECT_TRUE(file_exists(path));
    }
}

TEST(EndpointFile, a_missing_com1_file_stops_the_program_before_the_menu) {
    TempDir dir;
    // The standard input holds a line that the menu could read. The empty standard output below
    // shows that the program ended before printing anything there.
    RunResult r = run_binary({"--com1", "file:" + dir.file("nonexistent"), "--com2", "none"},
                             "200\n", dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The program puts its own name and the port in front of the same reason that endpoint_open
    // gives in the table above.
    EXPECT_EQ(r.err, "modes-console: COM1: file:" + dir.file("nonexistent") +
                         ": No such file or directory\n");
    EXPECT_FALSE(file_exists(dir.file("nonexistent")));
}

}  // namespace
