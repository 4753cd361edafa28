// Everything a Mode S or ADS-B frame says, as pure functions over its bytes: no global
// state, no table, no console. The console's decoder and the sky share the primitives
// below (parity, altitude codes, CPR arithmetic); the sky and the batch decoder call
// modes_decode_fields on every frame.
//
// Bit numbers in comments are the standard's: bit 1 is the first bit on the air, the
// ME field of an extended squitter is bits 33-88 and its own bits 1-56.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MODES_SHORT_BYTES = 7;  // 56 bits: DF 0, 4, 5, 11
constexpr int MODES_LONG_BYTES = 14;  // 112 bits: DF 16 to 24

// What is present in a ModesFields (bits of ModesFields::has).
enum : uint64_t {
    MF_CALLSIGN = 1ull << 0,     // callsign, category (identification, BDS 2,0)
    MF_CATEGORY = 1ull << 1,     // category
    MF_SQUAWK = 1ull << 2,       // squawk (DF 5, 21, type code 28)
    MF_ALT_BARO = 1ull << 3,     // alt_baro_ft, alt_gillham
    MF_ALT_GEOM = 1ull << 4,     // alt_geom_ft (type codes 20 to 22, or baro + difference)
    MF_GS = 1ull << 5,           // gs_kt
    MF_TRACK = 1ull << 6,        // track_deg
    MF_IAS = 1ull << 7,          // ias_kt
    MF_TAS = 1ull << 8,          // tas_kt
    MF_HEADING = 1ull << 9,      // heading_deg (magnetic)
    MF_BARO_RATE = 1ull << 10,   // baro_rate_fpm
    MF_GEOM_RATE = 1ull << 11,   // geom_rate_fpm
    MF_CPR = 1ull << 12,         // cpr_lat, cpr_lon, cpr_odd, cpr_surface
    MF_ON_GROUND = 1ull << 13,   // on_ground (known true or false)
    MF_VERSION = 1ull << 14,     // adsb_version (type code 31)
    MF_EMERGENCY = 1ull << 15,   // emergency (type code 28 subtype 1)
    MF_GEOM_DELTA = 1ull << 16,  // geom_minus_baro_ft (type code 19)
    MF_FLAGS = 1ull << 17,       // alert, spi (flight status of DF 4, 5, 20, 21)
    MF_SOURCE = 1ull << 18,      // source
    // Selected (autopilot) state: type code 29, BDS 4,0.
    MF_NAV_ALT_MCP = 1ull << 19,  // nav_altitude_mcp_ft (MCP/FCU selected altitude)
    MF_NAV_ALT_FMS = 1ull << 20,  // nav_altitude_fms_ft (FMS selected altitude)
    MF_NAV_QNH = 1ull << 21,      // nav_qnh_hpa (barometric pressure setting)
    MF_NAV_HEADING = 1ull << 22,  // nav_heading_deg (selected heading)
    MF_NAV_MODES = 1ull << 23,    // nav_modes (MODES_NAV_* bits)
    // Bits 24 to 39 for the Comm-B registers' fields, 40 to 61 for ADS-B accuracy and
    // integrity; 62 and 63 are the sky's.
    // Accuracy and integrity: type codes 29 and 31, NACv of type code 19, and the NIC
    // of a position message (modes_position_nic, with the supplements the sky holds).
    MF_NIC_A = 1ull << 40,      // nic_a (type code 31, versions 1 and 2)
    MF_NIC_C = 1ull << 41,      // nic_c (type code 31 surface, version 2)
    MF_NIC = 1ull << 42,        // nic
    MF_RC = 1ull << 43,         // rc_m
    MF_NAC_P = 1ull << 44,      // nac_p
    MF_NAC_V = 1ull << 45,      // nac_v
    MF_SIL = 1ull << 46,        // sil
    MF_SIL_TYPE = 1ull << 47,   // sil_type (ModesSilType)
    MF_GVA = 1ull << 48,        // gva
    MF_SDA = 1ull << 49,        // sda
    MF_NIC_BARO = 1ull << 50,   // nic_baro
    MF_ADSB_CAPS = 1ull << 51,  // adsb_caps (MODES_CAP_* bits, type code 31 version 2)
    MF_ROLL = 1ull << 24,        // roll_deg (BDS 5,0; negative: left wing down)
    MF_TRACK_RATE = 1ull << 25,  // track_rate_dps (BDS 5,0)
    MF_MACH = 1ull << 26,        // mach (BDS 6,0)
    MF_WIND = 1ull << 27,        // wind_dir_deg, wind_kt (BDS 4,4)
    MF_OAT = 1ull << 28,         // oat_c (BDS 4,4, 4,5; the sky: from Mach and TAS)
    MF_TAT = 1ull << 29,         // tat_c (the sky: from the OAT and Mach)
};

