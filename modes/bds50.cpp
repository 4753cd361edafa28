// BDS 5,0, track and turn report. MB bits:
//   1 status, 2 sign, 3-11 roll angle (45/256 degree, negative left wing down); 12
//   status, 13 sign, 14-23 true track angle (90/512 degree); 24 status, 25-34 ground
//   speed (2 kt); 35 status, 36 sign, 37-45 track angle rate (8/256 degree/s); 46
//   status, 47-56 true airspeed (2 kt).
// Fits when something is known, every unknown value is zero, the roll is within 50
// degrees, the speeds at most 700 kt (ground) and 600 kt (air), and ground speed and
// airspeed, both known, within 200 kt of each other (the strongest winds aloft).
#include <cmath>

#include "modes/bits.h"
#include "modes/commb.h"

namespace {
constexpr double ROLL_STEP = 45.0 / 256, TRACK_STEP = 90.0 / 512, RATE_STEP = 8.0 / 256;
constexpr double SPEED_STEP = 2, MAX_ROLL = 50, MAX_GS = 700, MAX_TAS = 600, MAX_WIND = 200;
}  // namespace

bool modes_bds50(const uint8_t* mb, ModesFields* out) {
    using namespace modes_commb;
    const int k = known(mb, {1, 12, 24, 35, 46});
    if (k <= 0) return false;
    const bool roll = k & 1, track = k & 2, gs = k & 4, rate = k & 8, tas = k & 16;
    const double roll_deg = signed_field(mb, 2, 9) * ROLL_STEP;
    double track_deg = signed_field(mb, 13, 10) * TRACK_STEP;
    if (track_deg < 0) track_deg += 360;
    const double gs_kt = modes_bits(mb, 25, 10) * SPEED_STEP;
    const double tas_kt = modes_bits(mb, 47, 10) * SPEED_STEP;
    if (std::fabs(roll_deg) > MAX_ROLL || gs_kt > MAX_GS || tas_kt > MAX_TAS) return false;
    if (gs && tas && std::fabs(gs_kt - tas_kt) > MAX_WIND) return false;
    set(out, roll, MF_ROLL, &out->roll_deg, roll_deg);
    set(out, track, MF_TRACK, &out->track_deg, track_deg);
    set(out, gs, MF_GS, &out->gs_kt, gs_kt);
    set(out, rate, MF_TRACK_RATE, &out->track_rate_dps, signed_field(mb, 36, 9) * RATE_STEP);
    set(out, tas, MF_TAS, &out->tas_kt, tas_kt);
    return true;
}
