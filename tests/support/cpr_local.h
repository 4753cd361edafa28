// Local CPR decoding against a reference position, written from the published
// formulas, to read back what the encoder and the built-in receiver send.
#pragma once
#include <cmath>
#include <cstdint>
#include <numbers>

#include "receiver/adsb_encoder.h"

inline void cpr_local_decode(uint32_t yz, uint32_t xz, bool odd, bool surface, double ref_lat,
                             double ref_lon, double* lat, double* lon) {
    auto mod = [](double x, double y) { return x - y * std::floor(x / y); };
    const double scale = 131072.0;
    double circle = surface ? 90.0 : 360.0;
    int i = odd ? 1 : 0;
    double dlat = circle / (60 - i);
    double j =
        std::floor(ref_lat / dlat) + std::floor(0.5 + mod(ref_lat, dlat) / dlat - yz / scale);
    *lat = dlat * (j + yz / scale);
    int zones = adsb_cpr_nl(*lat) - i;
    double dlon = circle / (zones < 1 ? 1 : zones);
    double m =
        std::floor(ref_lon / dlon) + std::floor(0.5 + mod(ref_lon, dlon) / dlon - xz / scale);
    *lon = dlon * (m + xz / scale);
}

// Distances in metres between two latitudes, and between two longitudes at a latitude
// (longitudes compared around the circle).
inline double cpr_north_m(double lat_a, double lat_b) {
    return std::fabs(lat_a - lat_b) * 6371000.0 * std::numbers::pi / 180.0;
}

inline double cpr_east_m(double lat, double lon_a, double lon_b) {
    double d = std::fabs(std::remainder(lon_a - lon_b, 360.0));
    return d * 6371000.0 * std::numbers::pi / 180.0 * std::cos(lat * std::numbers::pi / 180.0);
}
