// Internal to modes/: the ME-field decoders of an extended squitter and the 6-bit
// character set they share with Comm-B identification.
#pragma once
#include <cstdint>

#include "modes/fields.h"

// The 56-bit ME field (7 bytes, its bit 1 the most significant of me[0]): sets tc,
// subtype and whatever the type code carries.
void modes_decode_me(const uint8_t* me, ModesFields* out);

// Eight 6-bit characters from 1-based bit first of bytes into out (NUL-terminated,
// trailing spaces trimmed). A character outside A-Z, 0-9 and space becomes '?'.
// Returns whether all eight were inside the set.
bool modes_callsign(const uint8_t* bytes, int first, char out[9]);
