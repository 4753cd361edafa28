/*
 * Checks the console text of print_report by loading the globals it reads, capturing stdout and
 * comparing the whole string. The main table runs one row per kind of frame, accepted or refused,
 * against records that fill_table puts in aircraft_table. Two more tests vary only the frame
 * length in the header and the altitude of one record. message_state is blanked before each
 * report, so a value set for one case cannot leak into the next.
 */
#include "report/console_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

// Records the cases point at through slot.
constexpr uint8_t KNOWN = 3;       // 4840D6, identity 0x123, 1000 ft known
constexpr uint8_t FIVE_DIGIT = 4;  // 0ABCDE, identity 0, no altitude yet
constexpr uint8_t HIGH = 5;        // 3C6586, identity 0, 38000 ft known
// Stands for an accepted frame that has no record. The expected text then holds the frame's own
// address, no Ident and an empty altitude line.
constexpr uint8_t NONE = NO_RECORD;

// Starts from a blank table, so slots other than the three filled here, such as the 19 of the
// refused rows, hold nothing a report could show by mistake.
void fill_table() {
    aircraft_table = AircraftTable{};
    AircraftRecord& known = aircraft_table.records[KNOWN];
    known.address = 0x4840D6;
    // Shown in hex and in decimal by the DF 0, 4 and 5 lines: 0x123 is 291, hence "Ident 123h
    // 291d".
    known.identity = 0x123;
    known.altitude_code = 0x5A0;
    known.altitude_ft = 1000.0f;
    AircraftRecord& five = aircraft_table.records[FIVE_DIGIT];
    five.address = 0x0ABCDE;
    five.altitude_ft = 2500.0f;  // stale: altitude_code 0 says none is known
    AircraftRecord& high = aircraft_table.records[HIGH];
    high.address = 0x3C6586;
    // A nonzero code is what marks the altitude as known; the 38000 printed comes from
    // altitude_ft.
    high.altitude_code = 0x9C4;
    high.altitude_ft = 38000.0f;
}