struct ModesFields {
    uint8_t df;   // downlink format (24 for any frame starting with bits 11)
    uint8_t len;  // bytes: 7 or 14
    uint8_t tc;   // ADS-B type code (DF 17, 18 with CF 0, 1, 6), 0 otherwise
    uint8_t subtype;
    uint8_t ca;  // DF 11, 17: capability; DF 4, 5, 20, 21: flight status; DF 18: CF
    // Parity: the remainder of the bits before the last 24, XOR those 24 bits.
    // DF 11, 17, 18: 0 when clean (DF 11: the interrogator code in its low 7 bits).
    // DF 0, 4, 5, 16, 20, 21: the sender's address when clean (address/parity).
    uint32_t syndrome;
    // DF 11, 17, 18: the AA field. Address/parity formats: the syndrome (a candidate
    // the caller must check against aircraft it knows).
    uint32_t address;
    bool address_parity;  // address came from the parity field
    uint8_t iid;          // DF 11: interrogator code (syndrome bits when the rest is 0)

    uint64_t has;      // MF_* bits
    char callsign[9];  // trailing spaces trimmed, NUL-terminated
    char category[3];  // "A0" to "D7" (set A for type code 4 ... D for 1), "" when none
    uint16_t squawk;   // as written: 7700 is squawk 7700 (digits 0-7)
    int32_t alt_baro_ft;
    bool alt_gillham;  // the altitude came from a Gillham (100-ft) code
    int32_t alt_geom_ft;
    int32_t geom_minus_baro_ft;
    double gs_kt, track_deg, ias_kt, tas_kt, heading_deg;
    int32_t baro_rate_fpm, geom_rate_fpm;
    uint32_t cpr_lat, cpr_lon;  // 17-bit CPR fields
    bool cpr_odd, cpr_surface;
    bool on_ground;
    uint8_t adsb_version;
    uint8_t emergency;  // type code 28: 0 none, 1 general, 2 lifeguard, 3 minfuel,
                        // 4 nordo, 5 unlawful, 6 downed
    bool alert, spi;
    uint8_t source;  // ModesSource: who sent what the frame says, and about whom
    int32_t nav_altitude_mcp_ft, nav_altitude_fms_ft;
    double nav_qnh_hpa, nav_heading_deg;
    uint8_t nav_modes;     // MODES_NAV_* bits
    uint8_t nic_a, nic_c;  // NIC supplements A and C (0 or 1)
    uint8_t nic_b;         // of an airborne position: ME bit 8 (NIC supplement B in version 2)
    uint8_t nic;           // navigation integrity category, 0 to 11
    int32_t rc_m;          // containment radius, metres (rounded up)
    uint8_t nac_p, nac_v, sil, sil_type, gva, sda, nic_baro;
    uint16_t adsb_caps;  // MODES_CAP_* bits
    // Comm-B (DF 20, 21): the registers the MB field fits (a bit per row of
    // MODES_COMMB_REGISTERS, modes/commb.h) and the one it was read as (0x40 for BDS
    // 4,0; 0 none: it fits none, or several and nothing told them apart).
    uint16_t commb_fits;
    uint8_t bds;
    double roll_deg, track_rate_dps, mach;
    double wind_dir_deg, wind_kt;  // where the wind blows from (true), its speed
    double oat_c, tat_c;           // outside (static) and total air temperature
};

// How a SIL is meant (ModesFields::sil_type): version 2 says per hour or per sample.
enum ModesSilType : uint8_t {
    MODES_SIL_UNKNOWN,
    MODES_SIL_PER_HOUR,
    MODES_SIL_PER_SAMPLE,
};
// "unknown", "perhour", "persample" as aircraft.json spells them; "unknown" past those.
const char* modes_sil_type_name(uint8_t sil_type);

// Capabilities and modes of an operational status message of version 2 (airborne CC
// bits 11, 12, 15, 16, 19; surface CC bits 11, 12, 15, 16; OM bits 27, 28, 30; ME bit
// 54; surface ME bit 53).
enum : uint16_t {
    MODES_CAP_TCAS = 1u << 0,        // airborne: TCAS operational
    MODES_CAP_1090ES_IN = 1u << 1,   // receives 1090 ES
    MODES_CAP_ARV = 1u << 2,         // airborne: air-referenced velocity reports
    MODES_CAP_TS = 1u << 3,          // airborne: target state reports
    MODES_CAP_UAT_IN = 1u << 4,      // receives UAT
    MODES_CAP_POA = 1u << 5,         // surface: position offset applied
    MODES_CAP_B2_LOW = 1u << 6,      // surface: class B2 transmit power under 70 W
    MODES_CAP_TCAS_RA = 1u << 7,     // a TCAS resolution advisory is active
    MODES_CAP_IDENT = 1u << 8,       // the IDENT switch is active
    MODES_CAP_SINGLE_ANT = 1u << 9,  // single antenna
    MODES_CAP_HRD_MAG = 1u << 10,    // headings are magnetic (else true)
    MODES_CAP_TRACK = 1u << 11,      // surface: the angle sent is the track (else heading)
};

