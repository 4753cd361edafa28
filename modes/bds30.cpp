// BDS 3,0, ACAS active resolution advisory. MB bits:
//   1-8 register number 0011 0000, 9-22 active RAs, 23-26 RA complement, 27 RA
//   terminated, 28 multiple threat encounter, 29-30 threat type (0 none, 1 Mode S
//   address, 2 altitude/range/bearing, 3 unused), 31-56 threat identity: type 1 the
//   24-bit address in 31-54 (55-56 zero); type 2 altitude 31-43, range 44-50, bearing
//   51-56.
// Fits when the register number is right, the threat type is used, and the threat
// identity is zero when there is no threat. Not kept in the aircraft's state.
#include "modes/bits.h"
#include "modes/commb.h"

bool modes_bds30(const uint8_t* mb, ModesFields*) {
    if (mb[0] != 0x30) return false;
    const uint32_t tti = modes_bits(mb, 29, 2);
    if (tti == 3) return false;
    if (tti == 0 && !modes_commb::zero(mb, 31, 26)) return false;
    if (tti == 1 && modes_bits(mb, 55, 2) != 0) return false;
    return true;
}
