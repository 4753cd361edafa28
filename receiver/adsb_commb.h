// Comm-B MB fields (the 56 bits of a DF 20 or 21 reply) of the registers the decoders
// read, built the way a transponder fills them: each value rounded to its step and held
// within its field, an unknown value sent as zero with its status bit clear. Written
// from the register layouts alone (independent of modes/), for round-trip tests; the
// demo's traffic sends none of them. Wrap one in adsb_commb_altitude or
// adsb_commb_identity (adsb_encoder.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "receiver/adsb_encoder.h"

// BDS 1,0, data link capability: subnetwork version 0-127, and the capability bits.
struct AdsbDataLinkCapability {
    uint8_t version;
    bool acas, identification, squitter, surveillance_identifier, gicb_report;
};
AdsbMe adsb_mb_data_link_capability(const AdsbDataLinkCapability& c);

// BDS 1,7, common usage GICB capability: the registers offered, by number (0x40 for
// 4,0); numbers the report has no bit for are left out.
AdsbMe adsb_mb_gicb_capability(const uint8_t* registers, size_t n);

// BDS 3,0, ACAS resolution advisory: active RAs (14 bits), RA complement (4), terminated,
// multiple threats, and the threat: type 0 none, 1 by its Mode S address.
struct AdsbAcasRa {
    uint16_t active;
    uint8_t complement;
    bool terminated, multiple;
    uint8_t threat_type;
    uint32_t threat_address;
};
AdsbMe adsb_mb_acas_ra(const AdsbAcasRa& ra);

// A value and whether it is known (the status bit).
struct AdsbValue {
    bool known;
    double value;
};

// BDS 4,0, selected vertical intention: feet, hPa; the modes when modes_known.
struct AdsbSelectedIntention {
    AdsbValue mcp_ft, fms_ft, qnh_hpa;
    bool modes_known, vnav, altitude_hold, approach;
};
AdsbMe adsb_mb_selected_intention(const AdsbSelectedIntention& s);

// BDS 5,0, track and turn: roll (degrees, negative left), true track (degrees), ground
// speed (kt), track angle rate (degrees/s), true airspeed (kt).
struct AdsbTrackTurn {
    AdsbValue roll_deg, track_deg, gs_kt, track_rate_dps, tas_kt;
};
AdsbMe adsb_mb_track_turn(const AdsbTrackTurn& t);

// BDS 6,0, heading and speed: magnetic heading (degrees), indicated airspeed (kt), Mach,
// barometric and inertial vertical rates (ft/min).
struct AdsbHeadingSpeed {
    AdsbValue heading_deg, ias_kt, mach, baro_rate_fpm, inertial_rate_fpm;
};
AdsbMe adsb_mb_heading_speed(const AdsbHeadingSpeed& h);

// BDS 4,4, meteorological routine report: source (1 INS, 2 GNSS, 3 DME/DME, 4 VOR/DME),
// the wind (where from, true, and speed in kt: always sent), the static air temperature
// (degrees C), humidity (%).
struct AdsbMetRoutine {
    uint8_t source;
    double wind_dir_deg, wind_kt, temperature_c;
    AdsbValue humidity_pct;
};
AdsbMe adsb_mb_met_routine(const AdsbMetRoutine& m);

// BDS 4,5, meteorological hazard report: turbulence and icing (0 nil to 3 severe), the
// static air temperature (degrees C, always sent), radio height (ft).
struct AdsbMetHazard {
    AdsbValue turbulence, icing;
    double temperature_c;
    AdsbValue radio_height_ft;
};
AdsbMe adsb_mb_met_hazard(const AdsbMetHazard& m);
