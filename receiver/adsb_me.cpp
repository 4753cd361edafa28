// The ME (and Comm-B MB) fields the encoder builds, each builder opening with its layout
// in the standard's 1-based bit numbers within the ME.
#include <cmath>

#include "receiver/adsb_bits.h"
#include "receiver/adsb_encoder.h"

using namespace adsb_bits;

namespace {

// Movement field of a surface position: the lower edge of the knot band the speed is in.
uint32_t movement_code(double kt) {
    if (!(kt > 0)) return 1;  // stopped
    if (kt < 0.125) return 1;
    if (kt < 1) return 2 + static_cast<uint32_t>((kt - 0.125) / 0.125);
    if (kt < 2) return 9 + static_cast<uint32_t>((kt - 1) / 0.25);
    if (kt < 15) return 13 + static_cast<uint32_t>((kt - 2) / 0.5);
    if (kt < 70) return 39 + static_cast<uint32_t>(kt - 15);
    if (kt < 100) return 94 + static_cast<uint32_t>((kt - 70) / 2);
    if (kt < 175) return 109 + static_cast<uint32_t>((kt - 100) / 5);
    return 124;
}

}  // namespace

// Airborne position ME: 1-5 TC, 6-7 SS, 8 SAF, 9-20 altitude, 21 T, 22 F, 23-39 latitude,
// 40-56 longitude.
AdsbMe adsb_me_airborne_position(uint8_t type_code, int altitude_ft, bool gillham, double lat,
                                 double lon, bool odd) {
    AdsbMe me{};
    uint32_t yz, xz;
    adsb_cpr_encode(lat, lon, odd, false, &yz, &xz);
    put_bits(me.bytes, 1, 5, type_code);
    put_bits(me.bytes, 9, 12, adsb_ac12(altitude_ft, gillham));
    put_bits(me.bytes, 22, 1, odd ? 1 : 0);
    put_bits(me.bytes, 23, 17, yz);
    put_bits(me.bytes, 40, 17, xz);
    return me;
}

// Surface position ME: 1-5 TC, 6-12 movement, 13 track status, 14-20 track, 21 T, 22 F,
// 23-39 latitude, 40-56 longitude.
AdsbMe adsb_me_surface_position(uint8_t type_code, double speed_kt, double track_deg, double lat,
                                double lon, bool odd) {
    AdsbMe me{};
    uint32_t yz, xz;
    adsb_cpr_encode(lat, lon, odd, true, &yz, &xz);
    put_bits(me.bytes, 1, 5, type_code);
    put_bits(me.bytes, 6, 7, movement_code(speed_kt));
    put_bits(me.bytes, 13, 1, 1);
    put_bits(me.bytes, 14, 7, angle_code(track_deg, 7));
    put_bits(me.bytes, 22, 1, odd ? 1 : 0);
    put_bits(me.bytes, 23, 17, yz);
    put_bits(me.bytes, 40, 17, xz);
    return me;
}

// Identification ME: 1-5 TC, 6-8 emitter category, 9-56 eight 6-bit characters.
AdsbMe adsb_me_identification(uint8_t type_code, uint8_t category, const char* callsign) {
    AdsbMe me{};
    put_bits(me.bytes, 1, 5, type_code);
    put_bits(me.bytes, 6, 3, category);
    put_callsign(me.bytes, 9, callsign);
    return me;
}

