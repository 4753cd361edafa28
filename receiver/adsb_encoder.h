// Builds Mode S replies and ADS-B extended squitters the way a transponder sends them:
// parity, altitude and identity codes, CPR positions, and the receiver's "*HEX;" text.
// Used by the built-in receiver and by tests that need frames with a known content.
// Deliberately independent of decode/ and modes/: as a test oracle it shares none of
// their code.
#pragma once
#include <cstddef>
#include <cstdint>

// bytes[0] is the first byte on the air, most significant bit first; len is 7 or 14.
struct AdsbFrame {
    uint8_t bytes[14];
    uint8_t len;
};

// The 56-bit ME field of an extended squitter.
struct AdsbMe {
    uint8_t bytes[7];
};

// Mode S parity of the first n bytes (generator 0x1FFF409): the 24-bit remainder of
// those bits times x^24.
uint32_t adsb_parity(const uint8_t* bytes, size_t n);

// The frame's last 24 bits XOR the parity of the bits before them: 0 for an undamaged
// DF 11 (interrogator code 0), 17 or 18; the sender's address for DF 0, 4, 5, 20, 21.
uint32_t adsb_residual(const AdsbFrame& f);

// Bit 0 is the first bit on the air (bit 1 of the standard's numbering); bits past the
// end of the frame are ignored.
void adsb_flip_bit(AdsbFrame* f, unsigned bit);

// "*" + upper-case hex + ";" and a terminating NUL; returns the characters written
// without the NUL, or 0 when cap is too small (ADSB_HEX_MAX is always enough).
constexpr size_t ADSB_HEX_MAX = 1 + 2 * 14 + 1 + 1;
size_t adsb_format_hex(const AdsbFrame& f, char* out, size_t cap);

// Altitude codes. feet is rounded to the code's step (25 ft, or 100 ft for Gillham) and
// held within its range (-1000 to 50175 ft; -1200 to 126700 ft, though transponders
// report from -1000).
// 11 Gillham bits C1 A1 C2 A2 C4 A4 B1 B2 D2 B4 D4 (D1 is never needed below 126700 ft).
uint16_t adsb_gillham_code(int feet);
// 12-bit altitude of an airborne position: C1 A1 C2 A2 C4 A4 B1 Q B2 D2 B4 D4.
uint16_t adsb_ac12(int feet, bool gillham);
// 13-bit AC field of DF 0, 4, 20 (M = 0): C1 A1 C2 A2 C4 A4 M B1 Q B2 D2 B4 D4.
uint16_t adsb_ac13(int feet, bool gillham);
// 13-bit ID field of DF 5, 21 from a squawk as written (7700: digits A B C D, each 0-7):
// C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4.
uint16_t adsb_identity_field(unsigned squawk);

// Number of CPR longitude zones at a latitude (NZ 15): 59 at the equator, 1 at or
// beyond 87 degrees.
int adsb_cpr_nl(double lat);

// CPR encoding of a position (degrees, any sign) into the 17-bit fields carried by the
// message, with the zones of a 360-degree circle (airborne) or of 90 degrees (surface,
// four times finer, 1.25 m).
void adsb_cpr_encode(double lat, double lon, bool odd, bool surface, uint32_t* yz, uint32_t* xz);

// ME builders.
// Type code 9 to 18 (barometric altitude) or 20 to 22 (GNSS height, in the same code);
// surveillance status 0, single antenna flag 0, time flag 0.
AdsbMe adsb_me_airborne_position(uint8_t type_code, int altitude_ft, bool gillham, double lat,
                                 double lon, bool odd);
// Type code 5 to 8; movement band of the ground speed in knots, ground track valid.
AdsbMe adsb_me_surface_position(uint8_t type_code, double speed_kt, double track_deg, double lat,
                                double lon, bool odd);
// Type code 1 to 4, emitter category 0 to 7, up to 8 characters (A-Z, 0-9, space; any
// other character is sent as a space), padded with spaces.
AdsbMe adsb_me_identification(uint8_t type_code, uint8_t category, const char* callsign);
// Type code 19 subtype 1: ground speed (knots) and track over ground, NUCr 1, vertical
// rate in ft/min from the barometric source, GNSS height minus barometric altitude (ft).
AdsbMe adsb_me_airborne_velocity(double speed_kt, double track_deg, int vertical_rate_fpm,
                                 int gnss_minus_baro_ft);
