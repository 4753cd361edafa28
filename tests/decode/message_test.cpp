/*
 * Runs whole frames through decode_message and checks what ends up in message_state, in the
 * aircraft record and on stdout. The helpers build a frame with a valid parity, load it into the
 * shared frame buffer and decode it, so a test reads as a sequence of messages from one or two
 * aircraft. State carries over from message to message within a test: a squitter or all-call has
 * to create the record before a surveillance reply can match it, and a position needs both CPR
 * halves. Tests that loop over independent cases call reset_decoder_state themselves.
 */
#include "decode/message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "state/frame.h"
#include "state/message_state.h"
#include "support/test_frames.h"
#include "table/aircraft_table.h"

namespace {

constexpr uint32_t PLANE = 0x4840D6;
constexpr uint32_t OTHER = 0x3981E4;

// 48.5 N 1.5 W: even and odd CPR halves.
constexpr uint32_t EVEN_LAT = 10923, EVEN_LON = 109773;
constexpr uint32_t ODD_LAT = 124336, ODD_LON = 110319;

// 12-bit altitude field of a 25-ft count (Q = 1) or of eleven Gillham bits (Q = 0).
uint32_t alt_field_25ft(uint32_t count) {
    // The upper seven bits of the count move up one place to make room for the Q bit at 0x10.
    // Count 1040 is 0x410, which becomes 0x820 | 0x10 = 0x830 and means 1040 * 25 - 1000 = 25000
    // ft.
    return ((count & 0x7F0) << 1) | 0x10 | (count & 0xF);
}
uint32_t alt_field_gillham(uint32_t code) {
    // Same split with the Q bit left at 0, so code 0x302 becomes field 0x602.
    return ((code & 0x7F0) << 1) | (code & 0xF);
}

class Decoder : public ::testing::Test {
   protected:
    void SetUp() override { reset_decoder_state(); }

