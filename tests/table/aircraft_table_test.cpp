/*
 * Checks aircraft_table_op and aircraft_record by setting up the global table directly, running
 * operations and comparing the returned index, the ages and the printed text. In these tests
 * address 0 marks a free record and age 0 an expired one. A TABLE_FIND search takes 1 from the age
 * of an unmatched record, down to 0, and sets a match to 255. The parity search also depends on
 * message_state.crc_remainder.
 */
#include "table/aircraft_table.h"

#include <gtest/gtest.h>

#include <string>

#include "state/message_state.h"

namespace {

// The table and message state are globals shared by the whole process, so each test starts from
// fresh ones.
class Table : public ::testing::Test {
   protected:
    void SetUp() override {
        aircraft_table = AircraftTable{};
        message_state = MessageState{};
    }

    static uint8_t op_printing(uint8_t op, uint32_t value, std::string* printed) {
        testing::internal::CaptureStdout();
        const uint8_t result = aircraft_table_op(op, value);
        fflush(stdout);
        *printed = testing::internal::GetCapturedStdout();
        return result;
    }

    static void fill_all(uint8_t age) {
        for (int i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) {
            // Addresses run from 0x100000 to 0x100013: distinct, and never 0, which would make a
            // record free.
            aircraft_table.records[i].address = 0x100000 + static_cast<uint32_t>(i);
            aircraft_table.records[i].age = age;
        }
    }

