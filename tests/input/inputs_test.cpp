// The input thread over real kernel objects: loopback sockets, a pty pair, files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/beast.h"
#include "input/input.h"
#include "input/serial_device.h"
#include "support/hex_bytes.h"
#include "support/loopback.h"
#include "support/run_binary.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the callback was handed, from the input thread.
struct Collector {
    // Guards the three vectors below: the callback appends to them from the input thread while a
    // test polls and reads them.
    std::mutex lock;
    std::vector<InputFrame> frames;
    std::vector<int> inputs;
    std::vector<Clock::time_point> arrivals;  // one per frame

    // Static, so it can be handed over as a plain function pointer; ctx brings back the Collector
    // that Running::start registered. The three pushes happen under one hold of the lock, so index
    // k means the same frame in frames, inputs and arrivals.
    static void on_block(void* ctx, int input, const InputFrame* f, size_t n) {
        auto* c = static_cast<Collector*>(ctx);
        std::lock_guard<std::mutex> g(c->lock);
        for (size_t i = 0; i < n; ++i) {
            c->frames.push_back(f[i]);
            c->inputs.push_back(input);
            c->arrivals.push_back(Clock::now());
        }
    }
    size_t count() {
        std::lock_guard<std::mutex> g(lock);
        return frames.size();
    }
    // Copies the frames out as text while holding the lock, so the result can be compared with
    // frames_hex() after the lock is free.
    std::vector<std::string> hex() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> out;
        for (const InputFrame& f : frames) out.push_back(bytes_hex(f.bytes, f.len));
        return out;
    }
};

