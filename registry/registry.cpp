/*
 * Builds the identity in layers: all fields zeroed, then country and registration worked out from
 * the address alone, then whatever a database row adds.
 */
#include "registry/registry.h"

#include <cstring>

#include "registry/country.h"
#include "registry/n_number.h"

void registry_identify(const RegistryDb* db, uint32_t address, RegistryIdentity* out) {
    std::memset(out, 0, sizeof *out);
    const RegistryState* state = registry_state(address);
    if (state != nullptr) std::memcpy(out->country, state->code, 3);
    // Outside the N-number range this writes nothing, so the registration stays empty from the
    // memset.
    registry_n_number(address, out->registration);
    RegistryDbRow row;
    if (!registry_db_find(db, address, &row)) return;
    out->in_db = true;
    // A row without a registration must not erase the computed N-number.
    if (row.registration[0] != '\0')
        std::memcpy(out->registration, row.registration, std::strlen(row.registration) + 1);
    std::memcpy(out->type, row.type, std::strlen(row.type) + 1);
    std::memcpy(out->description, row.description, std::strlen(row.description) + 1);
    out->db_flags = row.flags;
}
