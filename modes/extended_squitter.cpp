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
//   29     target state and status (decode_target_state)
//   31     operational status (decode_operational_status)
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
    f->nic_b = static_cast<uint8_t>(modes_bits(me, 8, 1));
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
    // 11-13: NACv (NUCr in version 0, of the same steps).
    f->nac_v = static_cast<uint8_t>(modes_bits(me, 11, 3));
    f->has |= MF_NAC_V;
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

void set_u8(uint8_t* member, uint32_t value, uint64_t bit, ModesFields* f) {
    *member = static_cast<uint8_t>(value);
    f->has |= bit;
}

void set_selected_altitude(ModesFields* f, int32_t ft, bool fms) {
    if (fms) {
        f->nav_altitude_fms_ft = ft;
        f->has |= MF_NAV_ALT_FMS;
    } else {
        f->nav_altitude_mcp_ft = ft;
        f->has |= MF_NAV_ALT_MCP;
    }
}

// TC 29 subtype 1 (version 2): 6-7 subtype, 8 SIL supplement (1 per sample), 9 selected
// altitude type (0 MCP/FCU, 1 FMS), 10-20 selected altitude (0 none, else (n - 1) * 32
// ft), 21-29 barometric setting (0 none, else 800 + (n - 1) * 0.8 hPa), 30 heading
// status, 31-39 selected heading in 360/512 steps, 40-43 NACp, 44 NIC baro, 45-46 SIL,
// 47 status of the mode bits (48-50, 52, 54), 48 autopilot, 49 VNAV, 50 altitude hold, 51 reserved
// (ADS-R), 52 approach, 53 TCAS operational, 54 LNAV, 55-56 reserved.
void decode_target_state_v2(const uint8_t* me, ModesFields* f) {
    const uint32_t alt = modes_bits(me, 10, 11);
    if (alt != 0)
        set_selected_altitude(f, static_cast<int32_t>(alt - 1) * 32, modes_bits(me, 9, 1));
    const uint32_t baro = modes_bits(me, 21, 9);
    if (baro != 0) {
        f->nav_qnh_hpa = 800.0 + (baro - 1) * 0.8;
        f->has |= MF_NAV_QNH;
    }
    if (modes_bits(me, 30, 1)) {
        f->nav_heading_deg = modes_bits(me, 31, 9) * 360.0 / 512;
        f->has |= MF_NAV_HEADING;
    }
    set_u8(&f->nac_p, modes_bits(me, 40, 4), MF_NAC_P, f);
    set_u8(&f->nic_baro, modes_bits(me, 44, 1), MF_NIC_BARO, f);
    set_u8(&f->sil, modes_bits(me, 45, 2), MF_SIL, f);
    set_u8(&f->sil_type, modes_bits(me, 8, 1) ? MODES_SIL_PER_SAMPLE : MODES_SIL_PER_HOUR,
           MF_SIL_TYPE, f);
    // Bit 47 says whether bits 48, 49, 50, 52 and 54 are sent; TCAS (53) is always.
    static const struct {
        int bit;
        uint8_t mode;
    } modes[] = {{48, MODES_NAV_AUTOPILOT},
                 {49, MODES_NAV_VNAV},
                 {50, MODES_NAV_ALTHOLD},
                 {52, MODES_NAV_APPROACH},
                 {54, MODES_NAV_LNAV}};
    uint8_t m = modes_bits(me, 53, 1) ? MODES_NAV_TCAS : 0;
    if (modes_bits(me, 47, 1))
        for (const auto& b : modes)
            if (modes_bits(me, b.bit, 1)) m |= b.mode;
    set_u8(&f->nav_modes, m, MF_NAV_MODES, f);
}