// Waits (generously) for a condition; false if it never came.
bool wait_for(const std::function<bool()>& ok, double seconds = 20) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock: one that already holds returns without a sleep,
    // and one that came true during the last sleep still counts even if the deadline has passed
    // meanwhile.
    while (!ok()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Running inputs made from their texts; stopped and destroyed at the end.
struct Running {
    Inputs* in = nullptr;
    // The target of the callback. The destructor's body runs before members are destroyed, so
    // inputs_destroy has returned by the time this goes away.
    Collector got;
    // With start false the inputs exist, and a listening one has its port, but no callback is
    // registered until start() is called.
    explicit Running(const std::vector<std::string>& texts, bool start = true) {
        std::vector<InputSource> sources;
        for (const std::string& t : texts) {
            InputSource s;
            std::string err;
            // GoogleTest's fatal assertions need a function returning void, which a constructor is
            // not; hence EXPECT here and ASSERT in start().
            EXPECT_TRUE(input_source_parse(t.c_str(), &s, &err)) << err;
            sources.push_back(s);
        }
        std::string err;
        in = inputs_create(sources, &err);
        EXPECT_NE(in, nullptr) << err;
        // The parameter hides the method of the same name, so this-> is needed to reach it.
        if (start) this->start();
    }
    void start() {
        std::string err;
        ASSERT_TRUE(inputs_start(in, Collector::on_block, &got, &err)) << err;
    }
    ~Running() { inputs_destroy(in); }
    InputCounts counts(int i = 0) { return inputs_counts(in, i); }
};

// The i-th test frame: a long frame whose bytes say its number (and hold a 0x1A).
std::string frame_hex(int i) {
    char buf[32];
    // 4 + 6 + 14 + 4 = 28 hex digits, the 14 bytes beast_record() encodes. The number appears
    // twice: 300 is 0x12C, so its frame begins 8D1A00012C and ends 012C. Six digits hold numbers
    // up to 0xFFFFFF; a larger one would lengthen the frame.
    std::snprintf(buf, sizeof buf, "8D1A%06X00000000000000%04X", i, i & 0xFFFF);
    return buf;
}

// The frame's own 0x1A makes each record exercise the escaping of that byte, since Beast also
// starts a record with it. clock12 is in ticks of 12 MHz.
std::string beast_record(int i, uint64_t clock12 = 0, uint8_t signal = 0) {
    std::vector<uint8_t> f = hex_bytes(frame_hex(i).c_str());
    uint8_t out[BEAST_RECORD_MAX];
    size_t n = beast_encode(f.data(), 14, clock12, signal, out);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string text_line(int i) {
    char buf[40];
    // One star, 28 digits, a semicolon, CR and LF: 32 characters, and the terminating zero still
    // fits the buffer.
    std::snprintf(buf, sizeof buf, "*%s;\r\n", frame_hex(i).c_str());
    return buf;
}

// The range is half open: frames_hex(7, 9) gives frames 7 and 8.
std::vector<std::string> frames_hex(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(frame_hex(i));
    return out;
}

void send_all(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        // A write to a socket, pipe or terminal may take less than it was offered, so the rest is
        // sent from where it stopped. A failed write ends this helper but not the test that called
        // it.
        ssize_t w = write(fd, data.data() + off, data.size() - off);
        ASSERT_GT(w, 0);
        off += static_cast<size_t>(w);
    }
}

TEST(InputTcpClient, reconnects_after_a_drop_and_on_request_and_counts_it) {
    int listener = loopback_listener();
    ASSERT_GE(listener, 0);
    Running r({"beast,tcp:127.0.0.1:" + std::to_string(port_of(listener))});
    int c1 = accept_within(listener, 20);
    ASSERT_GE(c1, 0);
    send_all(c1, beast_record(0) + beast_record(1));
    // Both frames must have arrived before the close, or the drop could be mixed up with their
    // delivery.
    ASSERT_TRUE(wait_for([&] { return r.got.count() == 2; }));
    close(c1);  // the receiver goes away and comes back: the input calls again after 1 s
    int c2 = accept_within(listener, 20);
    ASSERT_GE(c2, 0);
    send_all(c2, beast_record(2));
    ASSERT_TRUE(wait_for([&] { return r.got.count() == 3; }));
    inputs_reconnect(r.in);  // SIGHUP: drops c2 and calls at once
    // c2 is still open at this end, so a third call can come from the request alone and not from a
    // drop.
    int c3 = accept_within(listener, 20);
    ASSERT_GE(c3, 0);
    send_all(c3, beast_record(3));
    ASSERT_TRUE(wait_for([&] { return r.got.count() == 4; }));
    EXPECT_EQ(r.got.hex(), frames_hex(0, 4));
    // The first call is a connection but not a reconnect: three connections make two reconnects.
    EXPECT_EQ(r.counts().connections, 3u);
    EXPECT_EQ(r.counts().reconnects, 2u);
    EXPECT_FALSE(inputs_done(r.in));
    close(c2);
    close(c3);
    close(listener);
}

TEST(InputTcpServer, serves_two_clients_at_once_each_with_its_own_parser) {
    Running r({"beast,listen:0"});
    // Port 0 lets the kernel pick a free port; this asks which one it was.
    int port = inputs_port(r.in, 0);
    ASSERT_GT(port, 0);
    int a = connect_to(static_cast<uint16_t>(port));
    int b = connect_to(static_cast<uint16_t>(port));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(wait_for([&] { return r.counts().connections == 2; }));
    // Each client's record arrives in two halves, interleaved with the other's.
    std::string ra = beast_record(1, 12000000, 0x40), rb = beast_record(2, 0, 0);
    // A Beast record opens with 0x1A, a type, six clock bytes and a signal byte, so nine bytes
    // stop just before a's frame, while b's five stop inside its clock. A parser shared by both
    // would read b's bytes as part of a's record.
    send_all(a, ra.substr(0, 9));
    // The count covers both clients of the input: 9, then 9 + 5 = 14. Waiting for it fixes the
    // order in which the halves are read, which two sockets alone would not.
    ASSERT_TRUE(wait_for([&] { return r.counts().bytes == 9; }));
    send_all(b, rb.substr(0, 5));
    ASSERT_TRUE(wait_for([&] { return r.counts().bytes == 14; }));
    send_all(a, ra.substr(9));
    send_all(b, rb.substr(5));
    ASSERT_TRUE(wait_for([&] { return r.got.count() == 2; }));
    std::vector<std::string> got = r.got.hex();
    // Nothing orders the second halves of two sockets, so either frame may come first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, frames_hex(1, 3));
    EXPECT_EQ(r.counts().format_errors, 0u);
    EXPECT_EQ(r.counts().garbage_bytes, 0u);
    close(a);
    close(b);
}

TEST(InputTcpServer, a_feeder_waiting_before_the_start_loses_nothing) {
    Running r({"raw,listen:0"}, false);
    int port = inputs_port(r.in, 0);
    // The listening socket exists since creation, so the kernel completes the connection although
    // nothing has accepted it yet.
    int feeder = connect_to(static_cast<uint16_t>(port));
    ASSERT_GE(feeder, 0);
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += text_line(i);
    // Nobody reads yet: the 300 lines of 32 characters, 9600 bytes, have to fit in the socket
    // buffers or this write would block.
    send_all(feeder, lines);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the feeder waits
    r.start();
    ASSERT_TRUE(wait_for([&] { return r.got.count() == 300; }));
    EXPECT_EQ(r.got.hex(), frames_hex(0, 300));
    close(feeder);
}

TEST(InputTcpServer, garbage_from_a_far_end_is_skipped_and_counted) {
    Running r({"beast,listen:0"});
    int c = connect_to(static_cast<uint16_t>(inputs_port(r.in, 0)));
    std::string noise(1000, '\x55');
    noise[500] = '\x1A';  // a 0x1A in the noise: a record of another type, skipped
    send_all(c, noise + beast_record(7) + "GET / HTTP/1.0\r\n\r\n" + beast_record(8));
    ASSERT_TRUE(wait_for([&] { return r.got.count() == 2; }));
    EXPECT_EQ(r.got.hex(), frames_hex(7, 9));
    // One for each stretch of garbage: the start of the noise and the HTTP request.
    EXPECT_EQ(r.counts().resyncs, 2u);
    // 500 bytes stand before the 0x1A and the request has 18. The 0x1A and the 499 bytes after it
    // are not in the sum; they count once, as the skipped record.
    EXPECT_EQ(r.counts().garbage_bytes, 500u + 18);
    EXPECT_EQ(r.counts().other_skipped, 1u);
    close(c);
}

TEST(InputSerial, reads_a_pty_at_each_rate_its_format_asks_for) {
    struct Case {
        const char* format;  // the input's text before the device path
        const char* options;
        uint32_t rate;
    } cases[] = {{"beast", "", 3000000}, {"raw", "", 115200}, {"raw", ",rate=921600", 921600}};
    for (const Case& c : cases) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        // A pseudo-terminal's slave side can be opened only after grantpt and unlockpt.
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        std::string slave = ptsname(master);
        Running r({std::string(c.format) + "," + slave + c.options});
        // Once connected, the input has set up the line. Data sent earlier could still meet the
        // terminal's default processing of control characters.
        ASSERT_TRUE(wait_for([&] { return r.counts().connections == 1; })) << c.format;
        // Line settings belong to the terminal and not to a descriptor, so a second opening sees
        // the rate the input has set.
        int probe = open(slave.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_EQ(serial_device_rate(probe), c.rate) << c.format;
        close(probe);
        // 0x1A is ^Z and 0x0D a CR: on a raw line neither is a signal nor translated.
        std::string data = std::string(c.format) == "beast"
                               ? beast_record(1, 0x0D0D1A, 0x1A) + beast_record(2)
                               : text_line(1) + text_line(2);
        send_all(master, data);
        ASSERT_TRUE(wait_for([&] { return r.got.count() == 2; })) << c.format;
        EXPECT_EQ(r.got.hex(), frames_hex(1, 3)) << c.format;
        // Equal sizes show that the line neither swallowed nor added a byte, which the frames
        // alone might hide.
        EXPECT_EQ(r.counts().bytes, data.size()) << c.format;
        close(master);
    }
}

TEST(InputFile, reads_a_whole_file_and_is_done) {
    TempDir dir;
    std::string data;
    for (int i = 0; i < 10000; ++i) data += beast_record(i, 1 + i * 1200, 0x30);
    write_file(dir.file("rec.bin"), data);
    Running r({"beast,file:" + dir.file("rec.bin")});
    ASSERT_TRUE(wait_for([&] { return inputs_done(r.in); }));
    // Compared without a further wait: inputs_done may turn true only when the last block has been
    // handed over.
    EXPECT_EQ(r.got.hex(), frames_hex(0, 10000));
    EXPECT_EQ(r.counts().frames, 10000u);
    // Times counted from the first clocked frame: 1200 ticks are 100 us.
    std::lock_guard<std::mutex> g(r.got.lock);
    EXPECT_NEAR(r.got.frames.back().time_s - r.got.frames.front().time_s, 9999 * 1e-4, 1e-6);
}

TEST(InputFile, plays_at_the_pace_its_frames_times_give) {
    TempDir dir;
    // A recorder's times and a receiver's 12 MHz clock, 0.25 s apart.
    std::string recorded, clocked;
    for (int i = 0; i < 3; ++i) {
        char line[96];
        // Gives the fractions .00, .25 and .50.
        std::snprintf(line, sizeof line, "1700000000.%02d *%s;\n", 25 * i, frame_hex(i).c_str());
        recorded += line;
        // Twelve hex digits hold the 48-bit clock; 3000000 ticks at 12 MHz are 0.25 s.
        std::snprintf(line, sizeof line, "@%012llX%s;\n",
                      static_cast<unsigned long long>(1000 + 3000000 * i), frame_hex(i).c_str());
        clocked += line;
    }
    write_file(dir.file("recorded.txt"), recorded);
    write_file(dir.file("clocked.txt"), clocked);
    for (const char* name : {"recorded.txt", "clocked.txt"}) {
        Running r({"raw,file:" + dir.file(name) + ",pace"});
        ASSERT_TRUE(wait_for([&] { return inputs_done(r.in); })) << name;
        ASSERT_EQ(r.got.hex(), frames_hex(0, 3)) << name;
        // Declared after r, so the lock is free again before r's destructor calls inputs_destroy.
        std::lock_guard<std::mutex> g(r.got.lock);
        // Played no faster than recorded; the times are the recording's.
        double spread =
            std::chrono::duration<double>(r.got.arrivals[2] - r.got.arrivals[0]).count();
        EXPECT_GE(spread, 0.5) << name;
        EXPECT_NEAR(r.got.frames[2].time_s - r.got.frames[0].time_s, 0.5, 1e-6) << name;
        if (std::string(name) == "recorded.txt") {
            // Only this recording carries a time of day. Near 1.7e9 a double resolves about 2.4e-7
            // s, so the tolerance is a few steps wide.
            EXPECT_NEAR(r.got.frames[1].time_s, 1700000000.25, 1e-6);
        }
    }
}

TEST(InputStandardInput, reads_to_its_end_and_leaves_the_descriptor_open) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Keeps the real standard input, so that it can be put back for the tests that follow in this
    // process.
    int saved = dup(0);
    dup2(p[0], 0);
    close(p[0]);
    {
        Running r({"raw,-"});
        send_all(p[1], text_line(5) + "*1;\n" + text_line(6) + "*8D");  // a bad frame, a cut one
        // Closes the pipe's one write end, which is what the input sees as the end of its data.
        close(p[1]);
        ASSERT_TRUE(wait_for([&] { return inputs_done(r.in); }));
        EXPECT_EQ(r.got.hex(), frames_hex(5, 7));
        // "*1;" is too short for a frame, and "*8D" is cut by the end of input before its
        // semicolon.
        EXPECT_EQ(r.counts().format_errors, 2u);
    }
    // F_GETFD fails on a closed descriptor. The block above has ended, so the inputs are already
    // destroyed here.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    dup2(saved, 0);
    close(saved);
}

TEST(Inputs, a_port_already_taken_stops_the_creation_with_a_reason) {
    int listener = loopback_listener();
    InputSource s;
    std::string err;
    ASSERT_TRUE(
        input_source_parse(("raw,listen:" + std::to_string(port_of(listener))).c_str(), &s, &err));
    EXPECT_EQ(inputs_create({s}, &err), nullptr);
    EXPECT_NE(err.find("cannot listen"), std::string::npos) << err;
    // The text alone parses well; the missing file is noticed at creation, as the taken port was.
    ASSERT_TRUE(input_source_parse("raw,file:/nonexistent/rec.txt", &s, &err));
    EXPECT_EQ(inputs_create({s}, &err), nullptr);
    EXPECT_NE(err.find("/nonexistent/rec.txt"), std::string::npos) << err;
    close(listener);
}

}  // namespace
