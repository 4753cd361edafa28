// One aircraft of the sky as the sky keeps it: what is shown, plus the CPR halves with
// their times and the bookkeeping of the sky's own rules. Private to sky/.
#pragma once
#include <cmath>
#include <cstdint>

#include "modes/fields.h"
#include "sky/sky.h"

struct SkyCprHalf {
    uint32_t lat, lon;  // 17-bit CPR fields
    double time_s;      // -1 when the frame had no time
    bool held, surface;
};

struct SkyTrack {
    SkyAircraft a;
    SkyCprHalf half[2];     // even, odd
    double last_clean_s;    // last clean DF 11/17/18 frame, -1 when it had no time
    bool position_surface;  // the last position came from a surface message
    // The aircraft's own ADS-B (DF 17, DF 18 CF 0 or 1) last said it was airborne, at
    // adsb_airborne_s (-1 when that frame had no time); cleared when it says surface.
    bool adsb_airborne;
    double adsb_airborne_s;
    double source_s;        // when a.source was last heard (-1 when that frame had no time)
    double tas_s, mach_s;   // when a.tas_kt and a.mach were last heard (sky_commb.h)
    uint16_t newer, older;  // links of the list by last heard (SKY_NO_TRACK at the ends)
    bool in_use;
    // Powers of the last frames that carried a signal (a ring of SKY_SIGNAL_FRAMES).
    float signal_power[SKY_SIGNAL_FRAMES];
    uint8_t signal_count, signal_next;
};

constexpr uint16_t SKY_NO_TRACK = 0xFFFF;

// Two times within limit of each other; a missing time (negative) sets no limit.
inline bool sky_within(double now_s, double then_s, double limit_s) {
    return now_s < 0 || then_s < 0 || std::fabs(now_s - then_s) <= limit_s;
}

// A Mode S reply's on-the-ground flag (flight status, VS, a DF 11's capability) is weak
// evidence: it does not override an airborne state the aircraft's own ADS-B gave within
// this many seconds. A landing aircraft's ADS-B says so itself, with surface positions.
constexpr double SKY_ADSB_AIRBORNE_S = 30;

// Keeps the ADS-B airborne state up to date from the frame, and drops the frame's ground
// flag (MF_ON_GROUND) when the rule above refuses it, so that what is shown of the frame
// says what the sky took from it. Before sky_track_merge.
void sky_track_weigh_ground(SkyTrack* t, ModesFields* f, double time_s);

// An aircraft's source is the best one (lowest ModesSource) heard within this many
// seconds: one heard by DF 17 stays adsb_icao while its Mode S replies come in, and
// turns mode_s only when its ADS-B has been silent that long.
constexpr double SKY_SOURCE_S = 60;

// Drops the frame's source (MF_SOURCE) when the aircraft has a better one heard within
// SKY_SOURCE_S, and notes when the one kept was heard. Before sky_track_merge.
void sky_track_weigh_source(SkyTrack* t, ModesFields* f, double time_s);

// Gives a position frame its NIC and containment radius (MF_NIC, MF_RC) from its type
// code under the aircraft's version and NIC supplements (version 0 until an operational
// status says otherwise); forgets the aircraft's radius when the new one is unknown.
// Before sky_track_merge.
void sky_track_weigh_integrity(SkyTrack* t, ModesFields* f);

// Copies what the frame says into the aircraft (positions aside).
void sky_track_merge(SkyTrack* t, const ModesFields& f);

enum class SkyPosition : uint8_t { none, resolved, discarded };
// Takes the frame's CPR half and resolves a position from it if it can: global from a
// pair, local against the aircraft's last position or the receiver; then the range and
// speed checks. Counts how it went in *cpr.
SkyPosition sky_track_position(SkyTrack* t, const ModesFields& f, double time_s,
                               const SkyConfig& config, SkyCprStats* cpr);
