// BDS 2,0, aircraft identification. MB bits 1-8 register number 0010 0000, 9-56 eight
// 6-bit characters (the character set of ADS-B identification).
// Fits when every character is in the set and the callsign is not blank.
#include <cstring>

#include "modes/commb.h"
#include "modes/me.h"

bool modes_bds20(const uint8_t* mb, ModesFields* out) {
    char callsign[9];
    if (mb[0] != 0x20 || !modes_callsign(mb, 9, callsign) || callsign[0] == '\0') return false;
    std::memcpy(out->callsign, callsign, sizeof callsign);
    out->has |= MF_CALLSIGN;
    return true;
}
