// Compact Position Reporting, as pure arithmetic: global decoding from an even and an
// odd half, local decoding of one half against a reference, airborne (360-degree zones)
// and surface (90-degree zones). Latitudes and longitudes in signed degrees.
#pragma once
#include <cstdint>

int modes_cpr_nl(double lat);  // longitude zones at a latitude (NZ 15): 59 ... 1
// The closed form behind modes_cpr_nl at any angle: floor(2 pi / acos(1 - (1 - cos(pi /
// 30)) / cos^2(deg))), capped to 1 ... 59, without the equator and polar rules. The
// console's decoder evaluates it at unfolded southern latitudes (360 + lat).
int modes_cpr_nl_formula(double deg);
// x modulo y into [0, y) for negative x too, as every CPR formula needs.
double modes_cpr_mod(double x, double y);

// Global decode. The position is that of the newer half (odd_newer). False when the two
// halves lie in different longitude zone counts. Surface: the result is one of four
// candidates, the one nearest ref_lat/ref_lon (which must be given).
bool modes_cpr_global(uint32_t even_lat, uint32_t even_lon, uint32_t odd_lat, uint32_t odd_lon,
                      bool odd_newer, bool surface, double ref_lat, double ref_lon, double* lat,
                      double* lon);
// Local decode of one half against a reference within half a zone (airborne: 180 NM,
// surface: 45 NM).
bool modes_cpr_local(uint32_t cpr_lat, uint32_t cpr_lon, bool odd, bool surface, double ref_lat,
                     double ref_lon, double* lat, double* lon);

// Great-circle distance in nautical miles.
double modes_distance_nm(double lat1, double lon1, double lat2, double lon2);
