// BDS 6,0, heading and speed report. MB bits:
//   1 status, 2 sign, 3-12 magnetic heading (90/512 degree); 13 status, 14-23 indicated
//   airspeed (1 kt); 24 status, 25-34 Mach (2.048/512); 35 status, 36 sign, 37-45
//   barometric altitude rate (32 ft/min); 46 status, 47 sign, 48-56 inertial vertical
//   velocity (32 ft/min).
// Fits when something is known, every unknown value is zero, the airspeed is at most
// 500 kt, Mach at most 1, the rates within 6,000 ft/min, and airspeed and Mach, both
// known, agree at some altitude between sea level and 50,000 ft (modes_cas_kt).
#include <cmath>

#include "modes/bits.h"
#include "modes/commb.h"

namespace {
constexpr double HEADING_STEP = 90.0 / 512, MACH_STEP = 2.048 / 512, RATE_STEP = 32;
constexpr double MAX_IAS = 500, MAX_MACH = 1, MAX_RATE = 6000;
constexpr double TOP_FT = 50000, SLACK_KT = 20;
}  // namespace

bool modes_bds60(const uint8_t* mb, ModesFields* out) {
    using namespace modes_commb;
    const int k = known(mb, {1, 13, 24, 35, 46});
    if (k <= 0) return false;
    const bool heading = k & 1, ias = k & 2, mach = k & 4, baro = k & 8, inertial = k & 16;
    double heading_deg = signed_field(mb, 2, 10) * HEADING_STEP;
    if (heading_deg < 0) heading_deg += 360;
    const double ias_kt = modes_bits(mb, 14, 10);
    const double mach_value = modes_bits(mb, 25, 10) * MACH_STEP;
    const int32_t baro_fpm = static_cast<int32_t>(signed_field(mb, 36, 9) * RATE_STEP);
    const int32_t inertial_fpm = static_cast<int32_t>(signed_field(mb, 47, 9) * RATE_STEP);
    if (ias_kt > MAX_IAS || mach_value > MAX_MACH || std::abs(baro_fpm) > MAX_RATE ||
        std::abs(inertial_fpm) > MAX_RATE)
        return false;
    if (ias && mach &&
        (ias_kt > modes_cas_kt(mach_value, 0) + SLACK_KT ||
         ias_kt < modes_cas_kt(mach_value, TOP_FT) - SLACK_KT))
        return false;
    set(out, heading, MF_HEADING, &out->heading_deg, heading_deg);
    set(out, ias, MF_IAS, &out->ias_kt, ias_kt);
    set(out, mach, MF_MACH, &out->mach, mach_value);
    set(out, baro, MF_BARO_RATE, &out->baro_rate_fpm, baro_fpm);
    set(out, inertial, MF_GEOM_RATE, &out->geom_rate_fpm, inertial_fpm);
    return true;
}
