// BDS 4,4, meteorological routine air report. MB bits:
//   1-4 figure of merit / source (0 invalid, 1 INS, 2 GNSS, 3 DME/DME, 4 VOR/DME, 5-15
//   reserved); 5 status, 6-14 wind speed (1 kt), 15-23 wind direction, true (180/256
//   degree); 24 sign, 25-34 static air temperature (0.25 degree C); 35 status, 36-46
//   average static pressure (1 hPa); 47 status, 48-49 turbulence; 50 status, 51-56
//   humidity (100/64 %).
// Fits when the source is one of the four, the wind is known, every unknown value is
// zero, the wind is at most 250 kt, the temperature within -80 to +60 degrees C and the
// humidity at most 100 %.
#include "modes/bits.h"
#include "modes/commb.h"

namespace {
constexpr uint32_t MAX_SOURCE = 4, MAX_WIND_KT = 250, MAX_HUMIDITY = 64;
constexpr double DIRECTION_STEP = 180.0 / 256, TEMP_STEP = 0.25, TEMP_MIN = -80, TEMP_MAX = 60;
}  // namespace

bool modes_bds44(const uint8_t* mb, ModesFields* out) {
    using namespace modes_commb;
    const uint32_t source = modes_bits(mb, 1, 4);
    if (source == 0 || source > MAX_SOURCE || modes_bits(mb, 5, 1) == 0) return false;
    if (!status_clear(mb, 35, 36, 11) || !status_clear(mb, 47, 48, 2) ||
        !status_clear(mb, 50, 51, 6))
        return false;
    const uint32_t wind_kt = modes_bits(mb, 6, 9);
    const double temp_c = signed_field(mb, 24, 10) * TEMP_STEP;
    if (wind_kt > MAX_WIND_KT || temp_c < TEMP_MIN || temp_c > TEMP_MAX ||
        modes_bits(mb, 51, 6) > MAX_HUMIDITY)
        return false;
    out->wind_kt = wind_kt;
    out->wind_dir_deg = modes_bits(mb, 15, 9) * DIRECTION_STEP;
    out->oat_c = temp_c;
    out->has |= MF_WIND | MF_OAT;
    return true;
}
