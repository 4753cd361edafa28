// The sky: every aircraft heard, keyed by address, with what the frames said of it.
// Fed with every frame received (beside the console's own decoder, which it never
// touches); it makes its own parity decisions, as the established decoders do against
// noise:
// - only a DF 11, 17 or 18 frame with a clean parity creates an aircraft;
// - DF 0, 4, 5, 16, 20 and 21 are accepted only for an address heard in such a frame
//   within the time to live, and frames repaired by `fix` update known aircraft but
//   never create one;
// - an aircraft is shown (sky_snapshot) once heard in two clean frames;
// - unless the configuration trusts the address of an address/parity reply (research
//   recordings): then that reply counts as a clean frame;
// - at most SKY_MAX_AIRCRAFT; the one heard longest ago is dropped first (counted).
// - a frame's signal level (a Beast receiver's signal byte) gives the aircraft its
//   level: the mean power of its last SKY_SIGNAL_FRAMES frames that carried one.
// Several instances may live at once. Every call takes the instance's own lock, so a
// feed thread may take snapshots while the main flow feeds it (unless the configuration
// says one thread owns the sky: then none is taken); sky_feed_block takes it once for a
// whole block of frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modes/commb.h"
#include "modes/fields.h"
#include "registry/registry.h"

constexpr size_t SKY_MAX_AIRCRAFT = 4096;

// DF 18 frames with a CF other than 0 (non-ICAO ADS-B, TIS-B, ADS-R) name a target by an
// address from another plan: the sky keys it with this bit added, so it never meets an
// aircraft of the same 24 bits nor an address/parity reply.
constexpr uint32_t SKY_ADDRESS_NON_ICAO = 1u << 24;

// Positions: global CPR halves at most this far apart, local references at most this old.
constexpr double SKY_CPR_PAIR_S = 10;
constexpr double SKY_REFERENCE_MAX_AGE_S = 600;
// A local decode against the receiver only this near it (airborne; surface: 45 NM, the
// range its 90-degree zones resolve), and nearer still with a max_range past 180 NM:
// 360 - max_range (60 NM for the default 300), since an aircraft farther than that
// but within max_range could decode into the wrong zone. max_range_nm 0: none at all.
constexpr double SKY_RECEIVER_LOCAL_NM = 180;
// Speed checks between an aircraft's last position and the next.
constexpr double SKY_MAX_AIRBORNE_KT = 1000;
constexpr double SKY_MAX_SURFACE_KT = 100;

struct SkyConfig {
    double ttl_s = 60;  // an aircraft not heard for this long is forgotten
    bool have_receiver = false;
    double receiver_lat = 0, receiver_lon = 0;
    double max_range_nm = 300;  // positions beyond it (from the receiver) are discarded;
                                // 0: no limit
    bool fix = false;           // single-bit repair of DF 17/18
    bool one_thread = false;    // only one thread ever calls this sky: its calls take no lock
    // --aircraft-db: the file's path (null: none), and the file once loaded
    // (sky_options_open_aircraft_db), read when an aircraft is created: it must outlive
    // the sky.
    const char* aircraft_db_path = nullptr;
    const RegistryDb* aircraft_db = nullptr;
    // Address/parity replies (DF 0, 4, 5, 16, 20, 21) of an address trusted here count as
    // clean frames of it, heard or not: for recordings of such replies alone (research
    // datasets of Comm-B registers). Unsafe live: any damaged reply names some address.
    bool trust_all_addresses = false;
    std::vector<uint32_t> trusted_addresses;  // sorted
};

// What is known of an aircraft (bits of SkyAircraft::has: the MF_* bits of
// modes/fields.h, plus SKY_HAS_POSITION and SKY_HAS_SIGNAL).
constexpr uint64_t SKY_HAS_POSITION = 1ull << 63;
constexpr uint64_t SKY_HAS_SIGNAL = 1ull << 62;  // signal_dbfs

// The signal level is the mean over this many frames of the aircraft that carried one.
constexpr int SKY_SIGNAL_FRAMES = 8;

// A time as a recorder's text wrote it: whole seconds, and the fraction's digits as an
// integer with their count (5.040 is 5, 40, 3). known false: the seconds as a double are
// all there is.
struct SkyStamp {
    bool known;
    uint8_t digits;
    uint64_t whole, fraction;
};

