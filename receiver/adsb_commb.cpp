// Layouts, MB bits 1-based (status bits "s", signs "+"):
//   1,0  1-8 0x10, 16 ACAS, 17-23 version, 33 identification, 34 squitter, 35 SIC,
//        36 GICB report
//   1,7  bit per register: 1-6 0,5-0,A; 7 2,0; 8 2,1; 9-12 4,0-4,3; 13 4,4; 14 4,5;
//        15 4,8; 16-22 5,0-5,6; 23 5,F; 24 6,0
//   3,0  1-8 0x30, 9-22 ARA, 23-26 RAC, 27 RAT, 28 MTE, 29-30 TTI, 31-54 threat address
//   4,0  s1 2-13 MCP (16 ft), s14 15-26 FMS (16 ft), s27 28-39 baro - 800 (0.1 hPa),
//        s48 49 VNAV 50 alt hold 51 approach
//   5,0  s1 +2 3-11 roll (45/256), s12 +13 14-23 track (90/512), s24 25-34 GS (2 kt),
//        s35 +36 37-45 rate (8/256), s46 47-56 TAS (2 kt)
//   6,0  s1 +2 3-12 heading (90/512), s13 14-23 IAS (1 kt), s24 25-34 Mach (2.048/512),
//        s35 +36 37-45 baro rate (32), s46 +47 48-56 inertial rate (32)
//   4,4  1-4 source, s5 6-14 wind (1 kt), 15-23 direction (180/256), +24 25-34 SAT
//        (0.25 C), s35 pressure, s47 turbulence, s50 51-56 humidity (100/64 %)
//   4,5  s1 2-3 turbulence, s4 shear, s7 microburst, s10 11-12 icing, s13 wake, s16 +17
//        18-26 SAT (0.25 C), s27 pressure, s39 40-51 radio height (16 ft)
#include "receiver/adsb_commb.h"

#include <cmath>

#include "receiver/adsb_bits.h"

using namespace adsb_bits;

namespace {

// An unsigned field of n bits: value / step, rounded and held within the field.
void put_unsigned(uint8_t* mb, unsigned status, unsigned first, unsigned n, const AdsbValue& v,
                  double step) {
    if (!v.known) return;
    if (status != 0) put_bits(mb, status, 1, 1);
    put_bits(mb, first, n, static_cast<uint32_t>(clamp_round(v.value / step, 0, (1L << n) - 1)));
}

// A sign bit at `sign` and n magnitude bits after it: two's complement over n + 1 bits.
void put_signed(uint8_t* mb, unsigned sign, unsigned n, double value, double step) {
    const long v = clamp_round(value / step, -(1L << n), (1L << n) - 1);
    put_bits(mb, sign, n + 1, static_cast<uint32_t>(v) & ((1u << (n + 1)) - 1));
}

void put_signed_value(uint8_t* mb, unsigned status, unsigned n, const AdsbValue& v, double step) {
    if (!v.known) return;
    put_bits(mb, status, 1, 1);
    put_signed(mb, status + 1, n, v.value, step);
}

// An angle of [0, 360) as the signed field of the layouts (180 and more as negative).
double signed_angle(double deg) {
    double d = std::fmod(deg, 360.0);
    if (d < 0) d += 360;
    return d >= 180 ? d - 360 : d;
}

}  // namespace

AdsbMe adsb_mb_data_link_capability(const AdsbDataLinkCapability& c) {
    AdsbMe mb{};
    put_bits(mb.bytes, 1, 8, 0x10);
    put_bits(mb.bytes, 16, 1, c.acas);
    put_bits(mb.bytes, 17, 7, c.version & 0x7F);
    put_bits(mb.bytes, 33, 1, c.identification);
    put_bits(mb.bytes, 34, 1, c.squitter);
    put_bits(mb.bytes, 35, 1, c.surveillance_identifier);
    put_bits(mb.bytes, 36, 1, c.gicb_report);
    return mb;
}

AdsbMe adsb_mb_gicb_capability(const uint8_t* registers, size_t n) {
    static constexpr uint8_t BITS[24] = {0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x20, 0x21,
                                         0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x48, 0x50,
                                         0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x5F, 0x60};
    AdsbMe mb{};
    for (size_t i = 0; i < n; ++i)
        for (unsigned b = 0; b < 24; ++b)
            if (BITS[b] == registers[i]) put_bits(mb.bytes, b + 1, 1, 1);
    return mb;
}

