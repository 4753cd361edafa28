// United States registrations (N-numbers) from aircraft addresses: the FAA assigns
// A00001 to ADF7C7 one to one to the N-numbers in their order, N1, N1A, N1AA, ... N1AZ,
// N1B, ... N1ZZ, N10, N10A, ... N99999 (see n_number.cpp for the rule).
#pragma once
#include <cstdint>

constexpr uint32_t REGISTRY_N_FIRST = 0xA00001;  // N1
constexpr uint32_t REGISTRY_N_LAST = 0xADF7C7;   // N99999

// Writes the N-number of address into out (at most 6 characters and the NUL) and
// returns true; false, out untouched, for an address outside the range.
bool registry_n_number(uint32_t address, char out[7]);

// The address of an N-number ("N" and up to 5 characters), 0 when it is none.
uint32_t registry_n_number_address(const char* n_number);