// Velocity ME: 1-5 TC 19, 6-8 subtype, 9 intent change, 10 IFR capability, 11-13 NUCr,
// then for subtypes 1 and 2 (over ground): 14 east-west sign (1 west), 15-24 east-west
// speed + 1, 25 north-south sign (1 south), 26-35 north-south speed + 1;
// for subtypes 3 and 4 (through the air): 14 heading status, 15-24 magnetic heading in
// 360/1024 steps, 25 airspeed type (1 TAS), 26-35 airspeed + 1;
// speeds in knots, in 4-kt steps for the supersonic subtypes 2 and 4; then
// 36 vertical rate source (0 geometric, 1 barometric), 37 sign (1 down), 38-46 vertical
// rate / 64 + 1, 47-48 reserved, 49 sign of GNSS minus baro (1 below), 50-56 its size /
// 25 + 1. A field of 0 would mean "no information".
AdsbMe adsb_me_velocity(const AdsbVelocity& v) {
    constexpr double pi = 3.14159265358979323846;
    AdsbMe me{};
    const uint8_t subtype = v.subtype >= 1 && v.subtype <= 4 ? v.subtype : 1;
    const double step = subtype == 2 || subtype == 4 ? 4.0 : 1.0;
    const double speed = std::isfinite(v.speed_kt) ? v.speed_kt : 0.0;
    const double direction = std::isfinite(v.direction_deg) ? v.direction_deg : 0.0;
    put_bits(me.bytes, 1, 5, 19);
    put_bits(me.bytes, 6, 3, subtype);
    put_bits(me.bytes, 11, 3, 1);
    if (subtype <= 2) {
        double t = direction * pi / 180.0;
        double ve = speed * std::sin(t), vn = speed * std::cos(t);
        put_bits(me.bytes, 14, 1, ve < 0 ? 1 : 0);
        put_bits(me.bytes, 15, 10,
                 static_cast<uint32_t>(clamp_round(std::fabs(ve) / step, 0, 1022) + 1));
        put_bits(me.bytes, 25, 1, vn < 0 ? 1 : 0);
        put_bits(me.bytes, 26, 10,
                 static_cast<uint32_t>(clamp_round(std::fabs(vn) / step, 0, 1022) + 1));
    } else {
        put_bits(me.bytes, 14, 1, v.heading_known ? 1 : 0);
        if (v.heading_known) put_bits(me.bytes, 15, 10, angle_code(direction, 10));
        put_bits(me.bytes, 25, 1, v.true_airspeed ? 1 : 0);
        put_bits(me.bytes, 26, 10,
                 static_cast<uint32_t>(clamp_round(std::fabs(speed) / step, 0, 1022) + 1));
    }
    long vr = clamp_round(std::fabs(static_cast<double>(v.vertical_rate_fpm)) / 64.0, 0, 510);
    put_bits(me.bytes, 36, 1, v.rate_geometric ? 0 : 1);
    put_bits(me.bytes, 37, 1, v.vertical_rate_fpm < 0 ? 1 : 0);
    put_bits(me.bytes, 38, 9, static_cast<uint32_t>(vr + 1));
    long dh = clamp_round(std::fabs(static_cast<double>(v.gnss_minus_baro_ft)) / 25.0, 0, 126);
    put_bits(me.bytes, 49, 1, v.gnss_minus_baro_ft < 0 ? 1 : 0);
    put_bits(me.bytes, 50, 7, static_cast<uint32_t>(dh + 1));
    return me;
}

AdsbMe adsb_me_airborne_velocity(double speed_kt, double track_deg, int vertical_rate_fpm,
                                 int gnss_minus_baro_ft) {
    AdsbVelocity v{};
    v.subtype = 1;
    v.speed_kt = speed_kt;
    v.direction_deg = track_deg;
    v.vertical_rate_fpm = vertical_rate_fpm;
    v.gnss_minus_baro_ft = gnss_minus_baro_ft;
    return adsb_me_velocity(v);
}

// Aircraft status ME, subtype 1 (emergency/priority): 1-5 TC 28, 6-8 subtype, 9-11
// emergency state, 12-24 Mode A code (the ID field's layout), 25-56 reserved.
AdsbMe adsb_me_emergency(uint8_t emergency, unsigned squawk) {
    AdsbMe me{};
    put_bits(me.bytes, 1, 5, 28);
    put_bits(me.bytes, 6, 3, 1);
    put_bits(me.bytes, 9, 3, emergency);
    put_bits(me.bytes, 12, 13, adsb_identity_field(squawk));
    return me;
}

// Operational status ME: 1-5 TC 31, 6-8 subtype (0 airborne, 1 surface), 9-40
// capability and operational mode codes (sent as 0 here), 41-43 version number, 44-56
// integrity and accuracy fields (0).
AdsbMe adsb_me_operational_status(bool surface, uint8_t version) {
    AdsbMe me{};
    put_bits(me.bytes, 1, 5, 31);
    put_bits(me.bytes, 6, 3, surface ? 1 : 0);
    put_bits(me.bytes, 41, 3, version);
    return me;
}