AdsbMe adsb_mb_acas_ra(const AdsbAcasRa& ra) {
    AdsbMe mb{};
    put_bits(mb.bytes, 1, 8, 0x30);
    put_bits(mb.bytes, 9, 14, ra.active & 0x3FFF);
    put_bits(mb.bytes, 23, 4, ra.complement & 0xF);
    put_bits(mb.bytes, 27, 1, ra.terminated);
    put_bits(mb.bytes, 28, 1, ra.multiple);
    put_bits(mb.bytes, 29, 2, ra.threat_type & 3);
    if (ra.threat_type == 1) put_bits(mb.bytes, 31, 24, ra.threat_address & 0xFFFFFF);
    return mb;
}

AdsbMe adsb_mb_selected_intention(const AdsbSelectedIntention& s) {
    AdsbMe mb{};
    put_unsigned(mb.bytes, 1, 2, 12, s.mcp_ft, 16);
    put_unsigned(mb.bytes, 14, 15, 12, s.fms_ft, 16);
    put_unsigned(mb.bytes, 27, 28, 12, {s.qnh_hpa.known, s.qnh_hpa.value - 800}, 0.1);
    if (s.modes_known) {
        put_bits(mb.bytes, 48, 1, 1);
        put_bits(mb.bytes, 49, 1, s.vnav);
        put_bits(mb.bytes, 50, 1, s.altitude_hold);
        put_bits(mb.bytes, 51, 1, s.approach);
    }
    return mb;
}

AdsbMe adsb_mb_track_turn(const AdsbTrackTurn& t) {
    AdsbMe mb{};
    put_signed_value(mb.bytes, 1, 9, t.roll_deg, 45.0 / 256);
    put_signed_value(mb.bytes, 12, 10, {t.track_deg.known, signed_angle(t.track_deg.value)},
                     90.0 / 512);
    put_unsigned(mb.bytes, 24, 25, 10, t.gs_kt, 2);
    put_signed_value(mb.bytes, 35, 9, t.track_rate_dps, 8.0 / 256);
    put_unsigned(mb.bytes, 46, 47, 10, t.tas_kt, 2);
    return mb;
}

AdsbMe adsb_mb_heading_speed(const AdsbHeadingSpeed& h) {
    AdsbMe mb{};
    put_signed_value(mb.bytes, 1, 10, {h.heading_deg.known, signed_angle(h.heading_deg.value)},
                     90.0 / 512);
    put_unsigned(mb.bytes, 13, 14, 10, h.ias_kt, 1);
    put_unsigned(mb.bytes, 24, 25, 10, h.mach, 2.048 / 512);
    put_signed_value(mb.bytes, 35, 9, h.baro_rate_fpm, 32);
    put_signed_value(mb.bytes, 46, 9, h.inertial_rate_fpm, 32);
    return mb;
}

AdsbMe adsb_mb_met_routine(const AdsbMetRoutine& m) {
    AdsbMe mb{};
    put_bits(mb.bytes, 1, 4, m.source & 0xF);
    put_unsigned(mb.bytes, 5, 6, 9, {true, m.wind_kt}, 1);
    double dir = std::fmod(m.wind_dir_deg, 360.0);
    if (dir < 0) dir += 360;
    put_bits(mb.bytes, 15, 9, static_cast<uint32_t>(clamp_round(dir / (180.0 / 256), 0, 511)));
    put_signed(mb.bytes, 24, 10, m.temperature_c, 0.25);
    put_unsigned(mb.bytes, 50, 51, 6, m.humidity_pct, 100.0 / 64);
    return mb;
}

AdsbMe adsb_mb_met_hazard(const AdsbMetHazard& m) {
    AdsbMe mb{};
    put_unsigned(mb.bytes, 1, 2, 2, m.turbulence, 1);
    put_unsigned(mb.bytes, 10, 11, 2, m.icing, 1);
    put_bits(mb.bytes, 16, 1, 1);
    put_signed(mb.bytes, 17, 9, m.temperature_c, 0.25);
    put_unsigned(mb.bytes, 39, 40, 12, m.radio_height_ft, 16);
    return mb;
}