// TC 29 subtype 0 (version 1): 8-9 vertical data source (0 none, 1 MCP/FCU, 2 holding
// altitude, 3 FMS/RNAV), 10 altitude type, 11 compatibility flag, 12-13 altitude
// capability, 14-15 vertical mode, 16-25 target altitude (-1000 + n * 100 ft, past
// 1010 invalid), 26-27 horizontal data source (0 none), 28-36 target heading or track
// (whole degrees, 0-359), 37 heading (0) or track (1), 38-39 horizontal mode, 40-43
// NACp, 44 NIC baro, 45-46 SIL, 47-51 reserved, 52-53 TCAS/ACAS, 54-56 emergency.
void decode_target_state_v1(const uint8_t* me, ModesFields* f) {
    const uint32_t vertical = modes_bits(me, 8, 2);
    const uint32_t alt = modes_bits(me, 16, 10);
    if ((vertical == 1 || vertical == 3) && alt <= 1010)
        set_selected_altitude(f, -1000 + static_cast<int32_t>(alt) * 100, vertical == 3);
    const uint32_t heading = modes_bits(me, 28, 9);
    if (modes_bits(me, 26, 2) != 0 && modes_bits(me, 37, 1) == 0 && heading < 360) {
        f->nav_heading_deg = heading;
        f->has |= MF_NAV_HEADING;
    }
    set_u8(&f->nac_p, modes_bits(me, 40, 4), MF_NAC_P, f);
    set_u8(&f->nic_baro, modes_bits(me, 44, 1), MF_NIC_BARO, f);
    set_u8(&f->sil, modes_bits(me, 45, 2), MF_SIL, f);
    set_u8(&f->sil_type, MODES_SIL_UNKNOWN, MF_SIL_TYPE, f);
}

// TC 31, versions 1 and 2 (version 0 sends only its number, in the same bits 41-43):
//   6-8 subtype (0 airborne, 1 surface)
//   airborne capability class 9-24: 9-10 0, 11 TCAS operational, 12 1090ES IN, 15 ARV,
//     16 TS, 17-18 TC, 19 UAT IN; surface 9-20: 11 POA, 12 1090ES IN, 15 B2 low, 16 UAT
//     IN, 17-19 NACv, 20 NIC supplement C; 21-24 length and width
//   operational mode 25-40: 25-26 0, 27 TCAS RA active, 28 IDENT, 30 single antenna,
//     31-32 SDA, (surface 33-40 antenna offset)
//   41-43 version, 44 NIC supplement A, 45-48 NACp, 49-50 GVA (airborne), 51-52 SIL,
//   53 NIC baro (airborne) or track/heading (surface), 54 HRD, 55 SIL supplement.
// Version 1 has no GVA, SDA, NIC supplement C nor SIL supplement, and its capability
// bits are of another layout (not kept).
void decode_operational_status(const uint8_t* me, ModesFields* f) {
    if (f->subtype > 1) return;
    const bool surface = f->subtype == 1;
    const uint8_t version = static_cast<uint8_t>(modes_bits(me, 41, 3));
    f->adsb_version = version;
    f->has |= MF_VERSION;
    if (version != 1 && version != 2) return;
    set_u8(&f->nic_a, modes_bits(me, 44, 1), MF_NIC_A, f);
    set_u8(&f->nac_p, modes_bits(me, 45, 4), MF_NAC_P, f);
    set_u8(&f->sil, modes_bits(me, 51, 2), MF_SIL, f);
    if (!surface) set_u8(&f->nic_baro, modes_bits(me, 53, 1), MF_NIC_BARO, f);
    if (version == 1) {
        set_u8(&f->sil_type, MODES_SIL_UNKNOWN, MF_SIL_TYPE, f);
        return;
    }
    set_u8(&f->sil_type, modes_bits(me, 55, 1) ? MODES_SIL_PER_SAMPLE : MODES_SIL_PER_HOUR,
           MF_SIL_TYPE, f);
    set_u8(&f->sda, modes_bits(me, 31, 2), MF_SDA, f);
    if (surface) {
        set_u8(&f->nac_v, modes_bits(me, 17, 3), MF_NAC_V, f);
        set_u8(&f->nic_c, modes_bits(me, 20, 1), MF_NIC_C, f);
    } else {
        set_u8(&f->gva, modes_bits(me, 49, 2), MF_GVA, f);
    }
    struct Cap {
        int bit;
        uint16_t cap;
    };
    static const Cap airborne[] = {{11, MODES_CAP_TCAS},
                                   {12, MODES_CAP_1090ES_IN},
                                   {15, MODES_CAP_ARV},
                                   {16, MODES_CAP_TS},
                                   {19, MODES_CAP_UAT_IN}};
    static const Cap ground[] = {{11, MODES_CAP_POA},
                                 {12, MODES_CAP_1090ES_IN},
                                 {15, MODES_CAP_B2_LOW},
                                 {16, MODES_CAP_UAT_IN},
                                 {53, MODES_CAP_TRACK}};
    static const Cap both[] = {{27, MODES_CAP_TCAS_RA},
                               {28, MODES_CAP_IDENT},
                               {30, MODES_CAP_SINGLE_ANT},
                               {54, MODES_CAP_HRD_MAG}};
    uint16_t caps = 0;
    for (const Cap& c : both)
        if (modes_bits(me, c.bit, 1)) caps |= c.cap;
    if (surface) {
        for (const Cap& c : ground)
            if (modes_bits(me, c.bit, 1)) caps |= c.cap;
    } else {
        for (const Cap& c : airborne)
            if (modes_bits(me, c.bit, 1)) caps |= c.cap;
    }
    f->adsb_caps = caps;
    f->has |= MF_ADSB_CAPS;
}

