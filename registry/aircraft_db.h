// An aircraft database file, loaded once into memory: one row per aircraft in the layout
// of tar1090-db's aircraft.csv.gz (the file readsb's --db-file reads), plain or gzip,
// semicolon-separated, no header:
//   address;registration;type;flags;description;...
// address: 6 hex digits; registration and type (the ICAO type designator) may be
// empty; flags: a character per bit, '1' set ('0' or nothing clear), the first the
// lowest (REGISTRY_DB_*); description: optional; further columns are not read.
// A malformed row (see aircraft_db.cpp) or a second row for the same address is skipped
// and counted. Lookups are a binary search over a sorted array: no allocation, any
// number of threads at once.
#pragma once
#include <cstddef>
#include <cstdint>

// The flags' bits, as aircraft.json's dbFlags carries them.
enum : uint8_t {
    REGISTRY_DB_MILITARY = 1u << 0,
    REGISTRY_DB_INTERESTING = 1u << 1,
    REGISTRY_DB_PIA = 1u << 2,   // the FAA's Privacy ICAO Address programme
    REGISTRY_DB_LADD = 1u << 3,  // the FAA's Limiting Aircraft Data Displayed programme
};

constexpr size_t REGISTRY_REG_MAX = 15;   // characters of a registration
constexpr size_t REGISTRY_TYPE_MAX = 7;   // of a type designator (ICAO's have 2 to 4)
constexpr size_t REGISTRY_DESC_MAX = 63;  // of a description

struct RegistryDbRow {
    const char* registration;  // "" when the file gives none
    const char* type;          // ""
    const char* description;   // ""
    uint8_t flags;             // REGISTRY_DB_* bits
};

struct RegistryDb;

struct RegistryDbLoad {
    size_t aircraft;  // rows kept
    size_t skipped;   // malformed or repeated rows
};

// Loads path (gzip or plain); null when it cannot be opened or read, with one line in
// err ("cannot open 'x.csv': No such file or directory").
RegistryDb* registry_db_load(const char* path, RegistryDbLoad* load, char* err, size_t cap);
void registry_db_free(RegistryDb* db);

// The row of address (24 bits); false when the file has none. db may be null (false).
bool registry_db_find(const RegistryDb* db, uint32_t address, RegistryDbRow* row);
