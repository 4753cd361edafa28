// The ME field of an extended squitter (DF 17, and DF 18 with CF 0, 1 or 6), bits
// numbered 1-56 within the ME. Bits 1-5 are the type code (TC):
//   1-4    identification: 6-8 emitter category, 9-56 eight 6-bit characters
//   5-8    surface position: 6-12 movement, 13 track status, 14-20 track, 21 T, 22 F,
//          23-39 CPR latitude, 40-56 CPR longitude
//   9-18   airborne position, barometric altitude: 6-7 SS, 8 SAF, 9-20 altitude,
//   20-22  ... GNSS height in the same 12 bits; 21 T, 22 F, 23-39 and 40-56 CPR
//   19     velocity (subtypes in decode_velocity)
//   28     subtype 1 emergency/priority: 6-8 subtype, 9-11 emergency state, 12-24
//          Mode A code
//   31     operational status: 6-8 subtype (0 airborne, 1 surface), 41-43 version
#include <cmath>
#include <numbers>

#include "modes/bits.h"
#include "modes/fields.h"
#include "modes/me.h"

namespace {

constexpr uint32_t TRACK_STEPS = 128;     // surface ground track, 360/128 degrees
constexpr uint32_t HEADING_STEPS = 1024;  // velocity heading, 360/1024 degrees
constexpr int32_t RATE_STEP_FPM = 64;
constexpr int32_t GEOM_DELTA_STEP_FT = 25;
constexpr uint8_t EMERGENCY_MAX = 6;  // 7 is reserved

void set_on_ground(ModesFields* f, bool on_ground) {
    f->on_ground = on_ground;
    f->has |= MF_ON_GROUND;
}

void decode_identification(const uint8_t* me, ModesFields* f) {
    // Set A is type code 4 down to set D, type code 1; the number is ME bits 6-8.
    f->category[0] = static_cast<char>('A' + (4 - f->tc));
    f->category[1] = static_cast<char>('0' + modes_bits(me, 6, 3));
    f->category[2] = '\0';
    f->has |= MF_CATEGORY;
    modes_callsign(me, 9, f->callsign);
    if (f->callsign[0] != '\0') f->has |= MF_CALLSIGN;
}

// Movement, ME bits 6-12: the lower edge of each band, in knots. 0 is "no
// information", 1 stopped, 124 is 175 kt or more, 125-127 reserved.
bool movement_kt(uint32_t mov, double* kt) {
    struct Band {
        uint32_t first_code;
        double first_kt, step_kt;
    };
    static const Band bands[] = {
        {1, 0.0, 0.0},   {2, 0.125, 0.125}, {9, 1.0, 0.25},    {13, 2.0, 0.5},
        {39, 15.0, 1.0}, {94, 70.0, 2.0},   {109, 100.0, 5.0}, {124, 175.0, 0.0},
    };
    if (mov == 0 || mov > 124) return false;
    const Band* b = &bands[0];
    for (const Band& band : bands)
        if (mov >= band.first_code) b = &band;
    *kt = b->first_kt + (mov - b->first_code) * b->step_kt;
    return true;
}

void decode_cpr(const uint8_t* me, bool surface, ModesFields* f) {
    f->cpr_odd = modes_bits(me, 22, 1);
    f->cpr_lat = modes_bits(me, 23, 17);
    f->cpr_lon = modes_bits(me, 40, 17);
    f->cpr_surface = surface;
    f->has |= MF_CPR;
}

void decode_surface_position(const uint8_t* me, ModesFields* f) {
    if (movement_kt(modes_bits(me, 6, 7), &f->gs_kt)) f->has |= MF_GS;
    if (modes_bits(me, 13, 1)) {
        f->track_deg = modes_bits(me, 14, 7) * 360.0 / TRACK_STEPS;
        f->has |= MF_TRACK;
    }
    set_on_ground(f, true);
    decode_cpr(me, true, f);
}

void decode_airborne_position(const uint8_t* me, ModesFields* f) {
    const uint16_t ac12 = static_cast<uint16_t>(modes_bits(me, 9, 12));
    int32_t feet = 0;
    bool gillham = false;
    if (modes_ac12_feet(ac12, &feet, &gillham)) {
        if (f->tc >= 20) {
            f->alt_geom_ft = feet;
            f->has |= MF_ALT_GEOM;
        } else {
            f->alt_baro_ft = feet;
            f->alt_gillham = gillham;
            f->has |= MF_ALT_BARO;
        }
    }
    set_on_ground(f, false);
    decode_cpr(me, false, f);
}

// A velocity field of 10 bits: 0 no information, otherwise (value - 1) knots, four
// times that for the supersonic subtypes.
bool speed_field(uint32_t v, bool supersonic, double* kt) {
    if (v == 0) return false;
    *kt = static_cast<double>(v - 1) * (supersonic ? 4 : 1);
    return true;
}

// TC 19. Subtypes 1 (subsonic) and 2 (supersonic), velocity over ground:
//   14 east-west sign (1 west), 15-24 east-west speed, 25 north-south sign (1 south),
//   26-35 north-south speed.
// Subtypes 3 and 4, airspeed and heading:
//   14 heading status, 15-24 magnetic heading, 25 airspeed type (0 IAS, 1 TAS),
//   26-35 airspeed.
// All: 36 vertical rate source (0 geometric, 1 barometric), 37 sign (1 down), 38-46
// rate / 64 + 1, 49 sign of geometric minus barometric altitude (1 below), 50-56 its
// size / 25 + 1.
void decode_velocity(const uint8_t* me, ModesFields* f) {
    const uint8_t st = f->subtype;
    if (st < 1 || st > 4) return;
    const bool supersonic = st == 2 || st == 4;
    if (st <= 2) {
        double ew = 0, ns = 0;
        if (speed_field(modes_bits(me, 15, 10), supersonic, &ew) &&
            speed_field(modes_bits(me, 26, 10), supersonic, &ns)) {
            if (modes_bits(me, 14, 1)) ew = -ew;
            if (modes_bits(me, 25, 1)) ns = -ns;
            f->gs_kt = std::hypot(ew, ns);
            double track = std::atan2(ew, ns) * 180.0 / std::numbers::pi;
            if (track < 0) track += 360.0;
            f->track_deg = track;
            f->has |= MF_GS | MF_TRACK;
        }
    } else {
        if (modes_bits(me, 14, 1)) {
            f->heading_deg = modes_bits(me, 15, 10) * 360.0 / HEADING_STEPS;
            f->has |= MF_HEADING;
        }
        double airspeed = 0;
        if (speed_field(modes_bits(me, 26, 10), supersonic, &airspeed)) {
            if (modes_bits(me, 25, 1)) {
                f->tas_kt = airspeed;
                f->has |= MF_TAS;
            } else {
                f->ias_kt = airspeed;
                f->has |= MF_IAS;
            }
        }
    }
    const uint32_t rate = modes_bits(me, 38, 9);
    if (rate != 0) {
        int32_t fpm = static_cast<int32_t>(rate - 1) * RATE_STEP_FPM;
        if (modes_bits(me, 37, 1)) fpm = -fpm;
        if (modes_bits(me, 36, 1)) {
            f->baro_rate_fpm = fpm;
            f->has |= MF_BARO_RATE;
        } else {
            f->geom_rate_fpm = fpm;
            f->has |= MF_GEOM_RATE;
        }
    }
    const uint32_t delta = modes_bits(me, 50, 7);
    if (delta != 0) {
        int32_t ft = static_cast<int32_t>(delta - 1) * GEOM_DELTA_STEP_FT;
        if (modes_bits(me, 49, 1)) ft = -ft;
        f->geom_minus_baro_ft = ft;
        f->has |= MF_GEOM_DELTA;
    }
}

void decode_aircraft_status(const uint8_t* me, ModesFields* f) {
    if (f->subtype != 1) return;  // 2 is an ACAS resolution advisory
    const uint8_t emergency = static_cast<uint8_t>(modes_bits(me, 9, 3));
    if (emergency <= EMERGENCY_MAX) {
        f->emergency = emergency;
        f->has |= MF_EMERGENCY;
    }
    f->squawk = modes_squawk(static_cast<uint16_t>(modes_bits(me, 12, 13)));
    f->has |= MF_SQUAWK;
}

void decode_operational_status(const uint8_t* me, ModesFields* f) {
    if (f->subtype > 1) return;
    f->adsb_version = static_cast<uint8_t>(modes_bits(me, 41, 3));
    f->has |= MF_VERSION;
}

}  // namespace

