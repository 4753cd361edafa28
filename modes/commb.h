// Comm-B: the 56-bit MB field of a DF 20 or 21 reply. The reply does not say which
// register (BDS) it holds: each register of MODES_COMMB_REGISTERS checks whether the
// field can be its own (fixed bits, status bits that leave unknown values zero, reserved
// bits zero, values in range) and decodes what it says. modes_decode_fields reads the
// field as a register only when exactly one fits; the sky weighs the candidates against
// what it knows of the aircraft (sky_commb). A new register is one file and one row of
// the table (commb.cpp).
#pragma once
#include <cstdint>
#include <initializer_list>

#include "modes/fields.h"

struct ModesCommbRegister {
    uint8_t bds;  // the register number as written: 0x40 for BDS 4,0
    // Whether mb can be this register; when it can, adds its fields to out (and nothing
    // else: the caller sets bds). out is left alone otherwise.
    bool (*decode)(const uint8_t* mb, ModesFields* out);
};

constexpr int MODES_COMMB_MAX = 16;  // room in ModesFields::commb_fits and the stats
extern const ModesCommbRegister MODES_COMMB_REGISTERS[];
extern const int MODES_COMMB_REGISTER_COUNT;

// Every MF_* bit a register may set: what a reply's fields lose when it is read as no
// register.
constexpr uint64_t MODES_COMMB_FIELDS = MF_CALLSIGN | MF_GS | MF_TRACK | MF_IAS | MF_TAS |
                                        MF_HEADING | MF_BARO_RATE | MF_GEOM_RATE | MF_NAV_ALT_MCP |
                                        MF_NAV_ALT_FMS | MF_NAV_QNH | MF_NAV_MODES | MF_ROLL |
                                        MF_TRACK_RATE | MF_MACH | MF_WIND | MF_OAT;

// The registers mb fits, a bit per row of MODES_COMMB_REGISTERS. An all-zero field
// fits none (it says nothing).
uint16_t modes_commb_fits(const uint8_t* mb);
// The row of that register number (0x40), -1 when the table has none.
int modes_commb_index(uint8_t bds);
// "4,0" for 0x40 (static text).
const char* modes_commb_name(uint8_t bds);

// The register files' helpers. A status bit with its value: the value's bits must be
// zero when the status says unknown. A signed field is its sign bit followed by the
// magnitude bits, as two's complement over both.
namespace modes_commb {
bool status_clear(const uint8_t* mb, int status_bit, int first, int n);
int32_t signed_field(const uint8_t* mb, int sign_bit, int n);
bool zero(const uint8_t* mb, int first, int n);
// A field of back-to-back status bits, each followed by its value up to the next (the
// last to bit 56): a bit per status that says known (bit 0 the first), or -1 when an
// unknown value is not zero.
int known(const uint8_t* mb, std::initializer_list<int> status_bits);
// Sets *member to value and bit in out->has, when known.
template <typename T>
void set(ModesFields* out, bool known, uint64_t bit, T* member, T value) {
    if (!known) return;
    *member = value;
    out->has |= bit;
}
}  // namespace modes_commb

// The calibrated airspeed (knots) of a Mach number at a pressure altitude (feet) in the
// standard atmosphere (troposphere to 36,089 ft, then the isothermal layer): how BDS 6,0's
// airspeed and Mach are held against each other and against the aircraft's altitude.
double modes_cas_kt(double mach, double altitude_ft);
