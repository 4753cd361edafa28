// The table of Comm-B registers and what they share. Each register lives in its own
// file (bds10.cpp ... bds60.cpp) with its layout; this table is the only list of them.
#include "modes/commb.h"

#include <cmath>

#include "modes/bits.h"

// Tests a 56-bit MB field against a table of register decoders and holds the bit checks and
// airspeed formula they can share. modes_commb_fits runs the decoder of each row and sets bit i
// when row i accepts; modes_commb_index maps a register number to that same i, so row order gives
// the mask its meaning. The decoders call back into known and signed_field here, which read
// through modes_bits.
bool modes_bds10(const uint8_t* mb, ModesFields* out);
bool modes_bds17(const uint8_t* mb, ModesFields* out);
bool modes_bds20(const uint8_t* mb, ModesFields* out);
bool modes_bds30(const uint8_t* mb, ModesFields* out);
bool modes_bds40(const uint8_t* mb, ModesFields* out);
bool modes_bds44(const uint8_t* mb, ModesFields* out);
bool modes_bds45(const uint8_t* mb, ModesFields* out);
bool modes_bds50(const uint8_t* mb, ModesFields* out);
bool modes_bds60(const uint8_t* mb, ModesFields* out);

const ModesCommbRegister MODES_COMMB_REGISTERS[] = {
    {0x10, modes_bds10}, {0x17, modes_bds17}, {0x20, modes_bds20},
    {0x30, modes_bds30}, {0x40, modes_bds40}, {0x44, modes_bds44},
    {0x45, modes_bds45}, {0x50, modes_bds50}, {0x60, modes_bds60},
};
const int MODES_COMMB_REGISTER_COUNT =
    sizeof MODES_COMMB_REGISTERS / sizeof MODES_COMMB_REGISTERS[0];
// The mask of modes_commb_fits is a uint16_t with one bit per row, so a 17th row would be lost in
// the cast.
static_assert(sizeof MODES_COMMB_REGISTERS / sizeof MODES_COMMB_REGISTERS[0] <= MODES_COMMB_MAX);

namespace modes_commb {

bool zero(const uint8_t* mb, int first, int n) {
    while (n > 0) {
        // modes_bits takes at most 32 bits a call, so the whole MB field is tested as 32 and then
        // 24.
        const int take = n > 32 ? 32 : n;
        if (modes_bits(mb, first, take) != 0) return false;
        first += take;
        n -= take;
    }
    return true;
}

bool status_clear(const uint8_t* mb, int status_bit, int first, int n) {
    return modes_bits(mb, status_bit, 1) == 1 || zero(mb, first, n);
}

int known(const uint8_t* mb, std::initializer_list<int> status_bits) {
    int mask = 0, i = 0;
    for (const int* at = status_bits.begin(); at != status_bits.end(); ++at, ++i) {
        // The 57 is one past the last MB bit: in BDS 5,0 status 46 covers 47-56, and status 1
        // covers 2-11.
        const int end = at + 1 != status_bits.end() ? at[1] : 57;
        if (!status_clear(mb, *at, *at + 1, end - *at - 1)) return -1;
        if (modes_bits(mb, *at, 1)) mask |= 1 << i;
    }
    return mask;
}

int32_t signed_field(const uint8_t* mb, int sign_bit, int n) {
    const int32_t v = static_cast<int32_t>(modes_bits(mb, sign_bit + 1, n));
    // With n = 9, a set sign and magnitude 511 give -1, and magnitude 0 gives -512.
    return modes_bits(mb, sign_bit, 1) ? v - (int32_t{1} << n) : v;
}

}  // namespace modes_commb

uint16_t modes_commb_fits(const uint8_t* mb) {
    if (modes_commb::zero(mb, 1, 56)) return 0;
    uint16_t fits = 0;
    for (int i = 0; i < MODES_COMMB_REGISTER_COUNT; ++i) {
        // A fresh scratch per row keeps one decoder's values from the next; only the verdict is
        // kept.
        ModesFields scratch{};
        if (MODES_COMMB_REGISTERS[i].decode(mb, &scratch))
            fits = static_cast<uint16_t>(fits | 1u << i);
    }
    return fits;
}

int modes_commb_index(uint8_t bds) {
    for (int i = 0; i < MODES_COMMB_REGISTER_COUNT; ++i)
        if (MODES_COMMB_REGISTERS[i].bds == bds) return i;
    return -1;
}

const char* modes_commb_name(uint8_t bds) {
    static char names[256][4];
    // The static initializer fills the table once, on the first call, even with several threads.
    static const bool filled = [] {
        const char hex[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            names[b][0] = hex[b >> 4];
            names[b][1] = ',';
            names[b][2] = hex[b & 15];
            names[b][3] = '\0';
        }
        return true;
    }();
    (void)filled;
    return names[bds];
}

double modes_cas_kt(double mach, double altitude_ft) {
    constexpr double SPEED_OF_SOUND_0_KT = 661.4786;  // at 15 degrees C
    constexpr double TROPOPAUSE_FT = 36089.24;
    constexpr double TROPOPAUSE_RATIO = 0.223361;  // pressure there over sea level's
    double delta;                                  // pressure ratio
    if (altitude_ft <= TROPOPAUSE_FT)
        delta = std::pow(1 - 6.8755856e-6 * altitude_ft, 5.2558797);
    else
        delta = TROPOPAUSE_RATIO * std::exp(-4.806346e-5 * (altitude_ft - TROPOPAUSE_FT));
    // Impact pressure from Mach (subsonic), then the airspeed that gives it at sea level.
    const double qc_over_p = std::pow(1 + 0.2 * mach * mach, 3.5) - 1;
    // At sea level delta is 1 and Mach 0.5 returns half the speed of sound, about 330.7 kt. Delta
    // falls with height, so modes_bds60 takes altitude 0 as its upper bound and TOP_FT as its
    // lower.
    const double qc_over_p0 = delta * qc_over_p;
    return SPEED_OF_SOUND_0_KT * std::sqrt(5 * (std::pow(qc_over_p0 + 1, 2.0 / 7) - 1));
}