// The NIC and containment radius of a position message of type code tc (5 to 8, 9 to
// 18, 20 to 22) under the aircraft's ADS-B version and NIC supplements: version 0 from
// the type code alone, version 1 with supplement A (B taken equal to it), version 2
// with A, B (airborne) and C (surface). False when the combination is not in the
// tables; *rc_m is 0 where the radius is unknown (NIC 0).
bool modes_position_nic(uint8_t tc, uint8_t version, uint8_t nic_a, uint8_t nic_b, uint8_t nic_c,
                        uint8_t* nic, int32_t* rc_m);

// The selected modes (ModesFields::nav_modes) as the autopilot reports them.
enum : uint8_t {
    MODES_NAV_AUTOPILOT = 1u << 0,
    MODES_NAV_VNAV = 1u << 1,
    MODES_NAV_ALTHOLD = 1u << 2,
    MODES_NAV_APPROACH = 1u << 3,
    MODES_NAV_LNAV = 1u << 4,
    MODES_NAV_TCAS = 1u << 5,
};

// Where a frame's data comes from, best first: DF 17 the aircraft's own ADS-B; DF 18 by
// its CF (0 ADS-B of a non-transponder device, 1 ADS-B under another kind of address,
// 2 and 3 TIS-B, 5 TIS-B under a non-ICAO address, 6 ADS-R) and, where the message has
// it (the IMF bit of a position or velocity message, or of a coarse TIS-B message),
// whether the address is the ICAO one. TIS-B with IMF 1 names its target by a Mode A
// code and a track file number (tisb_trackfile); ADS-R with IMF 1 by an address of
// another kind. Any other format a Mode S reply. DF 18 CF 4 and 7 say none.
enum ModesSource : uint8_t {
    MODES_SOURCE_ADSB_ICAO,
    MODES_SOURCE_ADSB_ICAO_NT,
    MODES_SOURCE_ADSR_ICAO,
    MODES_SOURCE_TISB_ICAO,
    MODES_SOURCE_ADSB_OTHER,
    MODES_SOURCE_ADSR_OTHER,
    MODES_SOURCE_TISB_OTHER,
    MODES_SOURCE_TISB_TRACKFILE,
    MODES_SOURCE_MODE_S,
};

// The source as aircraft.json spells it: "adsb_icao", "adsb_icao_nt", "adsr_icao",
// "tisb_icao", "adsb_other", "adsr_other", "tisb_other", "tisb_trackfile", "mode_s";
// "unknown" past those.
const char* modes_source_name(uint8_t source);

// The name of an emergency state (ModesFields::emergency) as the feeds and records spell
// it: "none", "general", "lifeguard", "minfuel", "nordo", "unlawful", "downed";
// "reserved" for 7 and above.
const char* modes_emergency_name(uint8_t emergency);

// The 24-bit Mode S parity (generator 0x1FFF409) of the first nbits bits of bytes.
uint32_t modes_parity(const uint8_t* bytes, int nbits);
// Parity of everything but the last 24 bits, XOR those bits (see ModesFields::syndrome).
uint32_t modes_syndrome(const uint8_t* bytes, int len);

// Altitude codes. 13-bit AC field (DF 0, 4, 16, 20): false when unknown (all zeros,
// M bit set, an unused Gillham pattern). 12-bit field of an airborne position: the same.
bool modes_ac13_feet(uint16_t ac13, int32_t* feet, bool* gillham);
bool modes_ac12_feet(uint16_t ac12, int32_t* feet, bool* gillham);
// The Gillham (Mode C) part of both: 11 bits C1 A1 C2 A2 C4 A4 B1 B2 D2 B4 D4 (D1, only
// set above 126,700 ft, left out); false for the 100-ft patterns 000, 101 and 111.
bool modes_gillham_feet(uint32_t code11, int32_t* feet);
// Reflected binary (Gray) code to binary.
uint32_t modes_gray_to_binary(uint32_t gray);
// Squawk (as written, e.g. 2113) from the 13-bit identity field
// C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4: the field 0x1234 is squawk 2113.
uint16_t modes_squawk(uint16_t id13);

// Decodes every field the frame carries. False only for a len that is neither 7 nor 14
// (then *out is zeroed); parity is reported, not judged.
bool modes_decode_fields(const uint8_t* bytes, int len, ModesFields* out);
// The same in two steps, for a caller that decides on a frame by its format and parity
// before reading the rest: modes_decode_header sets df, len and syndrome (the rest
// zeroed; false as above), modes_decode_rest then everything else of those bytes.
bool modes_decode_header(const uint8_t* bytes, int len, ModesFields* out);
void modes_decode_rest(const uint8_t* bytes, ModesFields* out);

// Single-bit repair of a DF 17/18 frame: if the syndrome matches one flipped bit, flips
// it back in bytes and returns its bit index (0 = first bit on the air); -1 otherwise.
int modes_fix_single_bit(uint8_t* bytes, int len);
