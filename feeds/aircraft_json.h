// aircraft.json and receiver.json in the widely used layout of this field's map pages:
//   aircraft.json: {"now": seconds since 1970 (the sky's clock), "messages": frames the sky took,
//   "aircraft": [
//     {"hex", "flight", "squawk", "alt_baro" (feet, or "ground"), "alt_geom", "gs",
//      "track", "baro_rate", "geom_rate", "lat", "lon", "seen", "seen_pos", "messages",
//      "rssi" (dBFS, when the frames carried a signal level), "category", "version",
//      "emergency"}, ...]}; a key is absent when unknown.
//   receiver.json: {"version", "refresh" (ms), "history" (snapshots held), "lat", "lon"
//     (when known)}.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sky/sky.h"

// sky_now: the sky's clock now (the clock its frames' times are on), for "seen" and
// "seen_pos"; negative when unknown (then both are left out).
std::string aircraft_json(const std::vector<SkyAircraft>& aircraft, double unix_now, double sky_now,
                          uint64_t messages);
// history: the snapshots held (history_N.json), negative: no "history" key.
std::string receiver_json(const char* version, int refresh_ms, bool have_position, double lat,
                          double lon, int history = -1);
