/*
 * Checks the text print_degrees writes and everything test_debug leaves behind, both called inside
 * the test process with standard output captured. test_debug takes no arguments: it works on the
 * global aircraft_table, frame and message_state and on File.log in the current folder. The tests
 * therefore preset those globals and first move into a temporary folder through InFolder.
 */
#include "app/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/frame_reader.h"
#include "state/files.h"
#include "state/message_state.h"
#include "support/run_binary.h"
#include "table/aircraft_table.h"

namespace {

std::string degrees_text(float value) {
    testing::internal::CaptureStdout();
    print_degrees(value);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Degrees are rounded down and the minutes count up from there: -48.5 gives -49 and 0.5 * 60 =
// 30.000. The row 359.99 pins the 32-bit arithmetic: the nearest float is about 359.98999, whose
// fraction times 60 prints as 59.399, where a double would print 59.400.
TEST(print_degrees, whole_degrees_and_decimal_minutes_in_32_bit_floats) {
    struct {
        float value;          // input
        const char* degrees;  // expected "%2.0f"
        const char* minutes;  // expected "%2.3f"
    } cases[] = {
        {48.5f, "48", "30.000"}, {2.25f, " 2", "15.000"},    {-48.5f, "-49", "30.000"},
        {-0.5f, "-1", "30.000"}, {359.99f, "359", "59.399"}, {48.1f, "48", "6.000"},
        {0.0f, " 0", "0.000"},
    };
    for (const auto& c : cases) {
        std::string expected = std::string(" le resusltat est: degre  ") + c.degrees +
                               "  minuteD: " + c.minutes + " /n";
        EXPECT_EQ(degrees_text(c.value), expected) << "value " << c.value;
    }
}

// Makes a temporary folder the current one for a test. The destructor's body runs before dir is
// destroyed, so the process has already left the folder by then.
struct InFolder {
    TempDir dir;
    std::string old;
    InFolder() {
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : ".";
        EXPECT_EQ(chdir(dir.path.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

TEST(test_debug, decodes_the_fixed_pair_in_record_1) {
    InFolder here;
    aircraft_table = AircraftTable{};
    AircraftRecord& r = aircraft_table.records[1];
    r.address = 0x3C6586;
    r.age = 200;
    r.status_bits = STATUS_ODD_HELD;
    // Bytes 4 to 10 start as zero and the others carry marks of their own, so the comparison with
    // after shows that only those seven bytes are replaced.
    const uint8_t before[FRAME_MAX] = {0x8D, 0x3C, 0x65, 0x86, 0,    0,    0,
                                       0,    0,    0,    0,    0xAA, 0xBB, 0xCC};
    std::memcpy(frame, before, sizeof before);
    frame_len = 14;
    message_state = MessageState{};
    // Any slot but 1, so that the 1 expected below can only come from test_debug.
    message_state.slot = 7;

    testing::internal::CaptureStdout();
    test_debug();
    std::fflush(stdout);
    std::string trace = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(trace.empty());
    EXPECT_NEAR(r.latitude, 54.975128, 1e-6);
    EXPECT_NEAR(r.longitude, 2.640273, 1e-6);
    EXPECT_EQ(message_state.slot, 1);
    // The odd position is the one decoded last: message_state ends with format 1 and the same two
    // numbers the record holds as odd.
    EXPECT_EQ(message_state.cpr_lat, 1908u);
    EXPECT_EQ(message_state.cpr_lon, 31430u);
    EXPECT_EQ(message_state.cpr_format, 1);
    EXPECT_EQ(r.even_cpr_lat, 21302u);
    EXPECT_EQ(r.even_cpr_lon, 32684u);
    EXPECT_EQ(r.odd_cpr_lat, 1908u);
    EXPECT_EQ(r.odd_cpr_lon, 31430u);
    const uint8_t after[FRAME_MAX] = {0x8D, 0x3C, 0x65, 0x86, 0x90, 0x3B, 0xA4,
                                      0x0E, 0xE8, 0x7A, 0xC6, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(std::memcmp(frame, after, sizeof after), 0);
    EXPECT_EQ(frame_len, 14);
    // The test is no aircraft: the record's own bookkeeping is left alone.
    EXPECT_EQ(r.address, 0x3C6586u);
    EXPECT_EQ(r.age, 200);
    EXPECT_EQ(r.status_bits, STATUS_ODD_HELD);
    EXPECT_EQ(log_file, nullptr);
}

TEST(test_debug, empties_File_log) {
    InFolder here;
    // The file starts with content, so an empty result proves that it was truncated; exists tells
    // an emptied file from a missing one.
    write_file(here.dir.file("File.log"), "*8D4840D6202CC371C32CE0576098;\n");
    testing::internal::CaptureStdout();
    test_debug();
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    bool exists = false;
    EXPECT_EQ(read_file(here.dir.file("File.log"), &exists), "");
    EXPECT_TRUE(exists);
}

}  // namespace
