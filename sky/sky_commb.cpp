/*
 * Works out which Comm-B register a DF 20 or 21 reply carries, which the reply itself does not
 * say, and derives air temperatures from TAS and Mach. Each register that may fit is decoded on
 * trial and scored against what the track already holds; a single best score gives the frame its
 * fields. That reading runs before the frame is merged into the track, the temperature step after
 * it, since it takes both speeds from the aircraft.
 */
#include "sky/sky_commb.h"

#include <cmath>
#include <string_view>

#include "modes/commb.h"

namespace {

constexpr int OUT = -1000;  // a score the aircraft contradicts
constexpr double FEET_PER_HUNDRED = 100, SELECTED_STEP_FT = 16;
// Agreement limits: within the first adds to the score, past the second rules it out.
constexpr double TRACK_NEAR = 10, TRACK_FAR = 45, GS_NEAR = 20, GS_FAR = 60;
constexpr double HEADING_NEAR = 10, HEADING_FAR = 45, HEADING_TRACK_NEAR = 45,
                 HEADING_TRACK_FAR = 90;
constexpr double RATE_NEAR = 500, RATE_FAR = 2000, SPEED_NEAR = 20, CAS_NEAR = 20, CAS_FAR = 50;
constexpr double TREND_FPM = 1000, TREND_MARGIN_FT = 2000, LEVEL_FPM = 200, LEVEL_FT = 200;
constexpr double TEMP_FAR = 30, TURN_NEAR = 0.5;
constexpr double ISA_SEA_C = 15, ISA_LAPSE_C_PER_FT = 0.0019812, ISA_TROPOPAUSE_C = -56.5;
constexpr double TURN_DPS_KT = 1092.5;  // rate of turn (deg/s) = this * tan(roll) / TAS

// Takes the short way round the circle: 350 and 10 differ by 340, which gives 20.
double angle_apart(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

// +near within the first limit, OUT past the second, 0 between.
int agree(double diff, double near, double far, int bonus) {
    if (diff <= near) return bonus;
    return diff > far ? OUT : 0;
}

// Allows one 16 ft step of error, since many hundreds are not multiples of 16: 34992 is 8 off
// 35000 and passes, 35040 is 40 off and fails.
bool round_hundred(int32_t feet) {
    const double off = std::fabs(feet - std::round(feet / FEET_PER_HUNDRED) * FEET_PER_HUNDRED);
    return off <= SELECTED_STEP_FT;
}

int score_40(const SkyAircraft& a, const ModesFields& c) {
    int s = 0;
    if (!(c.has & MF_NAV_ALT_MCP)) return s;
    const int32_t mcp = c.nav_altitude_mcp_ft;
    if (round_hundred(mcp)) ++s;
    if ((a.has & MF_NAV_ALT_MCP) && std::abs(a.nav_altitude_mcp_ft - mcp) <= FEET_PER_HUNDRED)
        s += 2;
    if ((a.has & MF_ALT_BARO) && (a.has & MF_BARO_RATE)) {
        const int32_t alt = a.alt_baro_ft;
        // Climbing away from the selected altitude is a contradiction: at 30000 ft and +1500
        // ft/min, a selected 27000 is below 28000 and rules the register out.
        if (a.baro_rate_fpm > TREND_FPM && mcp < alt - TREND_MARGIN_FT) return OUT;
        if (a.baro_rate_fpm < -TREND_FPM && mcp > alt + TREND_MARGIN_FT) return OUT;
        if (std::abs(a.baro_rate_fpm) < LEVEL_FPM && std::abs(mcp - alt) <= LEVEL_FT) ++s;
    }
    return s;
}

int score_50(const SkyAircraft& a, const ModesFields& c) {
    int s = 0;
    if ((c.has & MF_TRACK) && (a.has & MF_TRACK))
        s += agree(angle_apart(c.track_deg, a.track_deg), TRACK_NEAR, TRACK_FAR, 2);
    if ((c.has & MF_GS) && (a.has & MF_GS))
        s += agree(std::fabs(c.gs_kt - a.gs_kt), GS_NEAR, GS_FAR, 2);
    if ((c.has & MF_TAS) && (a.has & MF_TAS) && std::fabs(c.tas_kt - a.tas_kt) <= SPEED_NEAR) ++s;
    // A coordinated turn: the roll gives the turn rate at that airspeed.
    if ((c.has & MF_ROLL) && (c.has & MF_TRACK_RATE) && (c.has & MF_TAS) && c.tas_kt > 0) {
        // A roll of 25 degrees at 400 kt gives about 1.27 deg/s. A mismatch only withholds the
        // point.
        const double rate = TURN_DPS_KT * std::tan(c.roll_deg * M_PI / 180) / c.tas_kt;
        if (std::fabs(rate - c.track_rate_dps) <= TURN_NEAR) ++s;
    }
    return s;
}

int score_60(const SkyAircraft& a, const ModesFields& c) {
    int s = 0;
    // Track stands in only when no heading is known, with wider limits and a smaller bonus,
    // because wind sets the two apart.
    if ((c.has & MF_HEADING) && (a.has & MF_HEADING))
        s += agree(angle_apart(c.heading_deg, a.heading_deg), HEADING_NEAR, HEADING_FAR, 2);
    else if ((c.has & MF_HEADING) && (a.has & MF_TRACK))
        s += agree(angle_apart(c.heading_deg, a.track_deg), HEADING_TRACK_NEAR, HEADING_TRACK_FAR,
                   1);
    if ((c.has & MF_BARO_RATE) && (a.has & MF_BARO_RATE))
        s += agree(std::abs(c.baro_rate_fpm - a.baro_rate_fpm), RATE_NEAR, RATE_FAR, 1);
    if ((c.has & MF_BARO_RATE) && (c.has & MF_GEOM_RATE) &&
        std::abs(c.baro_rate_fpm - c.geom_rate_fpm) <= RATE_NEAR)
        ++s;
    if ((c.has & MF_IAS) && (a.has & MF_IAS) && std::fabs(c.ias_kt - a.ias_kt) <= SPEED_NEAR) ++s;
    // Mach and altitude together imply an airspeed, so the register's own IAS and Mach are checked
    // against each other.
    if ((c.has & MF_IAS) && (c.has & MF_MACH) && (a.has & MF_ALT_BARO))
        s += agree(std::fabs(c.ias_kt - modes_cas_kt(c.mach, a.alt_baro_ft)), CAS_NEAR, CAS_FAR, 2);
    return s;
}

// The standard atmosphere's temperature at the aircraft's altitude, against the
// register's.
int score_temperature(const SkyAircraft& a, const ModesFields& c) {
    if (!(c.has & MF_OAT) || !(a.has & MF_ALT_BARO)) return 0;
    // Falls to -44.4 C at 30000 ft and stops at -56.5 higher up. Agreement earns nothing; this
    // check can only rule a register out.
    const double isa = std::fmax(ISA_SEA_C - ISA_LAPSE_C_PER_FT * a.alt_baro_ft, ISA_TROPOPAUSE_C);
    return std::fabs(c.oat_c - isa) > TEMP_FAR ? OUT : 0;
}

// A capability report lists the registers the aircraft has been heard answering (5,0
// by its roll or track rate, 6,0 by its Mach: fields no ADS-B message gives).
int score_17(const SkyAircraft& a, const uint8_t* mb) {
    constexpr struct {
        uint64_t field;
        int bit;  // of the report
    } ANSWERED[] = {{MF_ROLL, 16}, {MF_TRACK_RATE, 16}, {MF_MACH, 24}};
    int s = 0;
    for (const auto& r : ANSWERED) {
        if (!(a.has & r.field)) continue;
        // Bits count from 1 at the top of the first byte, so bit 16 is the lowest of mb[1].
        // Several matches still score just 1.
        if (!(mb[(r.bit - 1) / 8] & (0x80 >> ((r.bit - 1) % 8)))) return OUT;
        s = 1;
    }
    return s;
}

int score(const SkyAircraft& a, uint8_t bds, const uint8_t* mb, const ModesFields& c) {
    switch (bds) {
        case 0x20:
            if (a.has & MF_CALLSIGN)
                return std::string_view(a.callsign) == std::string_view(c.callsign) ? 3 : OUT;
            return 1;
        case 0x17:
            return score_17(a, mb);
        case 0x10:
        case 0x30:
            return mb[0] == bds ? 1 : 0;
        case 0x40:
            return score_40(a, c);
        case 0x50:
            return score_50(a, c);
        case 0x60:
            return score_60(a, c);
        case 0x44:
        case 0x45:
            return score_temperature(a, c);
        default:
            return 0;
    }
}

}  // namespace

int sky_commb_read(const SkyTrack& t, const uint8_t* mb, ModesFields* f) {
    ModesFields base = *f;
    base.has &= ~MODES_COMMB_FIELDS;
    base.bds = 0;
    int best = SKY_COMMB_NONE, best_score = OUT;
    bool tie = false;
    ModesFields chosen = base;
    for (int i = 0; i < MODES_COMMB_REGISTER_COUNT; ++i) {
        if (!(base.commb_fits & (1u << i))) continue;
        // A fresh copy for each trial keeps one register's fields out of the next.
        ModesFields c = base;
        const ModesCommbRegister& reg = MODES_COMMB_REGISTERS[i];
        if (!reg.decode(mb, &c)) continue;
        const int s = score(t.a, reg.bds, mb, c);
        // One contradiction outweighs all the bonuses: -1000 + 2 + 2 is still far below -500. A
        // score of 0 survives and can win if nothing beats it.
        if (s <= OUT / 2) continue;
        if (s > best_score) {
            best = i;
            best_score = s;
            tie = false;
            chosen = c;
            chosen.bds = reg.bds;
        } else if (s == best_score) {
            // A tie counts only at the top: scores 2, 2, 5 end with the third chosen, as a better
            // score clears the flag.
            tie = true;
        }
    }
    if (tie) {
        *f = base;
        return SKY_COMMB_AMBIGUOUS;
    }
    *f = best == SKY_COMMB_NONE ? base : chosen;
    return best;
}

void sky_commb_temperatures(SkyTrack* t, const ModesFields& f, double time_s) {
    constexpr double KT_PER_SQRT_K = 38.967854;  // speed of sound = this * sqrt(kelvin)
    constexpr double ZERO_C_K = 273.15, OAT_MIN_C = -80, OAT_MAX_C = 60;
    if (!(f.has & (MF_TAS | MF_MACH))) return;
    if (f.has & MF_TAS) t->tas_s = time_s;
    if (f.has & MF_MACH) t->mach_s = time_s;
    SkyAircraft& a = t->a;
    if ((a.has & (MF_TAS | MF_MACH)) != (MF_TAS | MF_MACH) || a.mach < SKY_TEMPERATURE_MACH) return;
    // TAS and Mach can come from different replies, so they are combined only when heard close
    // together.
    if (!sky_within(t->tas_s, t->mach_s, SKY_TEMPERATURE_S)) return;
    // 450 kt at Mach 0.78 gives a sound speed of 577 kt, hence 219.2 K or about -54 C.
    const double sound = a.tas_kt / a.mach / KT_PER_SQRT_K;
    const double oat_k = sound * sound;
    const double oat_c = oat_k - ZERO_C_K;
    if (oat_c < OAT_MIN_C || oat_c > OAT_MAX_C) return;
    a.oat_c = oat_c;
    // Adds the heating of air brought to rest: 219.2 K at Mach 0.78 becomes about 245.9 K, or
    // -27.3 C.
    a.tat_c = oat_k * (1 + 0.2 * a.mach * a.mach) - ZERO_C_K;
    a.has |= MF_OAT | MF_TAT;
}