// The NIC tables: for each position type code, the NIC and containment radius (metres,
// rounded up: 185.2 is 186) by supplements A and B (airborne) or A and C (surface); -1
// matches either value.
struct NicRow {
    uint8_t tc;
    int8_t a, bc;
    uint8_t nic;
    int32_t rc_m;
};
constexpr NicRow NIC_ROWS[] = {
    {5, -1, -1, 11, 8},     {6, -1, -1, 10, 25},   {7, 1, 0, 9, 75},    {7, 0, 0, 8, 186},
    {8, 1, 1, 7, 371},      {8, 1, 0, 6, 556},     {8, 0, 1, 6, 1112},  {8, 0, 0, 0, 0},
    {9, -1, -1, 11, 8},     {10, -1, -1, 10, 25},  {11, 1, 1, 9, 75},   {11, 0, 0, 8, 186},
    {12, -1, -1, 7, 371},   {13, 0, 1, 6, 556},    {13, 0, 0, 6, 926},  {13, 1, 1, 6, 1112},
    {14, -1, -1, 5, 1852},  {15, -1, -1, 4, 3704}, {16, 1, 1, 3, 7408}, {16, 0, 0, 2, 14816},
    {17, -1, -1, 1, 37040}, {18, -1, -1, 0, 0},    {20, -1, -1, 11, 8}, {21, -1, -1, 10, 25},
    {22, -1, -1, 0, 0},
};

}  // namespace

bool modes_position_nic(uint8_t tc, uint8_t version, uint8_t nic_a, uint8_t nic_b, uint8_t nic_c,
                        uint8_t* nic, int32_t* rc_m) {
    const bool surface = tc >= 5 && tc <= 8;
    int a = nic_a & 1, bc = surface ? nic_c & 1 : nic_b & 1;
    if (version == 0) {
        a = bc = 0;
    } else if (version == 1) {
        // One supplement; a version 1 surface position of type code 8 has NIC 0.
        bc = surface ? 0 : a;
        if (tc == 8) a = 0;
    }
    for (const NicRow& r : NIC_ROWS) {
        if (r.tc != tc || (r.a >= 0 && r.a != a) || (r.bc >= 0 && r.bc != bc)) continue;
        *nic = r.nic;
        *rc_m = r.rc_m;
        return true;
    }
    return false;
}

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
    if (tc == 19 || tc == 28 || tc == 31) f->subtype = static_cast<uint8_t>(modes_bits(me, 6, 3));
    if (tc == 29) f->subtype = static_cast<uint8_t>(modes_bits(me, 6, 2));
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
    } else if (tc == 29) {
        if (f->subtype == 0) decode_target_state_v1(me, f);
        if (f->subtype == 1) decode_target_state_v2(me, f);
    } else if (tc == 31) {
        decode_operational_status(me, f);
    }
}