    static AircraftRecord& rec(int i) { return aircraft_table.records[i]; }
};

// 6 + 3 + 2 + 2 digits, three underscores and the closing space.
constexpr size_t GROUP = 17;  // "%06X_%03d_%02d_%02X "

TEST_F(Table, cleared_table_finds_nothing_silently_and_allocates_record_0) {
    aircraft_table_op(TABLE_CLEAR, 0);
    std::string printed;
    EXPECT_EQ(op_printing(1, 0x4840D6, &printed), NO_RECORD);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(aircraft_table_op(TABLE_ALLOCATE, 0), 0);
}

TEST_F(Table, dump_of_the_table_at_start_is_five_lines_of_zero_groups) {
    std::string printed;
    EXPECT_EQ(op_printing(3, 0, &printed), NO_RECORD);
    // Four groups a line, each with its closing space; twenty records make five lines, and no
    // newline follows the last.
    const std::string line = "000000_000_00_00 000000_000_00_00 000000_000_00_00 000000_000_00_00 ";
    EXPECT_EQ(printed, line + "\n" + line + "\n" + line + "\n" + line + "\n" + line);
}

TEST_F(Table, dump_shows_address_age_last_df_and_status_bits) {
    rec(0).address = 0x4840D6;
    rec(0).age = 255;
    rec(0).last_df = 17;
    rec(0).status_bits = 0x85;
    rec(5).address = 0xABC;
    rec(5).age = 7;
    rec(5).last_df = 11;
    std::string printed;
    op_printing(3, 0, &printed);
    EXPECT_EQ(printed.substr(0, GROUP), "4840D6_255_17_85 ");
    // Record 5 is the second group of the second line.
    EXPECT_EQ(printed.substr(4 * GROUP + 1 + GROUP, GROUP), "000ABC_007_11_00 ");
}

TEST_F(Table, clear_keeps_age_last_df_and_status_beside_address_0) {
    rec(2).address = 0x4840D6;
    rec(2).age = 200;
    rec(2).last_df = 18;
    rec(2).status_bits = 0x02;
    aircraft_table_op(TABLE_CLEAR, 0);
    EXPECT_EQ(rec(2).address, 0u);
    std::string printed;
    op_printing(3, 0, &printed);
    EXPECT_EQ(printed.substr(2 * GROUP, GROUP), "000000_200_18_02 ");
}

TEST_F(Table, duplicated_address_is_found_at_the_higher_index_by_op_1_and_lower_by_op_4) {
    rec(3).address = 0x4840D6;
    rec(3).age = 50;
    rec(11).address = 0x4840D6;
    rec(11).age = 60;
    // This search refreshes both matches and returns the later one; the parity search below stops
    // at record 3 and leaves 11 at 60.
    EXPECT_EQ(aircraft_table_op(TABLE_FIND, 0x4840D6), 11);
    EXPECT_EQ(rec(3).age, 255);
    EXPECT_EQ(rec(11).age, 255);

    message_state.crc_remainder = 0x123456;
    rec(3).age = 50;
    rec(11).age = 60;
    // The search XORs the value with the remainder: 0x5A7480 ^ 0x123456 gives 0x4840D6 back.
    EXPECT_EQ(aircraft_table_op(TABLE_FIND_BY_PARITY, 0x4840D6 ^ 0x123456), 3);
    EXPECT_EQ(rec(3).age, 255);
    EXPECT_EQ(rec(11).age, 60);
}

TEST_F(Table, record_running_down_to_age_0_keeps_the_table_from_being_full) {
    fill_all(9);
    rec(4).age = 1;
    std::string printed;
    // The search itself takes record 4 from 1 to 0, and one expired record is enough to keep the
    // message away.
    EXPECT_EQ(op_printing(1, 0x999999, &printed), NO_RECORD);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(rec(4).age, 0);

    fill_all(9);
    rec(4).age = 1;
    // The same holds when record 4 is the match: it ends at 255, yet no message is printed.
    EXPECT_EQ(op_printing(1, rec(4).address, &printed), 4);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(rec(4).age, 255);
}

TEST_F(Table, full_table_prints_database_pleine_and_gives_the_oldest_record) {
    fill_all(9);
    rec(6).age = 4;
    rec(13).age = 4;
    std::string printed;
    EXPECT_EQ(op_printing(1, 0x999999, &printed), NO_RECORD);
    EXPECT_EQ(printed, "database pleine");
    for (int i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) {
        EXPECT_EQ(rec(i).age, (i == 6 || i == 13) ? 3 : 8) << "record " << i;
    }
    // Records 6 and 13 tie at age 3; the lower index wins.
    EXPECT_EQ(aircraft_table_op(TABLE_ALLOCATE, 0), 6);
    EXPECT_NE(rec(6).address, 0u);  // op 2 frees only expired records
}

TEST_F(Table, full_table_message_comes_even_when_the_address_is_found) {
    fill_all(9);
    std::string printed;
    // All ages start at 9, so nothing expires during the search, and finding record 17 does not
    // hold the message back.
    EXPECT_EQ(op_printing(1, rec(17).address, &printed), 17);
    EXPECT_EQ(printed, "database pleine");
}

TEST_F(Table, allocation_prefers_an_expired_or_free_record_by_index) {
    fill_all(100);
    rec(5).age = 0;
    rec(8).address = 0;
    // Record 5 is expired and 8 is free: neither kind has priority, the lower index is taken.
    // Taking an expired record clears its address.
    EXPECT_EQ(aircraft_table_op(TABLE_ALLOCATE, 0), 5);
    EXPECT_EQ(rec(5).address, 0u);

    fill_all(100);
    rec(8).address = 0;
    rec(12).age = 0;
    EXPECT_EQ(aircraft_table_op(TABLE_ALLOCATE, 0), 8);
    EXPECT_NE(rec(12).address, 0u);
}

TEST_F(Table, allocation_in_a_table_of_fresh_records_finds_none) {
    fill_all(255);
    // Age 255 means just heard, so no record counts as oldest and none is given up.
    EXPECT_EQ(aircraft_table_op(TABLE_ALLOCATE, 0), NO_RECORD);
}

TEST_F(Table, expired_record_is_found_again_by_op_1_and_op_4) {
    rec(9).address = 0x4840D6;
    rec(9).age = 0;
    // Expiry does not erase the address; until the record is allocated anew, a match brings it
    // back to 255.
    EXPECT_EQ(aircraft_table_op(TABLE_FIND, 0x4840D6), 9);
    EXPECT_EQ(rec(9).age, 255);

    rec(9).age = 0;
    message_state.crc_remainder = 0xFFFFFF;
    EXPECT_EQ(aircraft_table_op(TABLE_FIND_BY_PARITY, 0x4840D6 ^ 0xFFFFFF), 9);
    EXPECT_EQ(rec(9).age, 255);
}

TEST_F(Table, unheard_record_expires_after_255_searches) {
    rec(0).address = 0x4840D6;
    rec(0).age = 255;
    // 255 - 254 = 1; the 255th search reaches 0, and the next must stay there instead of wrapping
    // to 255.
    for (int i = 0; i < 254; ++i) aircraft_table_op(TABLE_FIND, 0x111111);
    EXPECT_EQ(rec(0).age, 1);
    aircraft_table_op(TABLE_FIND, 0x111111);
    EXPECT_EQ(rec(0).age, 0);
    aircraft_table_op(TABLE_FIND, 0x111111);
    EXPECT_EQ(rec(0).age, 0);
    EXPECT_EQ(aircraft_table_op(TABLE_ALLOCATE, 0), 0);
    EXPECT_EQ(rec(0).address, 0u);
}

TEST_F(Table, address_parity_search_skips_free_records_and_ages_nobody) {
    message_state.crc_remainder = 0;
    rec(1).age = 30;  // free: address 0 XOR remainder 0 would match value 0
    rec(2).address = 0x4840D6;
    rec(2).age = 30;
    EXPECT_EQ(aircraft_table_op(TABLE_FIND_BY_PARITY, 0), NO_RECORD);
    EXPECT_EQ(aircraft_table_op(TABLE_FIND_BY_PARITY, 0x123456), NO_RECORD);
    EXPECT_EQ(rec(1).age, 30);
    EXPECT_EQ(rec(2).age, 30);
}

TEST_F(Table, unknown_op_does_nothing) {
    fill_all(9);
    std::string printed;
    for (uint8_t op : {5, 17, 255}) {
        // The value is the address of record 3, so an operation wrongly taken for a search would
        // return 3 or change the ages.
        EXPECT_EQ(op_printing(op, rec(3).address, &printed), NO_RECORD) << int(op);
        EXPECT_EQ(printed, "") << int(op);
    }
    for (int i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) EXPECT_EQ(rec(i).age, 9);
}

TEST_F(Table, no_record_index_has_no_record) {
    EXPECT_EQ(aircraft_record(NO_RECORD), nullptr);
    // The size is one past the last index, 19, so the bound itself must give null.
    EXPECT_EQ(aircraft_record(AIRCRAFT_TABLE_SIZE), nullptr);
    EXPECT_EQ(aircraft_record(0), &aircraft_table.records[0]);
    EXPECT_EQ(aircraft_record(AIRCRAFT_TABLE_SIZE - 1), &aircraft_table.records[19]);
}

}  // namespace
