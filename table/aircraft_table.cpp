#include "table/aircraft_table.h"

#include <cstdio>

#include "runtime/number_text.h"

AircraftTable aircraft_table;

namespace {

uint32_t full_count = 0;

AircraftRecord* records() {
    return aircraft_table.records;
}

void table_clear() {
    for (int i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) records()[i].address = 0;
}

// Every record ages on every walk, match or not; the last match wins, so with a
// duplicated address the higher index is returned.
uint8_t table_find_ageing(uint32_t address) {
    uint8_t result = NO_RECORD;
    bool full = true;
    for (int i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) {
        AircraftRecord& r = records()[i];
        if (r.age != 0) --r.age;
        if (r.address == 0 || r.age == 0) full = false;
        if (r.address == address) {
            result = static_cast<uint8_t>(i);
            r.age = AGE_FRESH;
        }
    }
    if (full) {
        printf("database pleine");
        ++full_count;
    }
    return result;
}

// A free or expired record, lowest index first; else the oldest, lowest index on a tie.
uint8_t table_allocate() {
    uint8_t lowest_age = 255;
    uint8_t oldest = NO_RECORD;
    for (int i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) {
        AircraftRecord& r = records()[i];
        if (r.address == 0) return static_cast<uint8_t>(i);
        if (r.age == 0) {
            r.address = 0;
            return static_cast<uint8_t>(i);
        }
        if (r.age < lowest_age) {
            lowest_age = r.age;
            oldest = static_cast<uint8_t>(i);
        }
    }
    return oldest;
}

// "%06X_%03d_%02d_%02X " a record, four to a line, written by hand: the table is shown
// after every frame, and twenty printf calls would cost more than the frame's decoding.
void table_dump() {
    char text[AIRCRAFT_TABLE_SIZE * 24];
    char* p = text;
    for (int i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) {
        const AircraftRecord& r = records()[i];
        p = number_text(p, r.address, 16, 6);
        *p++ = '_';
        p = number_text(p, r.age, 10, 3);
        *p++ = '_';
        p = number_text(p, r.last_df, 10, 2);
        *p++ = '_';
        p = number_text(p, r.status_bits, 16, 2);
        *p++ = ' ';
        if (i % 4 == 3 && i != AIRCRAFT_TABLE_SIZE - 1) *p++ = '\n';
    }
    fwrite(text, 1, static_cast<size_t>(p - text), stdout);
}

// DF 0/4/5 carry address XOR parity; free records are skipped so an all-zero reply
// (remainder 0, field 0) can never match.
uint8_t table_find_address_parity(uint32_t ap_field) {
    for (int i = 0; i < AIRCRAFT_TABLE_SIZE; ++i) {
        AircraftRecord& r = records()[i];
        if (r.address == 0) continue;
        if ((message_state.crc_remainder ^ r.address) == ap_field) {
            r.age = AGE_FRESH;
            return static_cast<uint8_t>(i);
        }
    }
    return NO_RECORD;
}

}  // namespace

uint8_t aircraft_table_op(uint8_t op, uint32_t value) {
    switch (op) {
        case TABLE_CLEAR:
            table_clear();
            return NO_RECORD;
        case TABLE_FIND:
            return table_find_ageing(value);
        case TABLE_ALLOCATE:
            return table_allocate();
        case TABLE_DUMP:
            table_dump();
            return NO_RECORD;
        case TABLE_FIND_BY_PARITY:
            return table_find_address_parity(value);
        default:
            return NO_RECORD;
    }
}

uint32_t aircraft_table_full_count() {
    return full_count;
}

AircraftRecord* aircraft_record(uint8_t index) {
    if (index >= AIRCRAFT_TABLE_SIZE) return nullptr;
    return &aircraft_table.records[index];
}
