// BaseStation (SBS) CSV lines, one per frame, 22 fields:
//   MSG, transmission type, session id, aircraft id, hex ident, flight id,
//   date generated, time generated, date logged, time logged, callsign, altitude,
//   ground speed, track, latitude, longitude, vertical rate, squawk, alert, emergency,
//   SPI, on ground
// Flags are -1 for true, 0 for false, empty when unknown. Each transmission type carries
// what the established decoders put in it:
//   1 identification (type codes 1-4): callsign
//   2 surface position (5-8): ground speed, track, latitude, longitude, on ground
//   3 airborne position (9-18, 20-22): altitude, latitude, longitude
//   4 airborne velocity (19): ground speed, track, vertical rate
//   5 surveillance altitude (DF 4, 20): altitude, alert, SPI, on ground
//   6 surveillance identity (DF 5, 21): squawk, alert, emergency, SPI, on ground
//   7 air-to-air (DF 0, 16): altitude
//   8 all-call reply (DF 11): on ground
// Other frames (type codes 23-31, DF 24) give no line.
#pragma once
#include <cstddef>

#include "sky/sky.h"

constexpr size_t SBS_LINE_MAX = 256;

// The line for a frame the sky accepted, stamped with the host's local time
// (unix_time, seconds); returns its length (with its "\r\n"), 0 when the frame gives none
// or its aircraft is not shown yet.
size_t sbs_line(const SkyFrameResult& r, double unix_time, char* out);
// The transmission type of a frame (1 to 8), 0 when it gives no line.
int sbs_type(const ModesFields& f);