    // Runs the decoder on the loaded frame; returns what it printed.
    static std::string decode() {
        testing::internal::CaptureStdout();
        decode_message();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Sends one CPR half. odd picks the format bit and the matching coordinates together, so one
    // call with 0 and one with 1 describe the same place and form a decodable pair. Returns the
    // printed text, which is empty unless a pair was decoded.
    static std::string position(uint32_t address, uint8_t tc, int odd,
                                uint32_t alt12 = alt_field_25ft(1040), uint8_t df = 17,
                                uint8_t ca = 5) {
        load_long_frame(df, ca, address,
                        airborne_position_me(tc, alt12, odd, odd ? ODD_LAT : EVEN_LAT,
                                             odd ? ODD_LON : EVEN_LON));
        return decode();
    }

    // Returns a reference into the live table, so later frames show through it; copy the record to
    // keep a snapshot. If the address is absent the test is marked failed and record 0 is returned
    // so that the caller can go on.
    static AircraftRecord& record_of(uint32_t address) {
        for (auto& r : aircraft_table.records) {
            if (r.address == address) return r;
        }
        ADD_FAILURE() << "no record for " << std::hex << address;
        return aircraft_table.records[0];
    }

    static void reply(uint8_t df, uint32_t address, uint32_t field13) {
        // 0x200000 sets a bit outside the 13-bit field, so the tests also show that the decoder
        // masks it off. The address goes into the parity, as these replies carry it nowhere else.
        load_short_frame(df, 0, 0x200000 | (field13 & 0x1FFF), address);
        decode();
    }
};

// The first frame is the even half and prints nothing; the odd one completes the pair. Its
// altitude field 0xC38 has the Q bit set and holds count 0x618 = 1560, hence 1560 * 25 - 1000 =
// 38000 ft.
TEST_F(Decoder, published_pair_decodes_to_52_2572_n_3_9194_e) {
    load_hex_frame("8D40621D58C382D690C8AC2863A7");
    EXPECT_EQ(decode(), "");
    load_hex_frame("8D40621D58C386435CC412692AD6");
    const std::string trace = decode();
    EXPECT_NE(trace.find("NL0 36.00 NL1 36.00"), std::string::npos) << trace;
    const AircraftRecord& r = record_of(0x40621D);
    EXPECT_NEAR(r.latitude, 52.2572, 5e-5);
    EXPECT_NEAR(r.longitude, 3.9194, 5e-5);
    EXPECT_EQ(r.altitude_ft, 38000.0f);
    EXPECT_EQ(r.status_bits, 0x05);
    EXPECT_EQ(r.last_df, 17);
    EXPECT_EQ(message_state.type_code, 11);
}

// In status_bits, 0x02 means an even half is held, 0x01 an odd one, and 0x04 that the last half
// was odd. A TC 11 half decodes if the opposite half is held, and the older half is then dropped:
// E11 O11 leaves 0x05, so another O11 decodes nothing while another E11 does. Surface and GNSS
// halves are stored without starting a decode, so E6 O7 stays at 0x07, yet a later TC 11 half can
// pair with them.
TEST_F(Decoder, cpr_halves_are_kept_as_the_bookkeeping_table_says) {
    const struct {
        const char* steps;  // input: E/O and type code, in order
        uint8_t status;     // expected status_bits
        int decodes;        // expected trace lines
    } cases[] = {
        {"E11", 0x02, 0},         {"O11", 0x05, 0},         {"E11 E11", 0x02, 0},
        {"O11 O11", 0x05, 0},     {"E11 O11", 0x05, 1},     {"O11 E11", 0x02, 1},
        {"E11 O11 E11", 0x02, 2}, {"E11 O11 O11", 0x05, 1}, {"E6 O11", 0x05, 1},
        {"E6 O7", 0x07, 0},       {"E20 O21", 0x07, 0},     {"E20 O21 E11", 0x02, 1},
        {"E11 O22", 0x07, 0},     {"E11 O2", 0x02, 0},
    };
    for (const auto& c : cases) {
        reset_decoder_state();
        int decodes = 0;
        for (const char* p = c.steps; *p;) {
            const int odd = *p == 'O';
            const int tc = std::atoi(p + 1);
            // TC 5 to 8 need the surface layout. Other codes, even those that carry no position,
            // are sent in the airborne layout, so that a wrongly accepted code would leave traces
            // in the record.
            const uint64_t me =
                tc >= 5 && tc <= 8
                    ? surface_position_me(static_cast<uint8_t>(tc), 10, 20, odd,
                                          odd ? ODD_LAT : EVEN_LAT, odd ? ODD_LON : EVEN_LON)
                    : airborne_position_me(static_cast<uint8_t>(tc), alt_field_25ft(1040), odd,
                                           odd ? ODD_LAT : EVEN_LAT, odd ? ODD_LON : EVEN_LON);
            load_long_frame(17, 5, PLANE, me);
            const std::string out = decode();
            // " j " occurs in the trace line that each decoded pair prints, so it serves as the
            // decode counter.
            if (out.find(" j ") != std::string::npos) ++decodes;
            while (*p && *p != ' ') ++p;
            while (*p == ' ') ++p;
        }
        EXPECT_EQ(record_of(PLANE).status_bits, c.status) << c.steps;
        EXPECT_EQ(decodes, c.decodes) << c.steps;
    }
}

// The tolerance is tight enough to tell the halves apart: the odd half gives about 48.49998, some
// 3e-5 degrees below the even one.
TEST_F(Decoder, decoded_pair_stores_the_even_position_whichever_came_last) {
    for (int odd_first : {0, 1}) {
        reset_decoder_state();
        position(PLANE, 11, odd_first);
        position(PLANE, 11, !odd_first);
        EXPECT_NEAR(record_of(PLANE).latitude, 48.50001525878906, 1e-9) << odd_first;
        EXPECT_NEAR(record_of(PLANE).longitude, 358.500014085036, 1e-9) << odd_first;
    }
}

// The first reply stores the identity with count 0 and the repeats count up from there, so count
// 6, where bit 7 appears, takes seven equal replies.
TEST_F(Decoder, identity_is_confirmed_on_its_sixth_repeat) {
    position(PLANE, 11, 0);
    const struct {
        int count;       // expected after the reply
        bool confirmed;  // expected bit 7
    } after[] = {{0, false}, {1, false}, {2, false}, {3, false},
                 {4, false}, {5, false}, {6, true},  {7, true}};
    for (const auto& a : after) {
        reply(5, PLANE, 0x1234);
        EXPECT_EQ(message_state.crc_ok, 1);
        const AircraftRecord& r = record_of(PLANE);
        EXPECT_EQ(r.identity, 0x1234u);
        EXPECT_EQ(r.identity_count, a.count);
        EXPECT_EQ((r.status_bits & STATUS_IDENT_CONFIRMED) != 0, a.confirmed)
            << "count " << a.count;
    }
}

// A new record starts with identity 0, so the first reply carrying 0 already matches it and gives
// count 1 instead of 0.
TEST_F(Decoder, identity_0_on_a_fresh_record_counts_as_a_repeat) {
    position(PLANE, 11, 0);
    reply(5, PLANE, 0);
    EXPECT_EQ(record_of(PLANE).identity_count, 1);
}

// The first reply gives count 0 and the 119 repeats stop at 100. Each differing reply then takes
// one off without touching the identity: 91 of them leave 100 - 91 = 9. At 9 the next one replaces
// the identity and restarts the count.
TEST_F(Decoder, identity_count_stops_at_100_and_gives_way_on_the_92nd_differing_reply) {
    position(PLANE, 11, 0);
    for (int i = 0; i < 120; ++i) reply(5, PLANE, 0x0A55);
    EXPECT_EQ(record_of(PLANE).identity_count, 100);
    for (int i = 1; i <= 91; ++i) {
        reply(5, PLANE, 0x1C00);
        ASSERT_EQ(record_of(PLANE).identity, 0x0A55u) << "differing reply " << i;
    }
    EXPECT_EQ(record_of(PLANE).identity_count, 9);
    reply(5, PLANE, 0x1C00);
    EXPECT_EQ(record_of(PLANE).identity, 0x1C00u);
    EXPECT_EQ(record_of(PLANE).identity_count, 0);
}

// A count of 7 is too low to resist, so a single differing reply replaces the identity. Bit 7 is
// worked out again on a repeat and not on the replacement, so for one reply the new, unconfirmed
// identity still carries it.
TEST_F(Decoder, replaced_confirmed_identity_keeps_bit_7_until_the_new_one_repeats) {
    position(PLANE, 11, 0);
    for (int i = 0; i < 8; ++i) reply(5, PLANE, 0x0A55);  // count 7
    EXPECT_EQ(record_of(PLANE).identity_count, 7);
    reply(5, PLANE, 0x1C00);
    EXPECT_EQ(record_of(PLANE).identity, 0x1C00u);
    EXPECT_EQ(record_of(PLANE).status_bits & STATUS_IDENT_CONFIRMED, STATUS_IDENT_CONFIRMED);
    reply(5, PLANE, 0x1C00);
    EXPECT_EQ(record_of(PLANE).identity_count, 1);
    EXPECT_EQ(record_of(PLANE).status_bits & STATUS_IDENT_CONFIRMED, 0);
}

// The sender's address can be recognised only by matching a held record. With an empty table the
// replies fail the parity check and leave nothing behind.
TEST_F(Decoder, surveillance_replies_never_create_a_record) {
    for (uint8_t df : {0, 4, 5}) {
        reply(df, PLANE, 0x0F1F);
        EXPECT_EQ(message_state.crc_ok, 0) << "DF " << int(df);
        for (const auto& r : aircraft_table.records) EXPECT_EQ(r.address, 0u) << "DF " << int(df);
    }
}

// The all-call comes first because it creates record 0, which the replies then match. last_df
// stays 11 through DF 0, 4 and 5, since those do not write it, and follows the squitters. DF 18
// and 19 use sub-field 0, the value that lets them reach the table.
TEST_F(Decoder, each_format_with_a_correct_parity_is_accepted) {
    load_all_call(PLANE);
    decode();
    EXPECT_EQ(message_state.crc_ok, 1);
    EXPECT_EQ(message_state.msg_address, PLANE);
    EXPECT_EQ(message_state.slot, 0);
    EXPECT_EQ(aircraft_table.records[0].last_df, 11);
    EXPECT_EQ(message_state.type_code, 255);  // DF 11 stops before the type code

    const struct {
        uint8_t df;    // input
        uint8_t slot;  // expected
        uint8_t last_df;
    } replies[] = {{0, 0, 11}, {4, 0, 11}, {5, 0, 11}};
    for (const auto& c : replies) {
        reply(c.df, PLANE, 0x0F1F);
        EXPECT_EQ(message_state.crc_ok, 1) << "DF " << int(c.df);
        EXPECT_EQ(message_state.slot, c.slot) << "DF " << int(c.df);
        EXPECT_EQ(message_state.df_flags, DF_FLAG_ADDRESS_PARITY) << "DF " << int(c.df);
        EXPECT_EQ(aircraft_table.records[0].last_df, c.last_df) << "DF " << int(c.df);
    }

    const struct {
        uint8_t df, ca;   // input
        uint8_t last_df;  // expected
    } squitters[] = {{17, 5, 17}, {18, 0, 18}, {19, 0, 19}};
    for (const auto& c : squitters) {
        load_long_frame(c.df, c.ca, PLANE, 0);
        decode();
        EXPECT_EQ(message_state.crc_ok, 1) << "DF " << int(c.df);
        EXPECT_EQ(message_state.slot, 0) << "DF " << int(c.df);
        EXPECT_EQ(aircraft_table.records[0].last_df, c.last_df) << "DF " << int(c.df);
    }
}

TEST_F(Decoder, df0_from_a_known_aircraft_only_refreshes_its_age) {
    position(PLANE, 11, 0);
    load_all_call(OTHER);  // ages PLANE's record
    decode();
    // A copy on purpose: with a reference the comparison below would test the record against
    // itself.
    AircraftRecord before = record_of(PLANE);
    EXPECT_EQ(before.age, 254);
    reply(0, PLANE, 0x0F1F);
    EXPECT_EQ(message_state.crc_ok, 1);
    EXPECT_EQ(message_state.slot, 0);
    before.age = 255;
    EXPECT_TRUE(records_equal(before, record_of(PLANE)));
}

TEST_F(Decoder, df18_with_cf_0_is_tracked_like_df17) {
    position(PLANE, 11, 0, alt_field_25ft(1040), 18, 0);
    position(PLANE, 11, 1, alt_field_25ft(1040), 18, 0);
    const AircraftRecord& r = record_of(PLANE);
    EXPECT_EQ(r.last_df, 18);
    EXPECT_EQ(r.status_bits, 0x05);
    EXPECT_EQ(r.altitude_ft, 25000.0f);
    EXPECT_NEAR(r.latitude, 48.5, 1e-4);
}

// These frames pass the parity check but must not reach the table, so crc_ok is 1 while the slot
// is NO_RECORD. The ages of 77 and the copy of the table also reveal an ageing step, not just a
// new record or a changed position.
TEST_F(Decoder, df18_with_cf_not_0_and_df19_with_af_not_0_write_no_record) {
    position(OTHER, 11, 0);  // an aircraft in the table, so a stray write would show
    for (int i = 1; i < AIRCRAFT_TABLE_SIZE; ++i) aircraft_table.records[i].age = 77;
    const AircraftTable before = aircraft_table;
    const struct {
        uint8_t df, ca;  // input
    } cases[] = {{18, 1}, {18, 2}, {18, 6}, {19, 1}, {19, 7}};
    for (const auto& c : cases) {
        for (int odd : {0, 1}) {
            const std::string out = position(PLANE, 11, odd, alt_field_25ft(40), c.df, c.ca);
            EXPECT_EQ(message_state.crc_ok, 1) << "DF " << int(c.df) << " CF/AF " << int(c.ca);
            EXPECT_EQ(message_state.slot, NO_RECORD) << "DF " << int(c.df);
            EXPECT_EQ(message_state.msg_address, PLANE) << "DF " << int(c.df);
            EXPECT_EQ(out, "") << "DF " << int(c.df);
            // DF 18 still has its CPR format parsed into message_state although no record is
            // written.
            if (c.df == 18) {
                EXPECT_EQ(message_state.cpr_format & 1, odd) << "CF " << int(c.ca);
            }
        }
        load_long_frame(c.df, c.ca, PLANE, surface_position_me(6, 50, 64, 0, 1, 2));
        decode();
        for (int i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) {
            EXPECT_TRUE(records_equal(before.records[i], aircraft_table.records[i]))
                << "record " << i << " DF " << int(c.df) << " CF/AF " << int(c.ca);
        }
    }
}

// The payload is a valid airborne position, so the zero fields show that it was not read as one.
TEST_F(Decoder, df19_with_af_0_only_finds_or_creates_the_record) {
    load_long_frame(19, 0, PLANE, airborne_position_me(11, alt_field_25ft(1040), 0, 5, 6));
    decode();
    const AircraftRecord& r = record_of(PLANE);
    EXPECT_EQ(r.last_df, 19);
    EXPECT_EQ(r.status_bits, 0);
    EXPECT_EQ(r.altitude_code, 0u);
    EXPECT_EQ(r.even_cpr_lat, 0u);
}

// The payload has the odd flag, an altitude and latitude 7. Had it been taken as a position,
// status_bits would be 0x05 and odd_cpr_lat 7.
TEST_F(Decoder, type_codes_without_a_position_change_nothing_but_the_age) {
    for (uint8_t tc : {0, 1, 4, 19, 23, 31}) {
        reset_decoder_state();
        load_long_frame(17, 5, PLANE, airborne_position_me(tc, alt_field_25ft(1040), 1, 7, 8));
        decode();
        EXPECT_EQ(message_state.type_code, tc);
        const AircraftRecord& r = record_of(PLANE);
        EXPECT_EQ(r.age, 255) << "TC " << int(tc);
        EXPECT_EQ(r.status_bits, 0) << "TC " << int(tc);
        EXPECT_EQ(r.altitude_code, 0u) << "TC " << int(tc);
        EXPECT_EQ(r.odd_cpr_lat, 0u) << "TC " << int(tc);
    }
}

// Count 0 is a real altitude, -1000 ft, but code 0 in a record stands for none, so it is stored as
// ALTITUDE_CODE_25FT_ZERO. Other counts and Gillham codes go in as they are: count 1 gives code 1
// and 25 - 1000 = -975 ft.
TEST_F(Decoder, airborne_altitude_field_gives_code_and_feet) {
    const struct {
        uint32_t alt12;  // input: the 12-bit field
        uint32_t code;   // expected altitude_code
        float feet;      // expected altitude_ft
    } cases[] = {
        {alt_field_25ft(0), ALTITUDE_CODE_25FT_ZERO, -1000},
        {alt_field_25ft(1), 1, -975},
        {alt_field_25ft(40), 40, 0},
        {alt_field_25ft(1040), 1040, 25000},
        {alt_field_25ft(0x7FF), 0x7FF, 50175},
        {alt_field_gillham(0x400), 0x400, -800},
        {alt_field_gillham(0x302), 0x302, 30000},
        {alt_field_gillham(0x331), 0x331, 35000},
    };
    for (const auto& c : cases) {
        reset_decoder_state();
        position(PLANE, 11, 0, c.alt12);
        const AircraftRecord& r = record_of(PLANE);
        EXPECT_EQ(r.altitude_code, c.code) << "field 0x" << std::hex << c.alt12;
        EXPECT_EQ(r.altitude_ft, c.feet) << "field 0x" << std::hex << c.alt12;
    }
}

// The first position sets 25000 ft. The second is accepted too but has no usable altitude, and
// must overwrite neither the code nor the feet.
TEST_F(Decoder, airborne_altitude_without_a_value_keeps_the_last_one) {
    const uint32_t unknown[] = {
        0x000,                     // not available
        alt_field_gillham(0x002),  // 100-ft part 000
        alt_field_gillham(0x440),  // 101
        alt_field_gillham(0x540),  // 111
    };
    for (uint32_t alt12 : unknown) {
        reset_decoder_state();
        position(PLANE, 11, 0, alt_field_25ft(1040));
        position(PLANE, 11, 0, alt12);
        const AircraftRecord& r = record_of(PLANE);
        EXPECT_EQ(r.altitude_code, 1040u) << "field 0x" << std::hex << alt12;
        EXPECT_EQ(r.altitude_ft, 25000.0f) << "field 0x" << std::hex << alt12;
    }
}

// The altitude field sent here would decode to 25000 ft in a TC 11 message, so the zeros show that
// it is ignored for these type codes.
TEST_F(Decoder, gnss_positions_store_halves_but_never_touch_the_altitude) {
    for (uint8_t tc : {20, 21, 22}) {
        reset_decoder_state();
        position(PLANE, tc, 1, alt_field_25ft(1040));
        const AircraftRecord& r = record_of(PLANE);
        EXPECT_EQ(r.status_bits, 0x05) << "TC " << int(tc);
        EXPECT_EQ(r.odd_cpr_lat, ODD_LAT) << "TC " << int(tc);
        EXPECT_EQ(r.altitude_code, 0u) << "TC " << int(tc);
        EXPECT_EQ(r.altitude_ft, 0.0f) << "TC " << int(tc);
    }
}

// The rows depend on their order, because one record is used throughout: an unknown altitude
// leaves the feet of the row before it. DF 4 updates the feet but not altitude_code, which keeps
// the squitter's 1040, so after such a reply the two fields no longer describe the same report.
TEST_F(Decoder, df4_altitude_goes_into_the_record_unless_unknown) {
    position(PLANE, 11, 0, alt_field_25ft(1040));
    const struct {
        uint32_t ac;  // input
        int known;    // expected altitude_known
        float feet;   // expected altitude_ft of the record afterwards
    } cases[] = {
        {0x0F1F, 1, 23375}, {0x0000, 0, 23375}, {0x1040, 0, 23375},  // metres
        {0x1000, 1, -800},  {0x1100, 0, -800},                       // unused Mode C pattern
    };
    for (const auto& c : cases) {
        reply(4, PLANE, c.ac);
        EXPECT_EQ(message_state.crc_ok, 1);
        EXPECT_EQ(message_state.altitude_known, c.known) << "AC 0x" << std::hex << c.ac;
        EXPECT_EQ(record_of(PLANE).altitude_ft, c.feet) << "AC 0x" << std::hex << c.ac;
        EXPECT_EQ(record_of(PLANE).altitude_code, 1040u) << "AC 0x" << std::hex << c.ac;
    }
}

// Speeds are knots times 1.852, and the rows sit on both sides of each change of step. From 39 the
// speed is 15 kt plus 1 per code, from 94 it is 70 plus 2, from 109 it is 100 plus 5: code 108
// gives 70 + 14 * 2 = 98 kt = 181.496 km/h. Codes 0 and 38 give a flat 10, and 124 and above give
// 0. A track unit is 360 / 128 = 2.8125 degrees.
TEST_F(Decoder, surface_movement_and_track_decode_to_speed_and_degrees) {
    const struct {
        uint32_t mov;  // input
        double speed;  // expected km/h
    } speeds[] = {{0, 10.0},      {38, 10.0},   {39, 27.78},   {93, 127.788}, {94, 129.64},
                  {108, 181.496}, {109, 185.2}, {123, 314.84}, {124, 0.0},    {127, 0.0}};
    for (const auto& c : speeds) {
        load_long_frame(17, 5, PLANE, surface_position_me(6, c.mov, 0, 0, 1, 2));
        decode();
        EXPECT_NEAR(record_of(PLANE).speed, c.speed, 1e-9) << "MOV " << c.mov;
    }
    const struct {
        uint32_t trk;  // input
        double track;  // expected degrees
    } tracks[] = {{0, 0.0}, {1, 2.8125}, {64, 180.0}, {127, 357.1875}};
    for (const auto& c : tracks) {
        load_long_frame(17, 5, PLANE, surface_position_me(7, 50, c.trk, 1, 1, 2));
        decode();
        EXPECT_EQ(record_of(PLANE).track, c.track) << "TRK " << c.trk;
    }
}

// Age 0 frees the record for the next aircraft. The old CPR halves survive, but with status_bits
// at 0 neither counts as held, so they cannot be paired with a half from the new aircraft.
// Clearing status_bits is therefore essential when a record is reused.
TEST_F(Decoder, new_record_keeps_the_previous_occupants_cpr_halves_and_starts_at_altitude_0) {
    AircraftRecord& old = aircraft_table.records[0];
    old.address = OTHER;
    old.age = 0;  // expired
    old.even_cpr_lat = 111;
    old.odd_cpr_lon = 222;
    old.altitude_ft = 1234.0f;
    old.altitude_code = 77;
    old.identity = 0x1234;
    old.identity_count = 9;
    old.status_bits = 0x87;
    old.latitude = 1.0;
    old.track = 90.0;
    old.speed = 50.0;
    load_all_call(PLANE);
    decode();
    const AircraftRecord& r = aircraft_table.records[0];
    EXPECT_EQ(r.address, PLANE);
    EXPECT_EQ(r.age, 255);
    EXPECT_EQ(r.last_df, 11);
    EXPECT_EQ(r.status_bits, 0);
    EXPECT_EQ(r.altitude_code, 0u);
    EXPECT_EQ(r.identity, 0u);
    EXPECT_EQ(r.identity_count, 0);
    EXPECT_EQ(r.latitude, 0.0);
    EXPECT_EQ(r.track, 0.0);
    EXPECT_EQ(r.speed, 0.0);
    EXPECT_EQ(r.even_cpr_lat, 111u);
    EXPECT_EQ(r.odd_cpr_lon, 222u);
    EXPECT_EQ(r.altitude_ft, 0.0f);
}

TEST_F(Decoder, failed_frame_stops_after_the_parity_check) {
    load_long_frame(17, 5, PLANE, airborne_position_me(11, alt_field_25ft(1040), 0, 1, 2));
    // One flipped parity bit is enough to fail the frame. type_code and ca_field then stay at 255
    // and slot at 19, so code that reads message_state has to look at crc_ok first.
    frame[13] ^= 1;
    decode();
    EXPECT_EQ(message_state.crc_ok, 0);
    EXPECT_EQ(message_state.type_code, 255);
    EXPECT_EQ(message_state.ca_field, 255);
    EXPECT_EQ(message_state.slot, 19);
    for (const auto& r : aircraft_table.records) EXPECT_EQ(r.address, 0u);
}

}  // namespace