// The capture works on the stdout descriptor, so text still held in the stdio buffer is flushed
// before it is collected.
std::string report() {
    testing::internal::CaptureStdout();
    print_report();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct ReportCase {
    const char* what;
    uint8_t len, df, crc_ok, df_flags, type_code, slot;
    // Address carried by the message, which can differ from the record's. In the DF 0 row "ICAO"
    // shows the record's 4840D6 and "ICA0", spelled with a zero, shows this 123456.
    uint32_t msg_address;
    // Altitude for the DF 4 line alone: that row expects 38000 although the record holds 1000. The
    // flag decides, not the value, so -1350 with altitude_known 0 must print "inconnue".
    float decoded_altitude;
    uint8_t altitude_known;
    const char* expected;  // after the header
};

// Goes with the DF 0, 4 and 5 rows, whose refusal reads "CRC KO ou Pas dans la base"; refused rows
// without it read just "CRC KO".
constexpr uint8_t AP = DF_FLAG_ADDRESS_PARITY;

// Trailing spaces, double spaces and empty lines in these strings count, because the comparison is
// exact. Addresses are padded with spaces to six characters, so 0x00ABCD appears as "  ABCD".
const ReportCase report_cases[] = {
    {"DF 0 accepted", 7, 0, 1, AP, 255, KNOWN, 0x123456, 0, 0,
     " ACAS CRC OK Ident 123h 291d ICAO 4840D6  ICA0 123456 Ident 123\nAlti:     1000 feets\n"},
    {"DF 0 accepted, no altitude known", 7, 0, 1, AP, 255, FIVE_DIGIT, 0x00ABCD, 0, 0,
     " ACAS CRC OK Ident 0h 0d ICAO  ABCDE  ICA0   ABCD Ident   0\n\n"},
    {"DF 0 refused", 7, 0, 0, AP, 255, 19, 0x123456, 0, 0, " ACAS CRC KO ou Pas dans la base \n"},
    {"DF 4 accepted", 7, 4, 1, AP, 255, KNOWN, 0x654321, 38000.0f, 1,
     " DF4 CRC OK Ident 123h 291d ICAO 4840D6 Altitude 38000 feet\n"},
    {"DF 4 accepted, negative altitude", 7, 4, 1, AP, 255, KNOWN, 0x654321, -800.0f, 1,
     " DF4 CRC OK Ident 123h 291d ICAO 4840D6 Altitude -800 feet\n"},
    {"DF 4 accepted, altitude unknown", 7, 4, 1, AP, 255, KNOWN, 0x654321, -1350.0f, 0,
     " DF4 CRC OK Ident 123h 291d ICAO 4840D6 Altitude inconnue\n"},
    {"DF 4 refused", 7, 4, 0, AP, 255, 19, 0x654321, 38000.0f, 1,
     " DF4 CRC KO ou Pas dans la base \n"},
    {"DF 5 accepted", 7, 5, 1, AP, 255, KNOWN, 0x654321, 0, 0,
     " DF5  CRC OK Ident 123h 291d ICAO 4840D6 \n"},
    {"DF 5 refused", 7, 5, 0, AP, 255, 19, 0x654321, 0, 0, " DF5  CRC KO ou Pas dans la base \n"},
    {"DF 11 accepted", 7, 11, 1, 0, 255, KNOWN, 0x4840D6, 0, 0, " Squitter CRC OK ICAO 4840D6 \n"},
    {"DF 11 accepted, five digits", 7, 11, 1, 0, 255, FIVE_DIGIT, 0x0ABCDE, 0, 0,
     " Squitter CRC OK ICAO  ABCDE \n"},
    {"DF 11 refused", 7, 11, 0, 0, 255, 19, 0x4840D6, 0, 0, " Squitter CRC KO \n"},
    {"DF 17 airborne position, identity 0", 14, 17, 1, 0, 11, HIGH, 0x3C6586, 0, 0,
     " ADSB Type: 11  ICA0 3C6586 Ident   0\nAlti:    38000 feets\n"},
    {"DF 17 with no altitude yet leaves an empty line", 14, 17, 1, 0, 4, FIVE_DIGIT, 0x0ABCDE, 0, 0,
     " ADSB Type: 4  ICA0  ABCDE Ident   0\n\n"},
    {"DF 17 refused shows type 255", 14, 17, 0, 0, 255, 19, 0x4840D6, 0, 0,
     " ADSB Type: 255  CRC KO \n"},
    {"DF 18 accepted", 14, 18, 1, 0, 11, KNOWN, 0x4840D6, 0, 0,
     " TisB  ICA0 4840D6 Ident 123\nAlti:     1000 feets\n"},
    {"DF 18 refused", 14, 18, 0, 0, 255, 19, 0x4840D6, 0, 0, " TisB  CRC KO \n"},
    {"DF 19 accepted", 14, 19, 1, 0, 255, KNOWN, 0x4840D6, 0, 0,
     " Militaire  ICA0 4840D6 Ident 123\nAlti:     1000 feets\n"},
    {"DF 19 refused", 14, 19, 0, 0, 255, 19, 0x4840D6, 0, 0, " Militaire  CRC KO \n"},
    {"DF 18 with no record shows none of another aircraft", 14, 18, 1, 0, 11, NONE, 0xABCDEF, 0, 0,
     " TisB  ICA0 ABCDEF\n\n"},
    {"DF 19 with no record", 14, 19, 1, 0, 255, NONE, 0x00C0DE, 0, 0,
     " Militaire  ICA0   C0DE\n\n"},
    {"DF 20 has no label", 14, 20, 0, 0, 255, 19, 0, 0, 0, " CRC KO \n"},
    {"DF 21 has no label", 14, 21, 0, 0, 255, 19, 0, 0, 0, " CRC KO \n"},
    {"DF 24 has no label", 14, 24, 0, 0, 255, 19, 0, 0, 0, " CRC KO \n"},
};

TEST(print_report, every_kind_of_frame_prints_its_pieces) {
    for (const ReportCase& c : report_cases) {
        fill_table();
        frame_len = c.len;
        message_state = MessageState{};
        message_state.df = c.df;
        message_state.crc_ok = c.crc_ok;
        message_state.df_flags = c.df_flags;
        message_state.type_code = c.type_code;
        message_state.slot = c.slot;
        message_state.msg_address = c.msg_address;
        message_state.decoded_altitude = c.decoded_altitude;
        message_state.altitude_known = c.altitude_known;
        // The header is computed here so that the rows need not repeat it: 7 bytes give 56 bits
        // and 14 give 112.
        std::string expected = "\n Taille bits: " + std::to_string(c.len * 8) +
                               " DF: " + std::to_string(c.df) + c.expected;
        EXPECT_EQ(report(), expected) << c.what;
    }
}

// Lengths 5 and 0 fit no real frame; they show that the count comes from frame_len and not from
// the format number.
TEST(print_report, header_shows_the_byte_count_times_eight) {
    struct {
        uint8_t len;
        const char* header;
    } cases[] = {{7, "\n Taille bits: 56 DF: 20"},
                 {14, "\n Taille bits: 112 DF: 20"},
                 {5, "\n Taille bits: 40 DF: 20"},
                 {0, "\n Taille bits: 0 DF: 20"}};
    for (const auto& c : cases) {
        message_state = MessageState{};
        // DF 20 prints no label, so what follows the header is the same short refusal in each
        // case.
        message_state.df = 20;
        frame_len = c.len;
        EXPECT_EQ(report(), std::string(c.header) + " CRC KO \n") << "frame_len " << int(c.len);
    }
}

// The number takes eight characters after "Alti: " and no decimals, so 38000.4 prints as 38000.
// The width is a minimum: -1e10 needs twelve characters and is printed in full, not cut.
TEST(print_report, altitude_piece_is_right_aligned_in_eight_characters) {
    struct {
        float altitude_ft;
        const char* piece;
    } cases[] = {
        {1000.0f, "Alti:     1000 feets"},   {-1000.0f, "Alti:    -1000 feets"},
        {0.0f, "Alti:        0 feets"},      {38000.4f, "Alti:    38000 feets"},
        {126700.0f, "Alti:   126700 feets"}, {-1e10f, "Alti: -10000000000 feets"},
    };
    for (const auto& c : cases) {
        fill_table();
        // Only the feet change. The altitude code set by fill_table stays nonzero, which is why 0
        // ft is printed as a known altitude and not left as an empty line.
        aircraft_table.records[KNOWN].altitude_ft = c.altitude_ft;
        message_state = MessageState{};
        message_state.df = 17;
        message_state.crc_ok = 1;
        message_state.type_code = 11;
        message_state.slot = KNOWN;
        message_state.msg_address = 0x4840D6;
        frame_len = 14;
        std::string expected = std::string(
                                   "\n Taille bits: 112 DF: 17 ADSB Type: 11  ICA0 4840D6 "
                                   "Ident 123\n") +
                               c.piece + "\n";
        EXPECT_EQ(report(), expected) << "altitude_ft " << c.altitude_ft;
    }
}

}  // namespace
