// Target state and status (type code 29), operational status (31), NACv and the NIC of
// a position: real frames worked by hand from their bits, the NIC tables case by case,
// and round trips through the encoder (receiver/adsb_encoder, written apart).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "feeds/aircraft_json.h"
#include "modes/fields.h"
#include "receiver/adsb_encoder.h"
#include "sky/sky.h"

namespace {

using nlohmann::json;

constexpr uint32_t ADDRESS = 0x3C6586;

ModesFields decode_hex(const char* hex) {
    uint8_t bytes[14];
    for (int i = 0; i < 14; ++i) {
        unsigned v = 0;
        std::sscanf(hex + 2 * i, "%2x", &v);
        bytes[i] = static_cast<uint8_t>(v);
    }
    ModesFields f;
    EXPECT_TRUE(modes_decode_fields(bytes, 14, &f));
    EXPECT_EQ(f.syndrome, 0u) << hex;
    return f;
}

ModesFields decode_squitter(const AdsbMe& me) {
    const AdsbFrame fr = adsb_extended_squitter(5, ADDRESS, me);
    ModesFields f;
    EXPECT_TRUE(modes_decode_fields(fr.bytes, fr.len, &f));
    return f;
}

// -1: the field is absent.
struct Want {
    const char* hex;
    int mcp, fms;
    double qnh, heading;
    int modes;
    int nac_p, nic_baro, sil, sil_type, gva, sda, nic_a, nic_c, nac_v, version, caps;
};

// want < 0: the field is absent (-2 for the capabilities: not looked at).
void expect_value(const ModesFields& f, uint64_t bit, double v, double want, const char* what,
                  const char* hex) {
    if (want == -2) return;
    EXPECT_EQ((f.has & bit) != 0, want >= 0) << what << " of " << hex;
    if (want >= 0 && (f.has & bit)) {
        EXPECT_NEAR(v, want, 1e-9) << what << " of " << hex;
    }
}

void expect_want(const ModesFields& f, const Want& w) {
    const char* h = w.hex;
    expect_value(f, MF_NAV_ALT_MCP, f.nav_altitude_mcp_ft, w.mcp, "MCP altitude", h);
    expect_value(f, MF_NAV_ALT_FMS, f.nav_altitude_fms_ft, w.fms, "FMS altitude", h);
    expect_value(f, MF_NAV_QNH, f.nav_qnh_hpa, w.qnh, "QNH", h);
    expect_value(f, MF_NAV_HEADING, f.nav_heading_deg, w.heading, "heading", h);
    expect_value(f, MF_NAV_MODES, f.nav_modes, w.modes, "modes", h);
    expect_value(f, MF_NAC_P, f.nac_p, w.nac_p, "NACp", h);
    expect_value(f, MF_NIC_BARO, f.nic_baro, w.nic_baro, "NIC baro", h);
    expect_value(f, MF_SIL, f.sil, w.sil, "SIL", h);
    expect_value(f, MF_SIL_TYPE, f.sil_type, w.sil_type, "SIL type", h);
    expect_value(f, MF_GVA, f.gva, w.gva, "GVA", h);
    expect_value(f, MF_SDA, f.sda, w.sda, "SDA", h);
    expect_value(f, MF_NIC_A, f.nic_a, w.nic_a, "NIC-A", h);
    expect_value(f, MF_NIC_C, f.nic_c, w.nic_c, "NIC-C", h);
    expect_value(f, MF_NAC_V, f.nac_v, w.nac_v, "NACv", h);
    expect_value(f, MF_VERSION, f.adsb_version, w.version, "version", h);
    expect_value(f, MF_ADSB_CAPS, f.adsb_caps, w.caps, "capabilities", h);
}

constexpr int PH = MODES_SIL_PER_HOUR, UNK = MODES_SIL_UNKNOWN;

// Recorded frames (tests/data), their ME bytes spelled out bit by bit.
TEST(AdsbStatus, recorded_frames_worked_from_their_bits) {
    const Want cases[] = {
        // ME EA 4A 58 67 C5 3C 08: TC 29, subtype 1, SIL supplement 0 (per hour); 9 = 0
        // MCP; 10-20 = 10010100101 = 1189: 1188 * 32 = 38016 ft; 21-29 = 100001100 = 268:
        // 800 + 267 * 0.8 = 1013.6 hPa; 30 = 1; 31-39 = 111100010 = 482: 482 * 360 / 512 =
        // 338.90625; 40-43 = 1001 NACp 9; 44 = 1; 45-46 = 11; 47 = 0 (no mode bits); 53 = 1
        // TCAS.
        {"8D48520AEA4A5867C53C08219A7D", 38016, -1, 1013.6, 338.90625, MODES_NAV_TCAS, 9, 1, 3, PH,
         -1, -1, -1, -1, -1, -1, -1},
        // ME EA 04 F8 70 01 5E 40: 10-20 = 00001001111 = 79: 2496 ft; 21-29 = 100001110 =
        // 270: 1015.2 hPa; 30 = 0 (no heading); NACp 1010 = 10; 47 = 1 with 48-54 = 0 0 1
        // 0 0 0 0: altitude hold only.
        {"8DA5AA20EA04F870015E408326C5", 2496, -1, 1015.2, -1, MODES_NAV_ALTHOLD, 10, 1, 3, PH, -1,
         -1, -1, -1, -1, -1, -1},
        // ME F8 23 00 06 00 49 B8: TC 31 airborne; 11 TCAS, 15 ARV, 16 TS; 30 single
        // antenna, 31-32 = 10 SDA 2; 41-43 = 010 version 2; 44 = 0; 45-48 = 1001 NACp 9;
        // 49-50 = 10 GVA 2; 51-52 = 11 SIL 3; 53 = 1 NIC baro; 54 = 0 true north; 55 = 0.
        {"8D48520AF82300060049B898BA5F", -1, -1, -1, -1, -1, 9, 1, 3, PH, 2, 2, 0, -1, -1, 2,
         MODES_CAP_TCAS | MODES_CAP_ARV | MODES_CAP_TS | MODES_CAP_SINGLE_ANT},
        // ME F8 13 00 06 00 5A B8: 12 1090ES IN, 15, 16; NIC-A 1; NACp 10.
        {"8DA5AA20F8130006005AB8633619", -1, -1, -1, -1, -1, 10, 1, 3, PH, 2, 2, 1, -1, -1, 2,
         MODES_CAP_1090ES_IN | MODES_CAP_ARV | MODES_CAP_TS | MODES_CAP_SINGLE_ANT},
        // ME F9 00 22 02 83 4A 38: TC 31 surface; 17-19 = 001 NACv 1; 20 = 0 NIC-C; 31-32 =
        // 10 SDA 2; version 2; NIC-A 0; NACp 1010 = 10; 51-52 = 11 SIL 3; 53 = 1 track.
        {"8CA2A7C4F9002202834A38303EAB", -1, -1, -1, -1, -1, 10, -1, 3, PH, -1, 2, 0, 0, 1, 2,
         MODES_CAP_TRACK},
        // ME 99 90 2D 0E B8 34 82: TC 19 subtype 1; 11-13 = 010 NACv 2.
        {"8DA5AA2099902D0EB8348283112B", -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -1,
         -1},
    };
    for (const Want& w : cases) expect_want(decode_hex(w.hex), w);
}

// Edge values of the layouts, built bit by bit.
AdsbMe me_bits(std::initializer_list<std::pair<int, int>> bits) {
    AdsbMe me{};
    for (auto [first, v] : bits) {
        // first: 1-based bit; v: 0 or 1.
        if (v) me.bytes[(first - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((first - 1) % 8));
    }
    return me;
}

TEST(AdsbStatus, reserved_and_absent_values_say_nothing) {
    // TC 29 = 11101 in bits 1-5.
    auto tc29 = [](std::initializer_list<std::pair<int, int>> rest) {
        AdsbMe me = me_bits({{1, 1}, {2, 1}, {3, 1}, {5, 1}});
        for (auto [b, v] : rest)
            if (v) me.bytes[(b - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((b - 1) % 8));
        return decode_squitter(me);
    };
    // Version 2 with every field "no data": altitude, QNH and heading absent; NACp, SIL
    // and NIC baro 0 are values.
    ModesFields f = tc29({{7, 1}});
    EXPECT_FALSE(f.has & (MF_NAV_ALT_MCP | MF_NAV_ALT_FMS | MF_NAV_QNH | MF_NAV_HEADING));
    EXPECT_EQ(f.has & MF_NAV_MODES, MF_NAV_MODES);  // TCAS (bit 53) is never masked
    EXPECT_EQ(f.nav_modes, 0);
    EXPECT_EQ(f.has & (MF_NAC_P | MF_SIL | MF_NIC_BARO), MF_NAC_P | MF_SIL | MF_NIC_BARO);
    // Subtypes 2 and 3 are reserved.
    EXPECT_FALSE(tc29({{6, 1}}).has & (MF_NAC_P | MF_NAV_MODES));
    EXPECT_FALSE(tc29({{6, 1}, {7, 1}}).has & (MF_NAC_P | MF_NAV_MODES));
    // Version 1: a vertical source of 0 (none) or 2 (holding) names no selected altitude;
    // a target altitude past 1010 (100,000 ft) is invalid; a track is not a heading.
    // Bits 16-25 = 1111111111 (1023).
    // source 1 (MCP), altitude field 0000100000 (32): -1000 + 3200 = 2200 ft.
    f = tc29({{9, 1}, {20, 1}});
    EXPECT_EQ(f.nav_altitude_mcp_ft, 2200);
    EXPECT_EQ(f.sil_type, MODES_SIL_UNKNOWN);
    EXPECT_FALSE(f.has & MF_NAV_MODES);
    f = tc29({{8, 1}, {20, 1}});  // source 2: holding
    EXPECT_FALSE(f.has & (MF_NAV_ALT_MCP | MF_NAV_ALT_FMS));
    // FMS (source 3), 1111110000 = 1008: 99,800 ft; 1111111000 = 1016: past the range.
    f = tc29({{8, 1}, {9, 1}, {16, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 1}});
    EXPECT_EQ(f.nav_altitude_fms_ft, 99800);
    f = tc29({{8, 1}, {9, 1}, {16, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1}});
    EXPECT_FALSE(f.has & MF_NAV_ALT_FMS);
    // Horizontal source 1, heading 0 0101 1010 = 90; then the same as a track (37 = 1).
    f = tc29({{27, 1}, {30, 1}, {32, 1}, {33, 1}, {35, 1}});
    EXPECT_EQ(f.has & MF_NAV_HEADING, MF_NAV_HEADING);
    EXPECT_EQ(f.nav_heading_deg, 90);
    EXPECT_FALSE(tc29({{27, 1}, {30, 1}, {32, 1}, {33, 1}, {35, 1}, {37, 1}}).has & MF_NAV_HEADING);

    // TC 31 = 11111: version 0 sends its number only; 3 to 7 are not read past it.
    for (int version : {0, 3, 7}) {
        AdsbMe me = me_bits({{1, 1},
                             {2, 1},
                             {3, 1},
                             {4, 1},
                             {5, 1},
                             {41, version >> 2 & 1},
                             {42, version >> 1 & 1},
                             {43, version & 1},
                             {44, 1},
                             {45, 1},
                             {51, 1}});
        f = decode_squitter(me);
        EXPECT_EQ(f.adsb_version, version);
        EXPECT_FALSE(f.has & (MF_NIC_A | MF_NAC_P | MF_SIL | MF_SDA)) << version;
    }
    // Version 1: NIC-A, NACp, SIL, NIC baro; no GVA, SDA, nor SIL supplement.
    f = decode_squitter(me_bits({{1, 1},
                                 {2, 1},
                                 {3, 1},
                                 {4, 1},
                                 {5, 1},
                                 {31, 1},
                                 {43, 1},
                                 {44, 1},
                                 {48, 1},
                                 {49, 1},
                                 {52, 1},
                                 {53, 1},
                                 {55, 1}}));
    expect_want(f, {"version 1", -1, -1, -1, -1, -1, 1, 1, 1, UNK, -1, -1, 1, -1, -1, 1, -1});
    // Subtypes 2 to 7 are reserved.
    f = decode_squitter(me_bits({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {7, 1}, {42, 1}}));
    EXPECT_FALSE(f.has & MF_VERSION);
}

TEST(AdsbStatus, nic_and_containment_radius_by_version_and_supplements) {
    struct {
        uint8_t tc, version, a, b, c;
        bool known;
        uint8_t nic;
        int32_t rc_m;
    } cases[] = {
        // Version 0: from the type code alone (the supplements ignored).
        {9, 0, 1, 1, 1, true, 11, 8},
        {11, 0, 1, 1, 0, true, 8, 186},
        {13, 0, 1, 1, 0, true, 6, 926},
        {16, 0, 1, 1, 0, true, 2, 14816},
        {17, 0, 0, 0, 0, true, 1, 37040},
        {18, 0, 0, 0, 0, true, 0, 0},
        {7, 0, 1, 0, 1, true, 8, 186},
        {8, 0, 1, 0, 1, true, 0, 0},
        // Version 1: supplement A alone (B follows it, C is not sent).
        {11, 1, 1, 0, 0, true, 9, 75},
        {11, 1, 0, 1, 0, true, 8, 186},
        {13, 1, 1, 0, 0, true, 6, 1112},
        {16, 1, 1, 0, 0, true, 3, 7408},
        {7, 1, 1, 0, 0, true, 9, 75},
        {8, 1, 1, 0, 1, true, 0, 0},
        // Version 2, airborne: A and B.
        {10, 2, 0, 0, 0, true, 10, 25},
        {11, 2, 1, 1, 0, true, 9, 75},
        {11, 2, 0, 0, 0, true, 8, 186},
        {11, 2, 1, 0, 0, false, 0, 0},
        {12, 2, 1, 1, 0, true, 7, 371},
        {13, 2, 0, 1, 0, true, 6, 556},
        {13, 2, 0, 0, 0, true, 6, 926},
        {13, 2, 1, 1, 0, true, 6, 1112},
        {13, 2, 1, 0, 0, false, 0, 0},
        {14, 2, 0, 0, 0, true, 5, 1852},
        {15, 2, 0, 0, 0, true, 4, 3704},
        {16, 2, 1, 1, 0, true, 3, 7408},
        {16, 2, 0, 0, 0, true, 2, 14816},
        {16, 2, 0, 1, 0, false, 0, 0},
        {20, 2, 0, 0, 0, true, 11, 8},
        {21, 2, 0, 0, 0, true, 10, 25},
        {22, 2, 0, 0, 0, true, 0, 0},
        // Version 2, surface: A and C.
        {5, 2, 0, 0, 0, true, 11, 8},
        {6, 2, 0, 0, 0, true, 10, 25},
        {7, 2, 1, 0, 0, true, 9, 75},
        {7, 2, 0, 0, 0, true, 8, 186},
        {7, 2, 1, 0, 1, false, 0, 0},
        {8, 2, 1, 0, 1, true, 7, 371},
        {8, 2, 1, 0, 0, true, 6, 556},
        {8, 2, 0, 0, 1, true, 6, 1112},
        {8, 2, 0, 0, 0, true, 0, 0},
        // Not positions.
        {19, 2, 0, 0, 0, false, 0, 0},
        {0, 0, 0, 0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        uint8_t nic = 99;
        int32_t rc = -1;
        EXPECT_EQ(modes_position_nic(c.tc, c.version, c.a, c.b, c.c, &nic, &rc), c.known)
            << "TC " << int(c.tc) << " v" << int(c.version);
        if (!c.known) continue;
        EXPECT_EQ(nic, c.nic) << "TC " << int(c.tc) << " v" << int(c.version);
        EXPECT_EQ(rc, c.rc_m) << "TC " << int(c.tc) << " v" << int(c.version);
    }
}

TEST(AdsbStatus, target_state_round_trips) {
    for (int alt : {0, 32, 38016, 65472})
        for (double qnh : {800.0, 1013.6, 1208.0})
            for (double heading : {0.0, 90.703125, 359.296875})
                for (bool fms : {false, true}) {
                    AdsbTargetState t{};
                    t.version = 2;
                    t.altitude_known = t.qnh_known = t.heading_known = t.modes_known = true;
                    t.fms = fms;
                    t.altitude_ft = alt;
                    t.qnh_hpa = qnh;
                    t.heading_deg = heading;
                    t.autopilot = t.lnav = fms;
                    t.vnav = t.approach = !fms;
                    t.althold = t.tcas = true;
                    t.nac_p = 11;
                    t.sil = 2;
                    t.nic_baro = true;
                    t.sil_per_sample = fms;
                    const ModesFields f = decode_squitter(adsb_me_target_state(t));
                    EXPECT_EQ(f.tc, 29);
                    EXPECT_EQ(fms ? f.nav_altitude_fms_ft : f.nav_altitude_mcp_ft, alt);
                    EXPECT_FALSE(f.has & (fms ? MF_NAV_ALT_MCP : MF_NAV_ALT_FMS));
                    EXPECT_NEAR(f.nav_qnh_hpa, qnh, 1e-9);
                    EXPECT_NEAR(f.nav_heading_deg, heading, 1e-9);
                    const uint8_t want = MODES_NAV_ALTHOLD | MODES_NAV_TCAS |
                                         (fms ? MODES_NAV_AUTOPILOT | MODES_NAV_LNAV
                                              : MODES_NAV_VNAV | MODES_NAV_APPROACH);
                    EXPECT_EQ(f.nav_modes, want);
                    EXPECT_EQ(f.nac_p, 11);
                    EXPECT_EQ(f.sil, 2);
                    EXPECT_EQ(f.nic_baro, 1);
                    EXPECT_EQ(f.sil_type, fms ? MODES_SIL_PER_SAMPLE : MODES_SIL_PER_HOUR);
                }
    for (int alt : {-1000, 0, 37000, 100000})
        for (bool fms : {false, true}) {
            AdsbTargetState t{};
            t.version = 1;
            t.altitude_known = t.heading_known = true;
            t.fms = fms;
            t.altitude_ft = alt;
            t.heading_deg = 271;
            t.nac_p = 8;
            t.sil = 3;
            const ModesFields f = decode_squitter(adsb_me_target_state(t));
            EXPECT_EQ(f.subtype, 0);
            EXPECT_EQ(fms ? f.nav_altitude_fms_ft : f.nav_altitude_mcp_ft, alt);
            EXPECT_EQ(f.nav_heading_deg, 271);
            EXPECT_EQ(f.nac_p, 8);
            EXPECT_EQ(f.sil, 3);
            EXPECT_EQ(f.sil_type, MODES_SIL_UNKNOWN);
        }
}

TEST(AdsbStatus, operational_status_round_trips) {
    for (bool surface : {false, true})
        for (uint8_t version : {1, 2})
            for (int k = 0; k < 4; ++k) {
                AdsbOperationalStatus s{};
                s.surface = surface;
                s.version = version;
                s.nic_a = k & 1;
                s.nic_c = k & 2;
                s.nac_p = static_cast<uint8_t>(8 + k);
                s.sil = static_cast<uint8_t>(k);
                s.sda = static_cast<uint8_t>(3 - k);
                s.gva = static_cast<uint8_t>(k);
                s.nac_v = static_cast<uint8_t>(k + 1);
                s.nic_baro = k & 1;
                s.sil_per_sample = k & 2;
                s.tcas = s.ts = s.poa = s.ident = k & 1;
                s.es_in = s.arv = s.b2_low = s.tcas_ra = s.hrd_magnetic = k & 2;
                s.uat_in = s.single_antenna = s.track_angle = true;
                const ModesFields f = decode_squitter(adsb_me_operational_status_full(s));
                const bool v2 = version == 2;
                const int air = surface ? -1 : 0, v2only = v2 ? 0 : -1;
                expect_want(
                    f,
                    {"round trip", -1, -1, -1, -1, -1, s.nac_p, air < 0 ? -1 : s.nic_baro, s.sil,
                     v2 ? (s.sil_per_sample ? MODES_SIL_PER_SAMPLE : PH) : UNK,
                     (v2 && !surface) ? s.gva : -1, v2only < 0 ? -1 : s.sda, s.nic_a,
                     (v2 && surface) ? s.nic_c : -1, (v2 && surface) ? s.nac_v : -1, version, -2});
                if (!v2) {
                    EXPECT_FALSE(f.has & MF_ADSB_CAPS);
                    continue;
                }
                uint16_t caps = MODES_CAP_UAT_IN | MODES_CAP_SINGLE_ANT;
                if (k & 1)
                    caps |=
                        MODES_CAP_IDENT | (surface ? MODES_CAP_POA : MODES_CAP_TCAS | MODES_CAP_TS);
                if (k & 2)
                    caps |= MODES_CAP_1090ES_IN | MODES_CAP_TCAS_RA | MODES_CAP_HRD_MAG |
                            (surface ? MODES_CAP_B2_LOW : MODES_CAP_ARV);
                if (surface) caps |= MODES_CAP_TRACK;
                EXPECT_EQ(f.adsb_caps, caps) << surface << " " << k;
            }
}

// Bits 11-13 of a TIS-B velocity message are its NACp, not a NACv; ADS-B of DF 18 (CF 0,
// 1) and ADS-R (6) carry the aircraft's NACv as DF 17 does.
TEST(AdsbStatus, nac_v_only_from_the_aircrafts_own_velocity_format) {
    const AdsbMe velocity = adsb_me_airborne_velocity(250, 90, 0, 0);  // NUCr/NACv 1
    for (uint8_t cf : {0, 1, 2, 5, 6}) {
        const AdsbFrame fr = adsb_non_transponder_squitter(cf, ADDRESS, velocity);
        ModesFields f;
        ASSERT_TRUE(modes_decode_fields(fr.bytes, fr.len, &f));
        EXPECT_EQ((f.has & MF_NAC_V) != 0, cf != 2 && cf != 5) << "CF " << int(cf);
    }
}

// An airborne position of type code tc with ME bit 8 (NIC-B) set or not.
AdsbFrame position(uint8_t tc, bool nic_b, bool odd, uint8_t cf = 255) {
    AdsbMe me = adsb_me_airborne_position(tc, 35000, false, 33.7, -84.4, odd);
    if (nic_b) me.bytes[0] |= 1;
    return cf == 255 ? adsb_extended_squitter(5, ADDRESS, me)
                     : adsb_non_transponder_squitter(cf, ADDRESS, me);
}

json aircraft_of(const std::vector<AdsbFrame>& frames) {
    Sky* sky = sky_create(SkyConfig{});
    for (size_t i = 0; i < frames.size(); ++i)
        sky_feed(sky, frames[i].bytes, frames[i].len, 100 + 0.5 * static_cast<double>(i), 0,
                 nullptr);
    std::vector<SkyAircraft> shown;
    sky_snapshot(sky, &shown);
    sky_destroy(sky);
    if (shown.size() != 1) return json();
    return json::parse(aircraft_json(shown, 0, -1, 0))["aircraft"][0];
}

void expect_keys(const json& j, const json& want) {
    for (const auto& [key, value] : want.items()) EXPECT_EQ(j.value(key, json()), value) << key;
}

// The sky gives each position the NIC its type code and the aircraft's supplements say.
TEST(AdsbStatus, the_sky_keeps_nic_and_radius_with_the_last_supplements) {
    AdsbOperationalStatus v2a{};
    v2a.version = 2;
    v2a.nic_a = true;
    v2a.nac_p = 10;
    v2a.sil = 3;
    v2a.gva = 2;
    v2a.sda = 2;
    v2a.nic_baro = true;
    const AdsbFrame status2 =
        adsb_extended_squitter(5, ADDRESS, adsb_me_operational_status_full(v2a));
    AdsbOperationalStatus v1a = v2a;
    v1a.version = 1;
    const AdsbFrame status1 =
        adsb_extended_squitter(5, ADDRESS, adsb_me_operational_status_full(v1a));
    struct {
        std::vector<AdsbFrame> frames;
        int nic, rc;  // -1: absent
    } cases[] = {
        // No operational status yet: version 0.
        {{position(11, true, false), position(11, true, true)}, 8, 186},
        {{status2, position(11, true, false)}, 9, 75},
        {{status2, position(11, false, false)}, -1, -1},  // A 1, B 0: not in the table
        {{status1, position(11, false, false)}, 9, 75},
        {{status2, position(16, true, false)}, 3, 7408},
        // NIC 0 forgets the radius heard before.
        {{status2, position(11, true, false), position(18, true, true)}, 0, -1},
        // Of ADS-R, ME bit 8 is the IMF, not NIC-B.
        {{position(11, true, false, 6), position(11, true, true, 6)}, 8, 186},
    };
    for (const auto& c : cases) {
        const json j = aircraft_of(c.frames);
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j.value("nic", json()), c.nic < 0 ? json() : json(c.nic)) << j;
        EXPECT_EQ(j.value("rc", json()), c.rc < 0 ? json() : json(c.rc)) << j;
    }
    expect_keys(aircraft_of({status2, position(11, true, false)}), {{"nac_p", 10},
                                                                    {"sil", 3},
                                                                    {"sil_type", "perhour"},
                                                                    {"gva", 2},
                                                                    {"sda", 2},
                                                                    {"nic_baro", 1},
                                                                    {"version", 2}});
}

// The recording: A5AA20 (TC 11 positions with NIC-B 1, operational status version 2
// with NIC-A 1) and its last target state (ME EA 07 E8 70 01 5E 40: 10-20 = 00001111110
// = 126, 4000 ft; QNH 1015.2; mode bits valid, altitude hold) and velocity (NACv 2).
TEST(AdsbStatus, aircraft_json_of_the_recording_carries_the_keys) {
    FILE* in = std::fopen(MODES_TEST_DATA "/data/rs1090-short-flights-ts.txt", "r");
    ASSERT_NE(in, nullptr);
    Sky* sky = sky_create(SkyConfig{});
    char line[128];
    while (std::fgets(line, sizeof line, in)) {
        double t = 0;
        char hex[40] = {};
        if (std::sscanf(line, "%lf *%28[0-9A-Fa-f];", &t, hex) != 2) continue;
        uint8_t bytes[14];
        for (int i = 0; i < 14; ++i) {
            unsigned v = 0;
            std::sscanf(hex + 2 * i, "%2x", &v);
            bytes[i] = static_cast<uint8_t>(v);
        }
        sky_feed(sky, bytes, 14, t, 0, nullptr);
    }
    std::fclose(in);
    std::vector<SkyAircraft> shown;
    sky_snapshot(sky, &shown);
    sky_destroy(sky);
    json doc = json::parse(aircraft_json(shown, 0, -1, 0));
    json a;
    for (const json& j : doc["aircraft"])
        if (j["hex"] == "a5aa20") a = j;
    ASSERT_TRUE(a.is_object());
    expect_keys(a, {{"nic", 9},
                    {"rc", 75},
                    {"nac_p", 10},
                    {"nac_v", 2},
                    {"sil", 3},
                    {"sil_type", "perhour"},
                    {"gva", 2},
                    {"sda", 2},
                    {"nic_baro", 1},
                    {"nav_altitude_mcp", 4000},
                    {"nav_modes", json::array({"althold"})}});
    EXPECT_NEAR(a["nav_qnh"].get<double>(), 1015.2, 1e-9);
    EXPECT_FALSE(a.contains("nav_heading"));
    EXPECT_FALSE(a.contains("nav_altitude_fms"));
}

}  // namespace
