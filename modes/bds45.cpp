// BDS 4,5, meteorological hazard report. MB bits:
//   1 status, 2-3 turbulence; 4 status, 5-6 wind shear; 7 status, 8-9 microburst; 10
//   status, 11-12 icing; 13 status, 14-15 wake vortex (each 0 nil, 1 light, 2 moderate,
//   3 severe); 16 status, 17 sign, 18-26 static air temperature (0.25 degree C); 27
//   status, 28-38 average static pressure (1 hPa); 39 status, 40-51 radio height (16
//   ft); 52-56 reserved (0).
// Fits when the temperature is known and within -80 to +60 degrees C, every unknown value
// and the reserved bits are zero.
#include "modes/bits.h"
#include "modes/commb.h"

namespace {
constexpr double TEMP_STEP = 0.25, TEMP_MIN = -80, TEMP_MAX = 60;
}  // namespace

bool modes_bds45(const uint8_t* mb, ModesFields* out) {
    using namespace modes_commb;
    for (int status = 1; status <= 13; status += 3)
        if (!status_clear(mb, status, status + 1, 2)) return false;
    if (modes_bits(mb, 16, 1) == 0 || !status_clear(mb, 27, 28, 11) ||
        !status_clear(mb, 39, 40, 12) || !zero(mb, 52, 5))
        return false;
    const double temp_c = signed_field(mb, 17, 9) * TEMP_STEP;
    if (temp_c < TEMP_MIN || temp_c > TEMP_MAX) return false;
    out->oat_c = temp_c;
    out->has |= MF_OAT;
    return true;
}
