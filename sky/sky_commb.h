// How the sky reads a Comm-B reply: the MB field says nothing of its register, so each
// register it fits (ModesFields::commb_fits) is weighed against what the sky holds of
// the aircraft (its own ADS-B first: callsign against 2,0, ground speed and track
// against 5,0, altitude, its trend and airspeeds against 4,0 and 6,0, temperatures
// against the altitude for 4,4 and 4,5), plus what the field says of itself (a register
// number in its first byte, a roll that matches the turn rate, ...). A register the
// aircraft contradicts is out; the one with the most agreement wins; a tie is no
// reading. Private to sky/.
#pragma once
#include <cstdint>

#include "modes/fields.h"
#include "sky/sky_track.h"

constexpr int SKY_COMMB_NONE = -1;       // fits no register (or every one is contradicted)
constexpr int SKY_COMMB_AMBIGUOUS = -2;  // several fit equally well

// Reads the MB field of the reply f (decoded by modes_decode_fields from bytes) for the
// aircraft of t: f then holds the chosen register's fields and bds, or none of any
// register (bds 0). Returns the row of MODES_COMMB_REGISTERS, or one of the two above.
int sky_commb_read(const SkyTrack& t, const uint8_t* mb, ModesFields* f);

// Outside and total air temperature from Mach and TAS heard within this many seconds of
// each other, Mach at least SKY_TEMPERATURE_MACH (slower, the 2-kt TAS and 0.004 Mach
// steps give too coarse a temperature).
constexpr double SKY_TEMPERATURE_S = 10;
constexpr double SKY_TEMPERATURE_MACH = 0.395;

// After the merge of f: notes when TAS and Mach came, and sets oat_c and tat_c from
// them when they are recent enough and give a temperature the atmosphere has.
void sky_commb_temperatures(SkyTrack* t, const ModesFields& f, double time_s);
