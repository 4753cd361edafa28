// BDS 1,0, data link capability report. MB bits:
//   1-8 register number 0001 0000, 9 continuation, 10-14 reserved (0), 15 overlay
//   command capability, 16 ACAS, 17-23 Mode S subnetwork version, 24 enhanced protocol,
//   25 specific services, 26-28 uplink ELM throughput, 29-32 downlink ELM, 33 aircraft
//   identification, 34 squitter, 35 surveillance identifier code, 36 common usage GICB
//   report, 37-40 ACAS capabilities, 41-56 DTE sub-address status.
// Fits when the register number and the reserved bits are right and the version is one
// published so far (at most 5). It carries no field of the aircraft's state.
#include "modes/bits.h"
#include "modes/commb.h"

bool modes_bds10(const uint8_t* mb, ModesFields*) {
    constexpr uint32_t MAX_VERSION = 5;
    return mb[0] == 0x10 && modes_commb::zero(mb, 10, 5) && modes_bits(mb, 17, 7) <= MAX_VERSION;
}