struct SkyAircraft {
    uint32_t address;
    uint64_t has;
    char callsign[9];
    char category[3];
    uint16_t squawk;
    int32_t alt_baro_ft;
    bool alt_gillham;  // source of alt_baro_ft: Gillham (100 ft) or 25-ft code
    int32_t alt_geom_ft;
    double gs_kt, track_deg, ias_kt, tas_kt, heading_deg;
    int32_t baro_rate_fpm, geom_rate_fpm;
    double lat, lon;  // signed degrees
    bool on_ground;
    uint8_t adsb_version;
    uint8_t emergency;
    bool alert, spi;
    uint8_t source;  // ModesSource, MF_SOURCE: the best heard lately (sky_track.h)
    int32_t nav_altitude_mcp_ft, nav_altitude_fms_ft;
    double nav_qnh_hpa, nav_heading_deg;
    uint8_t nav_modes;
    uint8_t nic_a, nic_c;
    uint8_t nic;
    int32_t rc_m;
    uint8_t nac_p, nac_v, sil, sil_type, gva, sda, nic_baro;
    uint16_t adsb_caps;
    double roll_deg, track_rate_dps, mach;
    double wind_dir_deg, wind_kt;
    double oat_c, tat_c;
    uint64_t messages;
    double first_seen, last_seen;  // seconds (the frames' clock), -1 when none
    double last_position;          // when lat/lon were last set, -1 when never
    // The same three times as their frames' text wrote them (sky_feed_stamped).
    SkyStamp first_stamp, last_stamp, position_stamp;
    // Where in the input it was first and last heard (the batch decoder's line numbers;
    // 0 in live mode).
    uint64_t first_line, last_line;
    // DF 11, 17 and 18 frames of clean parity (repaired ones not counted).
    uint32_t clean_frames;
    // The mean power of the last SKY_SIGNAL_FRAMES frames that carried a signal, in dB
    // of full scale (at most 0), when has & SKY_HAS_SIGNAL.
    double signal_dbfs;
    // Who it is (registry/registry.h), looked up when the sky first heard it; shown only
    // when sky_identity_known.
    RegistryIdentity identity;
};

// Whether the aircraft's address is of ICAO's plan, so that its identity means
// something: its best source lately is adsb_icao, adsb_icao_nt, adsr_icao, tisb_icao or
// mode_s, or, with no source known, its address is not keyed SKY_ADDRESS_NON_ICAO.
// (Inline: the feeds and the records ask it of snapshots without linking the sky.)
inline bool sky_identity_known(const SkyAircraft& a) {
    if (!(a.has & MF_SOURCE)) return !(a.address & SKY_ADDRESS_NON_ICAO);
    switch (a.source) {
        case MODES_SOURCE_ADSB_ICAO:
        case MODES_SOURCE_ADSB_ICAO_NT:
        case MODES_SOURCE_ADSR_ICAO:
        case MODES_SOURCE_TISB_ICAO:
        case MODES_SOURCE_MODE_S:
            return true;
        default:
            return false;
    }
}

// How one frame went.
struct SkyFrameResult {
    bool accepted;   // the sky took it (created or updated an aircraft)
    bool corrected;  // repaired by fix (bytes holds the repaired frame)
    bool position;   // a position was resolved from it
    bool position_discarded;
    uint8_t bytes[MODES_LONG_BYTES];  // the frame as accepted
    ModesFields fields;               // of a refused frame, only df, len and syndrome are sure
    SkyAircraft aircraft;             // a copy of the aircraft after the frame, when accepted
};

// How CPR halves went: the messages taken, a global decode from a pair (tried or
// skipped for want of one) and, failing it, a local one against the aircraft's last
// position or the receiver's; the positions resolved and those the range or speed
// checks discarded, by the decode that gave them.
struct SkyCprStats {
    uint64_t airborne, surface;
    uint64_t global_ok, global_bad, global_skipped, global_range, global_speed;
    uint64_t local_aircraft, local_receiver, local_skipped, local_range, local_speed;
};

