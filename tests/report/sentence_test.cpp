/*
 * Checks the comma-separated sentence built from the current frame and its aircraft record, and
 * the console echo made when it is sent. set_position_frame loads the globals involved with a
 * frame for which a sentence is due; a test then alters what it is about and calls build() or
 * send(). The hex digits come from the frame, while address, position, altitude, track and speed
 * come from the record that message_state.slot points at. The globals outlive a test, so each test
 * reloads them first.
 */
#include "report/sentence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

// An even airborne position of 4840D6 at 38000 ft, parity correct.
constexpr uint8_t POSITION[14] = {0x8D, 0x48, 0x40, 0xD6, 0x90, 0x2F, 0x90,
                                  0xA6, 0x6C, 0x7F, 0xAC, 0xC8, 0x5A, 0x40};
// Includes the leading plus, so it is 29 characters long.
constexpr const char* POSITION_HEX = "+8D4840D6902F90A66C7FACC85A40";
constexpr uint8_t SLOT = 7;

// The aircraft of the position above, as the decoder leaves it after the odd half.
void set_position_frame() {
    aircraft_table = AircraftTable{};
    AircraftRecord& r = aircraft_table.records[SLOT];
    r.address = 0x4840D6;
    r.last_df = 17;
    // Too few repeats for the identity to be sent, so its field stays empty in the expected text.
    r.identity_count = 0;
    r.latitude = 54.97512817382812;
    r.longitude = 2.640273491541544;
    r.altitude_ft = 38000.0f;
    r.altitude_code = 0xC38;
    std::memcpy(frame, POSITION, sizeof POSITION);
    frame_len = 14;
    message_state = MessageState{};
    message_state.df = 17;
    message_state.crc_ok = 1;
    message_state.slot = SLOT;
    message_state.msg_address = 0x4840D6;
}

// The string is cut at the returned length, which counts the ";\r\n" terminator but not the
// closing NUL.
std::string build() {
    char buf[SENTENCE_MAX];
    int len = build_report_sentence(buf);
    return std::string(buf, static_cast<size_t>(len));
}

// The plus and 28 digits make 29 characters, the fields and their commas 43, which gives 72; the
// terminator adds three.
TEST(build_report_sentence, position_of_4840D6_is_72_characters_and_75_with_terminator) {
    set_position_frame();
    std::string s = build();
    EXPECT_EQ(s, std::string(POSITION_HEX) + ",50,17,4840D6,,,,54.975,2.640,38000,,,,,0,0;\r\n");
    EXPECT_EQ(s.size(), 75u);
}

TEST(build_report_sentence, fields_follow_the_record) {
    struct {
        const char* what;
        // Applied to a freshly loaded record, so each case differs from the base sentence only by
        // its own edit.
        void (*edit)(AircraftRecord&);
        const char* expected;  // after the frame's hex digits
    } cases[] = {
        {"identity repeated 5 times is not sent",
         [](AircraftRecord& r) {
             r.identity = 0x1234;
             r.identity_count = 5;
         },
         ",50,17,4840D6,,,,54.975,2.640,38000,,,,,0,0;\r\n"},
        {"identity repeated 6 times is sent in decimal",
         [](AircraftRecord& r) {
             // 0x1234 is 4660 in decimal. Together with the case above, this fixes the threshold:
             // five repeats are too few and six are enough.
             r.identity = 0x1234;
             r.identity_count = 6;
         },
         ",50,17,4840D6,,,,54.975,2.640,38000,4660,,,,0,0;\r\n"},
        {"negative altitude is sent as its magnitude",
         [](AircraftRecord& r) { r.altitude_ft = -1000.0f; },
         ",50,17,4840D6,,,,54.975,2.640,1000,,,,,0,0;\r\n"},
        {"altitude 0", [](AircraftRecord& r) { r.altitude_ft = 0.0f; },
         ",50,17,4840D6,,,,54.975,2.640,0,,,,,0,0;\r\n"},
        {"no decoded position",
         [](AircraftRecord& r) {
             // A zero position is sent as 0.000, not as empty fields, so the receiver cannot tell
             // it from a real 0, 0.
             r.latitude = 0.0;
             r.longitude = 0.0;
         },
         ",50,17,4840D6,,,,0.000,0.000,38000,,,,,0,0;\r\n"},
        {"western longitude stays above 180",
         [](AircraftRecord& r) {
             // 358.5 is 1.5 degrees west; it is sent as stored, not folded to -1.5.
             r.latitude = 48.5;
             r.longitude = 358.5;
         },
         ",50,17,4840D6,,,,48.500,358.500,38000,,,,,0,0;\r\n"},
        {"five-digit address is zero padded, last DF 11",
         [](AircraftRecord& r) {
             r.address = 0x0ABCDE;
             r.last_df = 11;
         },
         ",50,11,0ABCDE,,,,54.975,2.640,38000,,,,,0,0;\r\n"},
        {"DF 18 record", [](AircraftRecord& r) { r.last_df = 18; },
         ",50,18,4840D6,,,,54.975,2.640,38000,,,,,0,0;\r\n"},
        {"surface track and speed",
         [](AircraftRecord& r) {
             // Both values are rounded to whole numbers: 264.375 goes out as 264 and 31.5 as 32.
             r.track = 264.375;
             r.speed = 31.5;
         },
         ",50,17,4840D6,,,,54.975,2.640,38000,,,,,264,32;\r\n"},
    };
    for (const auto& c : cases) {
        set_position_frame();
        c.edit(aircraft_table.records[SLOT]);
        EXPECT_EQ(build(), std::string(POSITION_HEX) + c.expected) << c.what;
    }
}