// 1-26 are A-Z, 32 space, 48-57 the digits; the rest of the 64 codes are unused.
bool modes_callsign(const uint8_t* bytes, int first, char out[9]) {
    bool valid = true;
    for (int i = 0; i < 8; ++i) {
        const uint32_t c = modes_bits(bytes, first + 6 * i, 6);
        char ch = '?';
        if (c >= 1 && c <= 26) {
            ch = static_cast<char>('A' + c - 1);
        } else if (c == 32 || (c >= 48 && c <= 57)) {
            ch = static_cast<char>(c);
        } else {
            valid = false;
        }
        out[i] = ch;
    }
    int n = 8;
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = '\0';
    return valid;
}

void modes_decode_me(const uint8_t* me, ModesFields* f) {
    f->tc = static_cast<uint8_t>(modes_bits(me, 1, 5));
    const uint8_t tc = f->tc;
    if (tc == 19 || tc == 28 || tc == 29 || tc == 31)
        f->subtype = static_cast<uint8_t>(modes_bits(me, 6, 3));
    if (tc >= 1 && tc <= 4) {
        decode_identification(me, f);
    } else if (tc >= 5 && tc <= 8) {
        decode_surface_position(me, f);
    } else if ((tc >= 9 && tc <= 18) || (tc >= 20 && tc <= 22)) {
        decode_airborne_position(me, f);
    } else if (tc == 19) {
        decode_velocity(me, f);
    } else if (tc == 28) {
        decode_aircraft_status(me, f);
    } else if (tc == 31) {
        decode_operational_status(me, f);
    }
}
