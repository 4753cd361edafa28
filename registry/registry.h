// Who an aircraft is, from its address: the state of the block it lies in
// (registry/country.h), its registration where the state's scheme is a published rule
// (the United States' N-numbers, registry/n_number.h), and what an aircraft database
// file says of it (registry/aircraft_db.h), whose registration wins over a computed one.
// Pure: the sky calls it once per aircraft, when it first hears it.
#pragma once
#include <cstdint>

#include "registry/aircraft_db.h"

struct RegistryIdentity {
    char country[3];                          // ISO 3166-1 alpha-2, "" when none
    char registration[REGISTRY_REG_MAX + 1];  // "" when none
    char type[REGISTRY_TYPE_MAX + 1];         // ICAO type designator, "" when none
    char description[REGISTRY_DESC_MAX + 1];  // "" when none
    uint8_t db_flags;                         // REGISTRY_DB_* bits
    bool in_db;                               // the database file has a row for it
};

// The identity of a 24-bit ICAO address; db may be null.
void registry_identify(const RegistryDb* db, uint32_t address, RegistryIdentity* out);