// The format number in the sentence is the record's last_df, so a DF 4 reply still reads 17 after
// the 50.
TEST(build_report_sentence, short_reply_of_a_tracked_aircraft_carries_its_14_digits) {
    set_position_frame();
    const uint8_t df4[7] = {0x20, 0x00, 0x17, 0x30, 0x12, 0x34, 0x56};
    std::memcpy(frame, df4, sizeof df4);
    // The buffer still holds the last seven bytes of the position frame; the length keeps them out
    // of the sentence.
    frame_len = 7;
    message_state.df = 4;
    EXPECT_EQ(build(), "+20001730123456,50,17,4840D6,,,,54.975,2.640,38000,,,,,0,0;\r\n");
}

// The frame length affects the hex digits alone; the record's fields are sent as before.
TEST(build_report_sentence, empty_frame_gives_a_lone_plus) {
    set_position_frame();
    frame_len = 0;
    EXPECT_EQ(build(), "+,50,17,4840D6,,,,54.975,2.640,38000,,,,,0,0;\r\n");
}

// Each case breaks one condition of a frame that would otherwise give a sentence, and a length of
// 0 is the answer. With the cases above, last_df 11, 17 and 18 give a sentence while 19 and 0 do
// not.
TEST(build_report_sentence, no_sentence_is_due) {
    struct {
        const char* what;
        void (*edit)();
    } cases[] = {
        {"record last touched by DF 19", [] { aircraft_table.records[SLOT].last_df = 19; }},
        {"record never touched by a squitter", [] { aircraft_table.records[SLOT].last_df = 0; }},
        {"frame refused", [] { message_state.crc_ok = 0; }},
        {"frame with no record", [] { message_state.slot = NO_RECORD; }},
    };
    for (const auto& c : cases) {
        set_position_frame();
        c.edit();
        char buf[SENTENCE_MAX] = "untouched";
        EXPECT_EQ(build_report_sentence(buf), 0) << c.what;
    }
}

// A buffer of exactly SENTENCE_MAX bytes on the heap, so AddressSanitizer sees any write
// past it.
TEST(build_report_sentence, values_out_of_range_leave_their_field_empty_and_fit) {
    // Written out in full, 1e300 has 301 digits, far more than a field could hold.
    const double huge = 1e300;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    set_position_frame();
    AircraftRecord& r = aircraft_table.records[SLOT];
    r.latitude = huge;
    r.longitude = -huge;
    // Sent as a magnitude this would take 39 digits, so the altitude field is expected empty as
    // well.
    r.altitude_ft = -std::numeric_limits<float>::max();
    r.track = huge;
    r.speed = nan;
    r.address = 0xFFFFFFFF;
    // Printed as a signed number, which is why the expected text has -1 here. The address keeps
    // all eight hex digits, since six is only its minimum width.
    r.identity = 0xFFFFFFFF;
    r.identity_count = 255;
    // Far beyond the 14 bytes of a long frame; the expected text still ends its hex digits after
    // those 14.
    frame_len = 255;
    std::vector<char> buf(SENTENCE_MAX);
    int len = build_report_sentence(buf.data());
    std::string s(buf.data(), static_cast<size_t>(len));
    EXPECT_EQ(s, std::string(POSITION_HEX) + ",50,17,FFFFFFFF,,,,,,,-1,,,,,;\r\n");
    // One byte must remain for the closing NUL, which the next check looks for right after the
    // text.
    EXPECT_LE(len, SENTENCE_MAX - 1);
    EXPECT_EQ(buf[static_cast<size_t>(len)], '\0');
}

std::string send() {
    testing::internal::CaptureStdout();
    send_report_sentence();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(send_report_sentence, echo_shows_the_sentence_without_terminator_and_its_length) {
    set_position_frame();
    std::string out = send();
    std::string echo =
        std::string("\n\r") + POSITION_HEX + ",50,17,4840D6,,,,54.975,2.640,38000,,,,,0,0 72 \n";
    // Only the start of the output is compared, because a note about a dropped sentence may follow
    // the echo.
    EXPECT_EQ(out.substr(0, echo.size()), echo);
}

// A sentence that is not due is neither queued nor dropped, so both counters must stay where they
// were.
TEST(send_report_sentence, nothing_is_printed_when_no_sentence_is_due) {
    set_position_frame();
    aircraft_table.records[SLOT].last_df = 19;
    uint32_t dropped = sentences_dropped();
    uint32_t queued = sentences_queued();
    EXPECT_EQ(send(), "");
    EXPECT_EQ(sentences_dropped(), dropped);
    EXPECT_EQ(sentences_queued(), queued);
}

}  // namespace
