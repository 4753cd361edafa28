// The state an aircraft address belongs to, from the blocks ICAO allocates to states
// (Annex 10, Volume III, Part I, appendix to chapter 9): each block is the addresses
// whose first 4, 6, 9, 12 or 14 bits are the state's.
#pragma once
#include <cstddef>
#include <cstdint>

struct RegistryState {
    uint32_t first;    // the block's first address
    uint8_t bits;      // how many leading bits name the state (the block holds 2^(24-bits))
    const char* code;  // ISO 3166-1 alpha-2
    const char* name;
};

// The state whose block holds address (24 bits), or null for an address of no state's
// block (unallocated, reserved, or ICAO's own).
const RegistryState* registry_state(uint32_t address);

// The whole table, in address order (n receives its length).
const RegistryState* registry_states(size_t* n);
