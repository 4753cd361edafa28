// Frame-level decoding: the downlink format, its address and parity, the surveillance
// fields of the replies (altitude, identity, flight status) and their Comm-B registers
// (commb.h).
// The ME field of extended squitters is decoded in extended_squitter.cpp.
//
// Layouts, bits 1-based from the first on the air:
//   DF 0, 16  1-5 DF, 6 VS, 7 CC, 9-11 SL, 14-17 RI, 20-32 AC, (DF 16: 33-88 MV), AP
//   DF 4, 20  1-5 DF, 6-8 FS, 9-13 DR, 14-19 UM, 20-32 AC, (DF 20: 33-88 MB), AP
//   DF 5, 21  1-5 DF, 6-8 FS, 9-13 DR, 14-19 UM, 20-32 ID, (DF 21: 33-88 MB), AP
//   DF 11     1-5 DF, 6-8 CA, 9-32 AA, 33-56 PI
//   DF 17     1-5 DF, 6-8 CA, 9-32 AA, 33-88 ME, 89-112 PI
//   DF 18     1-5 DF, 6-8 CF, 9-32 AA, 33-88 ME (CF 0, 1, 6) or TIS-B, 89-112 PI
// AP and PI are the last 24 bits.
#include "modes/fields.h"

#include <cstring>
#include <utility>

#include "modes/bits.h"
#include "modes/commb.h"
#include "modes/me.h"

namespace {

constexpr uint8_t DF_COMM_D = 24;  // any frame whose first two bits are 11
constexpr uint32_t INTERROGATOR_BITS = 0x7F;
// Capability of DF 11 and 17: 4 on the ground, 5 airborne (6 and 7: either).
constexpr uint8_t CA_ON_GROUND = 4;
constexpr uint8_t CA_AIRBORNE = 5;

uint8_t downlink_format(uint8_t first_byte) {
    const uint8_t df = first_byte >> 3;
    return df >= DF_COMM_D ? DF_COMM_D : df;
}

int expected_len(uint8_t df) {
    return df < 16 ? MODES_SHORT_BYTES : MODES_LONG_BYTES;
}

void set_on_ground(ModesFields* f, bool on_ground) {
    f->on_ground = on_ground;
    f->has |= MF_ON_GROUND;
}

// AC field, bits 20-32.
void decode_ac13(const uint8_t* bytes, ModesFields* f) {
    const uint16_t ac = static_cast<uint16_t>(modes_bits(bytes, 20, 13));
    if (modes_ac13_feet(ac, &f->alt_baro_ft, &f->alt_gillham)) f->has |= MF_ALT_BARO;
}

// FS, bits 6-8: 0 airborne, 1 on the ground, 2 alert airborne, 3 alert on the ground,
// 4 alert and SPI, 5 SPI (4 and 5 either in the air or on the ground), 6-7 unassigned.
void decode_flight_status(uint8_t fs, ModesFields* f) {
    if (fs > 5) return;
    f->alert = fs >= 2 && fs <= 4;
    f->spi = fs == 4 || fs == 5;
    f->has |= MF_FLAGS;
    if (fs <= 3) set_on_ground(f, fs & 1);
}

// DF 18's CF, with the IMF bit where the message has it (CF 2 and 6): ME bit 8 of an
// airborne position (type codes 9 to 18, 20 to 22), ME bit 21 of a surface position
// (5 to 8), ME bit 9 of a velocity message (19); ME bit 1 of coarse TIS-B (CF 3). IMF
// 1 means the address is not the ICAO one: for TIS-B a Mode A code and track file
// number, for ADS-R an address of another kind.
void set_source(const uint8_t* bytes, ModesFields* f) {
    const uint8_t tc = static_cast<uint8_t>(bytes[4] >> 3);
    bool imf = false;
    if (f->ca == 3)
        imf = (bytes[4] & 0x80) != 0;
    else if ((tc >= 9 && tc <= 18) || (tc >= 20 && tc <= 22))
        imf = (bytes[4] & 1) != 0;
    else if (tc >= 5 && tc <= 8)
        imf = (bytes[6] & 0x08) != 0;
    else if (tc == 19)
        imf = (bytes[5] & 0x80) != 0;
    uint8_t source = MODES_SOURCE_MODE_S;
    if (f->df == 11)
        source = MODES_SOURCE_MODE_S;
    else if (f->df == 17)
        source = MODES_SOURCE_ADSB_ICAO;
    else if (f->ca == 0)
        source = MODES_SOURCE_ADSB_ICAO_NT;
    else if (f->ca == 1)
        source = MODES_SOURCE_ADSB_OTHER;
    else if (f->ca == 2 || f->ca == 3)
        source = imf ? MODES_SOURCE_TISB_TRACKFILE : MODES_SOURCE_TISB_ICAO;
    else if (f->ca == 5)
        source = MODES_SOURCE_TISB_OTHER;
    else if (f->ca == 6)
        source = imf ? MODES_SOURCE_ADSR_OTHER : MODES_SOURCE_ADSR_ICAO;
    else
        return;  // CF 4 (management), 7 (reserved)
    f->source = source;
    f->has |= MF_SOURCE;
    // Of a rebroadcast, ME bit 8 of a position is the IMF and bits 11-13 of a TIS-B
    // velocity its NACp: neither is the target's own NIC-B or NACv.
    if (f->df != 18) return;
    if (f->ca >= 2) f->nic_b = 0;
    if (f->ca == 2 || f->ca == 5) f->has &= ~MF_NAC_V;
}

// The MB field: the registers it fits, and its fields when exactly one does (the sky
// weighs several against the aircraft, sky_commb.h).
void decode_commb(const uint8_t* mb, ModesFields* f) {
    f->commb_fits = modes_commb_fits(mb);
    if (f->commb_fits == 0 || (f->commb_fits & (f->commb_fits - 1)) != 0) return;
    const ModesCommbRegister& reg = MODES_COMMB_REGISTERS[__builtin_ctz(f->commb_fits)];
    reg.decode(mb, f);
    f->bds = reg.bds;
}

// *f = ModesFields{}, as sixteen-byte stores: compilers make a string instruction of a
// clear this size, whose start-up alone costs more than a short frame's parity.
void clear(ModesFields* f) {
    static constexpr uint8_t zero[16] = {};
    char* p = reinterpret_cast<char*>(f);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (std::memcpy(p + 16 * I, zero, 16), ...);
    }
    (std::make_index_sequence<sizeof(ModesFields) / 16>{});
    constexpr size_t rest = sizeof(ModesFields) % 16;
    if constexpr (rest != 0) std::memcpy(p + sizeof(ModesFields) - rest, zero, rest);
}

}  // namespace

