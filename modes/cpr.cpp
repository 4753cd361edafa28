// Compact Position Reporting, NZ 15, 17-bit coordinates. Even halves (i = 0) divide
// the latitude circle into 60 zones and the longitude circle into NL zones, odd halves
// (i = 1) into 59 and NL - 1. Surface positions use the same counts over 90 degrees,
// so one pair of fields names four positions a quarter of the globe apart.
#include "modes/cpr.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr double NZ = 15.0;
constexpr double SCALE = 131072.0;  // 2^17
constexpr double POLAR_LIMIT = 87.0;
constexpr int NL_AT_EQUATOR = 59;
constexpr double EARTH_RADIUS_NM = 6371000.0 / 1852.0;
constexpr double PI = std::numbers::pi;

double circle_of(bool surface) {
    return surface ? 90.0 : 360.0;
}

int lon_zones(double lat, int i) {
    const int n = modes_cpr_nl(lat) - i;
    return n < 1 ? 1 : n;
}

// Into [-180, 180), exactly even for a longitude far outside (a wild reference).
double wrap_lon(double lon) {
    const double r = std::remainder(lon, 360.0);
    return r >= 180.0 ? r - 360.0 : r;
}

double lon_gap(double a, double b) {
    return std::fabs(std::remainder(a - b, 360.0));
}

}  // namespace

double modes_cpr_mod(double x, double y) {
    return x - y * std::floor(x / y);
}

namespace {

// NL by table: below 87 degrees the closed form changes value at 58 latitudes only, each
// found once by bisection on the closed form itself, so the table answers what the
// formula would; within NL_NEAR of one of them the formula decides. The latitudes are
// at least 0.46 degrees apart, so a bucket of NL_BUCKET_DEG holds at most one.
constexpr double NL_BUCKET_DEG = 0.25;
constexpr int NL_BUCKETS = 348;  // 87 / NL_BUCKET_DEG
constexpr double NL_NEAR = 1e-6;

struct NlTable {
    double below[NL_AT_EQUATOR + 1];  // below[n]: NL is n or more below it (n >= 2)
    uint8_t at_start[NL_BUCKETS];     // NL at each bucket's lower edge
};

NlTable nl_table_build() {
    NlTable t{};
    t.below[0] = t.below[1] = POLAR_LIMIT;
    for (int n = 2; n <= NL_AT_EQUATOR; ++n) {
        double lo = 0, hi = POLAR_LIMIT;  // formula(lo) >= n > formula(hi)
        for (int i = 0; i < 200 && lo < hi; ++i) {
            const double mid = lo + (hi - lo) / 2;
            if (mid <= lo || mid >= hi) break;
            (modes_cpr_nl_formula(mid) >= n ? lo : hi) = mid;
        }
        t.below[n] = hi;
    }
    for (int b = 0; b < NL_BUCKETS; ++b) {
        const double x = b * NL_BUCKET_DEG;
        int nl = 1;
        while (nl < NL_AT_EQUATOR && x < t.below[nl + 1]) ++nl;
        t.at_start[b] = static_cast<uint8_t>(nl);
    }
    return t;
}

// 0 < x < 87.
int nl_of(double x) {
    static const NlTable table = nl_table_build();
    const int nl = table.at_start[static_cast<int>(x * (1 / NL_BUCKET_DEG))];
    const double edge = table.below[nl];
    if (std::fabs(x - edge) < NL_NEAR) return modes_cpr_nl_formula(x);
    return x < edge ? nl : nl - 1;
}

}  // namespace

// The closed form of the published table: floor(2 pi / acos(1 - (1 - cos(pi / 2NZ)) /
// cos^2(pi lat / 180))). At the equator it gives 60 by rounding where the table has
// 59, and the table's one zone is used from 87 degrees on, as the console's decoder and
// the built-in encoder do (the table itself gives 2 at exactly 87).
int modes_cpr_nl(double lat) {
    const double x = std::fabs(lat);
    if (!(x < POLAR_LIMIT)) return 1;  // NaN too
    if (x == 0.0) return NL_AT_EQUATOR;
    return nl_of(x);
}

int modes_cpr_nl_formula(double deg) {
    const double u = std::cos(PI / (2.0 * NZ));
    const double v = std::cos(std::fabs(deg) * PI / 180.0);
    double w = 1.0 - (1.0 - u) / std::pow(v, 2);
    if (w < -1.0) w = -1.0;
    const double nl = std::floor(2.0 * PI / std::acos(w));
    if (nl > NL_AT_EQUATOR) return NL_AT_EQUATOR;
    return nl >= 1.0 ? static_cast<int>(nl) : 1;  // NaN too
}

