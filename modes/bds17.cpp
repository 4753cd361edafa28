// BDS 1,7, common usage GICB capability report: a bit per register the transponder can
// fill. MB bits 1 0,5; 2 0,6; 3 0,7; 4 0,8; 5 0,9; 6 0,A; 7 2,0; 8 2,1; 9 4,0; 10 4,1;
// 11 4,2; 12 4,3; 13 4,4; 14 4,5; 15 4,8; 16 5,0; 17 5,1; 18 5,2; 19 5,3; 20 5,4;
// 21 5,5; 22 5,6; 23 5,F; 24 6,0; 25-56 reserved (0).
// Fits when the reserved bits are zero and 2,0 is offered (every transponder that
// reports this register offers identification). No field of the aircraft's state.
#include "modes/bits.h"
#include "modes/commb.h"

bool modes_bds17(const uint8_t* mb, ModesFields*) {
    return modes_bits(mb, 7, 1) == 1 && modes_commb::zero(mb, 25, 32);
}