bool modes_decode_header(const uint8_t* bytes, int len, ModesFields* out) {
    clear(out);
    if (len != MODES_SHORT_BYTES && len != MODES_LONG_BYTES) return false;
    out->df = downlink_format(bytes[0]);
    out->len = static_cast<uint8_t>(len);
    out->syndrome = modes_syndrome(bytes, len);
    return true;
}

bool modes_decode_fields(const uint8_t* bytes, int len, ModesFields* out) {
    if (!modes_decode_header(bytes, len, out)) return false;
    modes_decode_rest(bytes, out);
    return true;
}

void modes_decode_rest(const uint8_t* bytes, ModesFields* out) {
    ModesFields* f = out;
    // A frame of the wrong length for its format is a truncated or overlong copy: its
    // fields would be read from the wrong bits.
    if (f->len != expected_len(f->df)) return;

    const uint8_t field_6_8 = static_cast<uint8_t>(modes_bits(bytes, 6, 3));
    switch (f->df) {
        case 0:
        case 16:
            f->address = f->syndrome;
            f->address_parity = true;
            set_on_ground(f, modes_bits(bytes, 6, 1));  // VS
            decode_ac13(bytes, f);
            break;
        case 4:
        case 20:
        case 5:
        case 21:
            f->ca = field_6_8;
            f->address = f->syndrome;
            f->address_parity = true;
            decode_flight_status(field_6_8, f);
            if (f->df == 4 || f->df == 20) {
                decode_ac13(bytes, f);
            } else {
                f->squawk = modes_squawk(static_cast<uint16_t>(modes_bits(bytes, 20, 13)));
                f->has |= MF_SQUAWK;
            }
            if (f->df >= 20) decode_commb(bytes + 4, f);
            break;
        case 11:
        case 17:
        case 18:
            f->ca = field_6_8;
            f->address = modes_bits(bytes, 9, 24);
            if (f->df != 18 && field_6_8 == CA_ON_GROUND) set_on_ground(f, true);
            if (f->df != 18 && field_6_8 == CA_AIRBORNE) set_on_ground(f, false);
            // DF 11: PI = parity XOR the interrogator code (II or SI, with its code
            // label), so a clean reply leaves nothing above the code's seven bits.
            if (f->df == 11 && (f->syndrome & ~INTERROGATOR_BITS) == 0)
                f->iid = static_cast<uint8_t>(f->syndrome);
            // DF 18: CF 0 (ICAO address) and 1 (other address) carry ADS-B messages, 2
            // and 5 fine TIS-B and 6 ADS-R rebroadcasts in the same ME formats; 3 (coarse
            // TIS-B) and 4 (management) are formats of their own.
            if (f->df == 17 ||
                (f->df == 18 && (field_6_8 <= 2 || field_6_8 == 5 || field_6_8 == 6)))
                modes_decode_me(bytes + 4, f);
            set_source(bytes, f);
            break;
        default:
            break;
    }
    switch (f->df) {
        case 0:
        case 4:
        case 5:
        case 16:
        case 20:
        case 21:
            f->source = MODES_SOURCE_MODE_S;
            f->has |= MF_SOURCE;
            break;
        default:
            break;
    }
}

const char* modes_source_name(uint8_t source) {
    static const char* const names[] = {"adsb_icao",  "adsb_icao_nt",   "adsr_icao",
                                        "tisb_icao",  "adsb_other",     "adsr_other",
                                        "tisb_other", "tisb_trackfile", "mode_s"};
    return source < sizeof names / sizeof names[0] ? names[source] : "unknown";
}

const char* modes_sil_type_name(uint8_t sil_type) {
    static const char* const names[] = {"unknown", "perhour", "persample"};
    return sil_type < sizeof names / sizeof names[0] ? names[sil_type] : "unknown";
}

const char* modes_emergency_name(uint8_t emergency) {
    static const char* const names[] = {"none",  "general",  "lifeguard", "minfuel",
                                        "nordo", "unlawful", "downed"};
    return emergency < sizeof names / sizeof names[0] ? names[emergency] : "reserved";
}
