// The timed frame forms through the real program: the console shows, reports, sends and
// extracts exactly the '*' frame after the clock; only the echo (raw characters, as ever)
// and File.log in live mode (the bytes as received) carry the clock's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/live_fixture.h"
#include "support/run_binary.h"

namespace {

using namespace live;

enum class Form { star, clock12, recorded };

// The prefix that stands for the '*' of frame i in each form.
std::string prefix(Form form, int i) {
    char buf[64];
    switch (form) {
        case Form::star:
            return "*";
        case Form::clock12:
            std::snprintf(buf, sizeof buf, "@%012llX",
                          static_cast<unsigned long long>(0xABC + 12000000ull * i));
            return buf;
        case Form::recorded:
            std::snprintf(buf, sizeof buf, "1581502020.%06d *", i * 1000);
            return buf;
    }
    return "*";
}

// Every "*" that opens a line of text becomes the form's prefix.
std::string in_form(const std::string& text, Form form) {
    std::string out;
    int i = 0;
    bool line_start = true;
    for (char c : text) {
        if (c == '*' && line_start)
            out += prefix(form, i++);
        else
            out += c;
        line_start = c == '\n';
    }
    return out;
}

// Puts the '*' back where the form's prefixes were echoed.
std::string as_star(std::string out, Form form, int frames) {
    for (int i = 0; i < frames; ++i) {
        std::string p = prefix(form, i);
        size_t at = out.find(p);
        if (at != std::string::npos) out = out.substr(0, at) + "*" + out.substr(at + p.size());
    }
    return out;
}

int frames_in(const std::string& text) {
    int n = 0;
    bool line_start = true;
    for (char c : text) {
        if (c == '*' && line_start) ++n;
        line_start = c == '\n';
    }
    return n;
}

struct Session {
    std::string out, log;
};

Session replay(const std::string& file_text, int frames) {
    TempDir dir;
    write_file(dir.file("frames.txt"), file_text);
    RunResult r = run_binary({"--com1", "none", "--com2", "none"},
                             "2\nframes.txt\n" + std::string(frames + 1, 'n'), dir.path, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    return {r.out, read_file(dir.file("File.log"))};
}

Session extract(const std::string& file_text) {
    TempDir dir;
    write_file(dir.file("frames.txt"), file_text);
    RunResult r = run_binary({"--com1", "none", "--com2", "none"}, "3\nframes.txt\n", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    return {r.out, read_file(dir.file("File.log"))};
}

TEST(TimedFrames, replay_reports_every_timed_frame_as_its_star_frame) {
    std::string sample =
        read_file(std::string(modes_source_dir()) + "/samples/replay-all-formats.txt");
    int n = frames_in(sample);
    ASSERT_GT(n, 40);
    Session star = replay(sample, n);
    ASSERT_NE(star.out.find("Taille bits"), std::string::npos);
    for (Form form : {Form::clock12, Form::recorded}) {
        Session timed = replay(in_form(sample, form), n);
        EXPECT_EQ(as_star(timed.out, form, n), star.out);
        EXPECT_EQ(timed.log, star.log);
    }
}

TEST(TimedFrames, extraction_copies_the_star_frame_of_every_timed_one) {
    std::string sample =
        read_file(std::string(modes_source_dir()) + "/samples/replay-all-formats.txt");
    int n = frames_in(sample);
    Session star = extract(sample);
    ASSERT_NE(star.log.find("*8D4840D6202CC371C32CE0576098;"), std::string::npos) << star.log;
    for (Form form : {Form::clock12, Form::recorded}) {
        Session timed = extract(in_form(sample, form));
        EXPECT_EQ(timed.log, star.log);
        EXPECT_EQ(as_star(timed.out, form, n), star.out);
    }
}

// Live mode with the frames fed on COM1's pty: what the run prints after live mode took
// its first bytes, and File.log.
Session live(const std::string& fed) {
    PtyRig rig;
    Session run;
    if (!rig.start() || !rig.enter_live_mode()) return run;
    size_t start = rig.mark;
    EXPECT_TRUE(write_all(rig.com1, fed, BOUND_S));
    EXPECT_TRUE(rig.sync("--end--\n"));
    EXPECT_TRUE(rig.leave_mode());
    run.out = rig.s.stdout_text().substr(start, rig.mark - start);
    EXPECT_EQ(rig.end_program(), 0);
    run.log = read_file(rig.dir.file("File.log"));
    return run;
}

TEST(TimedFrames, live_mode_reports_the_star_frame_and_logs_the_bytes_as_received) {
    std::string fed = joined(tracked_frames()) + joined(tracked_frames(0x3C6586));
    int n = frames_in(fed);
    Session star = live(fed);
    ASSERT_EQ(count_of(star.out, "Taille bits"), static_cast<size_t>(n)) << star.out;
    for (Form form : {Form::clock12, Form::recorded}) {
        std::string timed_text = in_form(fed, form);
        Session timed = live(timed_text);
        EXPECT_EQ(as_star(timed.out, form, n), star.out);
        ASSERT_GE(timed.log.size(), timed_text.size());
        EXPECT_EQ(timed.log.substr(timed.log.size() - timed_text.size() - 8, timed_text.size()),
                  timed_text);
    }
}

}  // namespace