// Type code 19, any subtype: 1 ground speed and track, 2 the same in 4-kt steps
// (supersonic); 3 airspeed and magnetic heading, 4 the same in 4-kt steps. NUCr 1.
struct AdsbVelocity {
    uint8_t subtype;       // 1 to 4 (anything else is sent as 1)
    double speed_kt;       // over ground (1, 2) or airspeed (3, 4)
    double direction_deg;  // track over ground (1, 2) or magnetic heading (3, 4)
    bool heading_known;    // 3, 4: the heading status bit
    bool true_airspeed;    // 3, 4: TAS, otherwise IAS
    int vertical_rate_fpm;
    bool rate_geometric;  // vertical rate from the GNSS source, otherwise barometric
    int gnss_minus_baro_ft;
};
AdsbMe adsb_me_velocity(const AdsbVelocity& v);
// Type code 28 subtype 1: emergency state (0 none, 1 general, 2 lifeguard, 3 minimum
// fuel, 4 no communications, 5 unlawful interference, 6 downed) and the squawk.
AdsbMe adsb_me_emergency(uint8_t emergency, unsigned squawk);
// Type code 31: airborne (subtype 0) or surface (1) operational status, version 0-7.
AdsbMe adsb_me_operational_status(bool surface, uint8_t version);
// Type code 31 with its accuracy, integrity and capability fields (versions 1 and 2;
// what version 1 lacks is sent as 0, and version 0 sends only its number).
struct AdsbOperationalStatus {
    bool surface;
    uint8_t version;
    bool nic_a, nic_c;                  // NIC supplements (C: surface, version 2)
    uint8_t nac_p, sil, sda, gva;       // gva: airborne, version 2
    uint8_t nac_v;                      // surface, version 2
    bool nic_baro;                      // airborne
    bool sil_per_sample;                // version 2
    bool tcas, es_in, arv, ts, uat_in;  // capability class: airborne (es_in, uat_in: both)
    bool poa, b2_low;                   // capability class: surface
    bool tcas_ra, ident, single_antenna, hrd_magnetic;
    bool track_angle;  // surface: the angle sent is the track
};
AdsbMe adsb_me_operational_status_full(const AdsbOperationalStatus& s);
// Type code 29, target state and status: version 2 (subtype 1) or 1 (subtype 0).
struct AdsbTargetState {
    uint8_t version;  // 1, or 2 (anything else is sent as 2)
    bool altitude_known;
    bool fms;         // the selected altitude is the FMS one (version 1: source FMS/RNAV)
    int altitude_ft;  // version 2: 0 to 65472 in 32-ft steps; 1: -1000 to 100000 by 100
    bool qnh_known;   // version 2
    double qnh_hpa;   // 800 to 1208
    bool heading_known;
    double heading_deg;  // version 2: 360/512 steps; 1: whole degrees
    bool modes_known;    // version 2: the status of the mode bits
    bool autopilot, vnav, althold, approach, lnav, tcas;
    uint8_t nac_p, sil;
    bool nic_baro;
    bool sil_per_sample;  // version 2
};
AdsbMe adsb_me_target_state(const AdsbTargetState& t);
// Comm-B MB field of BDS 2,0 (aircraft identification).
AdsbMe adsb_mb_identification(const char* callsign);

// Frames, parity included.
AdsbFrame adsb_extended_squitter(uint8_t ca, uint32_t address, const AdsbMe& me);  // DF 17
// DF 18 (non-transponder device or rebroadcast): CF 0 ICAO address, 1 other address,
// 6 rebroadcast (ADS-R); the others are TIS-B formats.
AdsbFrame adsb_non_transponder_squitter(uint8_t cf, uint32_t address, const AdsbMe& me);
AdsbFrame adsb_all_call(uint8_t ca, uint32_t address);  // DF 11, interrogator code 0
// DF 11 in reply to an interrogator with code ic (low 7 bits: code label and II/SI).
AdsbFrame adsb_all_call_ic(uint8_t ca, uint32_t address, uint8_t ic);
// DF 0 short ACAS reply: VS on the ground flag, CC 1, the sensitivity level and RI given.
AdsbFrame adsb_short_acas(uint32_t address, bool on_ground, uint8_t sl, uint8_t ri, uint16_t ac13);
// DF 16 long ACAS reply: as DF 0, with the 56-bit MV field.
AdsbFrame adsb_long_acas(uint32_t address, bool on_ground, uint8_t sl, uint8_t ri, uint16_t ac13,
                         const AdsbMe& mv);
AdsbFrame adsb_altitude_reply(uint8_t fs, uint32_t address, uint16_t ac13);  // DF 4
AdsbFrame adsb_identity_reply(uint8_t fs, uint32_t address, uint16_t id13);  // DF 5
AdsbFrame adsb_commb_altitude(uint8_t fs, uint32_t address, uint16_t ac13,
                              const AdsbMe& mb);  // DF 20
AdsbFrame adsb_commb_identity(uint8_t fs, uint32_t address, uint16_t id13,
                              const AdsbMe& mb);  // DF 21