// Operational status ME, versions 1 and 2: 1-5 TC 31, 6-8 subtype; capability class
// 9-24 (airborne: 11 TCAS operational, 12 1090ES IN, 15 ARV, 16 TS, 19 UAT IN) or 9-20
// (surface: 11 POA, 12 1090ES IN, 15 B2 low, 16 UAT IN, 17-19 NACv, 20 NIC supplement
// C); operational mode 25-40 (27 TCAS RA active, 28 IDENT, 30 single antenna, 31-32
// SDA); 41-43 version, 44 NIC supplement A, 45-48 NACp, 49-50 GVA (airborne), 51-52
// SIL, 53 NIC baro (airborne) or track angle (surface), 54 HRD, 55 SIL supplement.
AdsbMe adsb_me_operational_status_full(const AdsbOperationalStatus& s) {
    AdsbMe me = adsb_me_operational_status(s.surface, s.version);
    if (s.version == 0) return me;
    put_fields(me.bytes, {{44, 1, s.nic_a},
                          {45, 4, s.nac_p},
                          {51, 2, s.sil},
                          {54, 1, s.hrd_magnetic},
                          {27, 1, s.tcas_ra},
                          {28, 1, s.ident},
                          {12, 1, s.es_in}});
    if (s.surface)
        put_fields(me.bytes,
                   {{11, 1, s.poa}, {15, 1, s.b2_low}, {16, 1, s.uat_in}, {53, 1, s.track_angle}});
    else
        put_fields(me.bytes, {{11, 1, s.tcas},
                              {15, 1, s.arv},
                              {16, 1, s.ts},
                              {19, 1, s.uat_in},
                              {53, 1, s.nic_baro}});
    if (s.version < 2) return me;
    put_fields(me.bytes, {{30, 1, s.single_antenna}, {31, 2, s.sda}, {55, 1, s.sil_per_sample}});
    if (s.surface)
        put_fields(me.bytes, {{17, 3, s.nac_v}, {20, 1, s.nic_c}});
    else
        put_bits(me.bytes, 49, 2, s.gva);
    return me;
}

// Target state and status ME. Version 2 (subtype 1): 1-5 TC 29, 6-7 subtype, 8 SIL
// supplement, 9 selected altitude type (1 FMS), 10-20 altitude / 32 + 1 (0 none), 21-29
// (QNH - 800) / 0.8 + 1 (0 none), 30 heading status, 31-39 heading in 360/512 steps,
// 40-43 NACp, 44 NIC baro, 45-46 SIL, 47 mode bits valid, 48 autopilot, 49 VNAV, 50
// altitude hold, 52 approach, 53 TCAS operational, 54 LNAV.
// Version 1 (subtype 0): 8-9 vertical source (0 none, 1 MCP/FCU, 3 FMS), 16-25 (altitude
// + 1000) / 100, 26-27 horizontal source (1 MCP/FCU), 28-36 heading in degrees, 37
// heading (0) or track, 40-43 NACp, 44 NIC baro, 45-46 SIL.
AdsbMe adsb_me_target_state(const AdsbTargetState& t) {
    AdsbMe me{};
    put_fields(me.bytes, {{1, 5, 29}, {40, 4, t.nac_p}, {44, 1, t.nic_baro}, {45, 2, t.sil}});
    if (t.version == 1) {
        if (t.altitude_known)
            put_fields(
                me.bytes,
                {{8, 2, t.fms ? 3u : 1u},
                 {16, 10,
                  static_cast<uint32_t>(clamp_round((t.altitude_ft + 1000) / 100.0, 0, 1010))}});
        if (t.heading_known)
            put_fields(
                me.bytes,
                {{26, 2, 1},
                 {28, 9, static_cast<uint32_t>(clamp_round(cpr_mod(t.heading_deg, 360), 0, 359))}});
        return me;
    }
    put_fields(me.bytes, {{6, 2, 1}, {8, 1, t.sil_per_sample}});
    if (t.altitude_known)
        put_fields(
            me.bytes,
            {{9, 1, t.fms},
             {10, 11, static_cast<uint32_t>(clamp_round(t.altitude_ft / 32.0, 0, 2046) + 1)}});
    if (t.qnh_known)
        put_bits(me.bytes, 21, 9,
                 static_cast<uint32_t>(clamp_round((t.qnh_hpa - 800) / 0.8, 0, 510) + 1));
    if (t.heading_known) put_fields(me.bytes, {{30, 1, 1}, {31, 9, angle_code(t.heading_deg, 9)}});
    if (t.modes_known)
        put_fields(me.bytes, {{47, 1, 1},
                              {48, 1, t.autopilot},
                              {49, 1, t.vnav},
                              {50, 1, t.althold},
                              {52, 1, t.approach},
                              {53, 1, t.tcas},
                              {54, 1, t.lnav}});
    return me;
}

// BDS 2,0: 1-8 the register number 0x20, 9-56 eight characters.
AdsbMe adsb_mb_identification(const char* callsign) {
    AdsbMe mb{};
    put_bits(mb.bytes, 1, 8, 0x20);
    put_callsign(mb.bytes, 9, callsign);
    return mb;
}