struct SkyStats {
    uint64_t frames;  // fed
    uint64_t accepted;
    uint64_t refused_parity;   // bad parity or address/parity of an unknown aircraft
    uint64_t refused_unknown;  // of refused_parity: parity that names no aircraft heard
    uint64_t corrected;
    uint64_t per_df[32];           // accepted, by downlink format
    uint64_t per_tc[32];           // accepted extended squitters, by type code
    uint64_t positions;            // resolved
    uint64_t positions_discarded;  // speed or range checks
    uint64_t aircraft_dropped;     // pushed out by SKY_MAX_AIRCRAFT
    uint64_t aircraft_expired;
    uint64_t refused_format;  // a length or downlink format the sky does not take
    uint64_t aircraft;        // held now
    uint64_t shown;           // held now and heard in two clean frames
    double last_time_s;       // time of the newest frame fed, -1 when none had one
    // Comm-B replies accepted (DF 20, 21): read as each register (by its row of
    // MODES_COMMB_REGISTERS, modes/commb.h), or not read as any because they fit none
    // (an empty MB field among them) or several the aircraft's state could not tell apart.
    uint64_t commb_per_register[MODES_COMMB_MAX];
    uint64_t commb_none;
    uint64_t commb_ambiguous;
    SkyCprStats cpr;
    uint64_t tracks;         // aircraft created
    uint64_t tracks_single;  // aircraft forgotten (expired or dropped) after one frame
};

struct Sky;

Sky* sky_create(const SkyConfig& config);
void sky_destroy(Sky* sky);
// Empties the sky and gives it config, as sky_create would, without a new allocation.
void sky_clear(Sky* sky, const SkyConfig& config);

// Feeds one frame of len bytes (7 or 14) heard at time_s (seconds, from the frame's
// clock or the host's; a negative time_s means none: the sky then applies no time
// limits), from input line `line` (0 when there is none). Expires aircraft older than
// the time to live first. result may be null.
bool sky_feed(Sky* sky, const uint8_t* bytes, int len, double time_s, uint64_t line,
              SkyFrameResult* result);
// One frame of a block: a receiver's frame with what came with it.
struct SkyInputFrame {
    uint8_t bytes[MODES_LONG_BYTES];
    uint8_t len;       // 7 or 14 (anything else is refused as a format error)
    uint8_t signal;    // the Beast signal byte (amplitude, 255 full scale); 0: not given
    uint64_t clock12;  // the receiver's 12 MHz clock, 0: none (not read by the sky: it
                       // is the feeds' to pass on)
    double time_s;     // as sky_feed's; negative: none
    uint64_t line;     // as sky_feed's
};

// Feeds n frames in order under one hold of the lock: the same sky, the same stats and
// the same results as sky_feed on each in turn (with their signals). results (n of
// them, or null) receives each frame's result. Returns the number accepted.
size_t sky_feed_block(Sky* sky, const SkyInputFrame* frames, size_t n, SkyFrameResult* results);

// The power of a signal byte relative to full scale: (byte / 255)^2; and a mean power in
// dBFS (10 log10). The byte is an amplitude (the square root of the power, scaled to 255).
double sky_signal_power(uint8_t signal);
double sky_power_dbfs(double power);

// The same, with the frame's time as its text wrote it (stamp), kept beside the seconds
// for the aircraft's first, last and position times.
bool sky_feed_stamped(Sky* sky, const uint8_t* bytes, int len, double time_s, const SkyStamp& stamp,
                      uint64_t line, SkyFrameResult* result);
// Forgets aircraft not heard since now_s - ttl_s (for a clock that moves with no frame).
void sky_expire(Sky* sky, double now_s);

// The aircraft shown (two clean frames), most recently heard first.
void sky_snapshot(Sky* sky, std::vector<SkyAircraft>* out);
SkyStats sky_stats(Sky* sky);
// The aircraft of that address (shown or not); false when the sky does not hold it.
bool sky_find(Sky* sky, uint32_t address, SkyAircraft* out);

// Every aircraft held (shown or not), the one heard longest ago first: what a saved
// state keeps of the sky.
void sky_export(Sky* sky, std::vector<SkyAircraft>* out);
// Puts aircraft back (a saved state read at start), as if heard at their last_seen:
// the sky's rules hold as for heard ones (at most SKY_MAX_AIRCRAFT, the one heard
// longest ago dropped first; shown once clean_frames reaches two; forgotten by the time
// to live against the frames' clock, at the next frame or sky_expire). An address
// already held, or 0, is skipped. Returns the number put back.
size_t sky_restore(Sky* sky, const std::vector<SkyAircraft>& aircraft);
