// Global (even/odd) CPR decoding of airborne positions, NZ 15, 17-bit coordinates.
#pragma once
#include <cstdint>

double cpr_mod(double x, double y);
double cpr_nl(double lat);

// Prints the trace line; on a zone-count match stores RLAT0/RLON0 in the record at slot.
void cpr_global_decode(uint32_t even_lat, uint32_t even_lon, uint32_t odd_lat, uint32_t odd_lon);