bool modes_cpr_global(uint32_t even_lat, uint32_t even_lon, uint32_t odd_lat, uint32_t odd_lon,
                      bool odd_newer, bool surface, double ref_lat, double ref_lon, double* lat,
                      double* lon) {
    const double circle = circle_of(surface);
    const double y0 = (even_lat & 0x1FFFF) / SCALE, x0 = (even_lon & 0x1FFFF) / SCALE;
    const double y1 = (odd_lat & 0x1FFFF) / SCALE, x1 = (odd_lon & 0x1FFFF) / SCALE;
    const double dlat0 = circle / 60.0, dlat1 = circle / 59.0;

    // The latitude zone index, from the difference of the two halves.
    const double j = std::floor(59.0 * y0 - 60.0 * y1 + 0.5);
    double rlat0 = dlat0 * (modes_cpr_mod(j, 60.0) + y0);
    double rlat1 = dlat1 * (modes_cpr_mod(j, 59.0) + y1);
    if (surface) {
        // [0, 90): the northern solution, or the southern one 90 degrees below.
        const double newer = odd_newer ? rlat1 : rlat0;
        if (std::fabs(newer - 90.0 - ref_lat) < std::fabs(newer - ref_lat)) {
            rlat0 -= 90.0;
            rlat1 -= 90.0;
        }
    } else {
        // [0, 360): southern latitudes come out as 360 + lat.
        if (rlat0 >= 270.0) rlat0 -= 360.0;
        if (rlat1 >= 270.0) rlat1 -= 360.0;
    }
    if (!(rlat0 >= -90.0 && rlat0 <= 90.0 && rlat1 >= -90.0 && rlat1 <= 90.0)) return false;
    // The halves must lie in the same longitude-zone count, or they are from either side
    // of a zone boundary (or from different aircraft).
    const int nl = modes_cpr_nl(rlat0);
    if (nl != modes_cpr_nl(rlat1)) return false;

    const int i = odd_newer ? 1 : 0;
    const int n = lon_zones(rlat0, i);
    const double dlon = circle / n;
    const double m = std::floor(x0 * (nl - 1) - x1 * nl + 0.5);
    double rlon = dlon * (modes_cpr_mod(m, n) + (odd_newer ? x1 : x0));
    const double rlat = odd_newer ? rlat1 : rlat0;
    if (surface) {
        // Four candidates 90 degrees apart; the one nearest the reference.
        double best = rlon;
        for (int k = 1; k < 4; ++k) {
            const double c = rlon + 90.0 * k;
            if (lon_gap(c, ref_lon) < lon_gap(best, ref_lon)) best = c;
        }
        rlon = best;
    }
    *lat = rlat;
    *lon = wrap_lon(rlon);
    return true;
}

bool modes_cpr_local(uint32_t cpr_lat, uint32_t cpr_lon, bool odd, bool surface, double ref_lat,
                     double ref_lon, double* lat, double* lon) {
    const double circle = circle_of(surface);
    const int i = odd ? 1 : 0;
    const double y = (cpr_lat & 0x1FFFF) / SCALE, x = (cpr_lon & 0x1FFFF) / SCALE;
    const double dlat = circle / (60 - i);
    // The zone whose copy of the fields lies nearest the reference.
    const double j =
        std::floor(ref_lat / dlat) + std::floor(0.5 + modes_cpr_mod(ref_lat, dlat) / dlat - y);
    const double rlat = dlat * (j + y);
    if (!(rlat >= -90.0 && rlat <= 90.0)) return false;
    const double dlon = circle / lon_zones(rlat, i);
    const double m =
        std::floor(ref_lon / dlon) + std::floor(0.5 + modes_cpr_mod(ref_lon, dlon) / dlon - x);
    *lat = rlat;
    *lon = wrap_lon(dlon * (m + x));
    return true;
}

double modes_distance_nm(double lat1, double lon1, double lat2, double lon2) {
    const double r = PI / 180.0;
    const double dlat = (lat2 - lat1) * r, dlon = (lon2 - lon1) * r;
    const double a =
        std::sin(dlat / 2) * std::sin(dlat / 2) +
        std::cos(lat1 * r) * std::cos(lat2 * r) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2.0 * EARTH_RADIUS_NM * std::asin(std::sqrt(a < 1.0 ? a : 1.0));
}
