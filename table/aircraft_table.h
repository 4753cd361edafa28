// The table of 20 aircraft records, keyed by 24-bit address, with per-record ageing.
// aircraft_table_op is the single entry point: 0 clear, 1 find (ageing every record),
// 2 allocate, 3 dump to the console, 4 find by address/parity of the current reply.
#pragma once
#include <cstdint>

#include "state/message_state.h"

// aircraft_table_op codes.
constexpr uint8_t TABLE_CLEAR = 0;
constexpr uint8_t TABLE_FIND = 1;  // by address, ageing every record
constexpr uint8_t TABLE_ALLOCATE = 2;
constexpr uint8_t TABLE_DUMP = 3;
constexpr uint8_t TABLE_FIND_BY_PARITY = 4;  // address/parity of the current reply

// status_bits
constexpr uint8_t STATUS_ODD_HELD = 0x01;
constexpr uint8_t STATUS_EVEN_HELD = 0x02;
constexpr uint8_t STATUS_LAST_ODD = 0x04;
constexpr uint8_t STATUS_IDENT_CONFIRMED = 0x80;

// age of a record just found or allocated; every walk of the table lowers the others.
constexpr uint8_t AGE_FRESH = 255;

// altitude_code of an airborne position whose 25-ft count is 0 (-1000 ft): bit 11 lies
// outside the eleven code bits, so the code is nonzero ("altitude known") and matches
// no count and no Gillham word.
constexpr uint32_t ALTITUDE_CODE_25FT_ZERO = 0x800;

struct AircraftRecord {
    uint32_t address;  // 0 marks a free record
    uint32_t identity;
    uint8_t identity_count;
    uint8_t last_df;
    uint32_t even_cpr_lat;
    uint32_t even_cpr_lon;
    uint32_t odd_cpr_lat;
    uint32_t odd_cpr_lon;
    uint32_t altitude_code;  // 0 means no altitude known yet
    float altitude_ft;
    uint8_t status_bits;
    double latitude;
    double longitude;
    double track;
    double speed;
    uint8_t age;
};

struct AircraftTable {
    AircraftRecord records[AIRCRAFT_TABLE_SIZE];
};

extern AircraftTable aircraft_table;

uint8_t aircraft_table_op(uint8_t op, uint32_t value);

// Walks that found every record taken ("database pleine"), since the program started.
uint32_t aircraft_table_full_count();

// The record at index, or nullptr for NO_RECORD (or any index outside the table).
AircraftRecord* aircraft_record(uint8_t index);
