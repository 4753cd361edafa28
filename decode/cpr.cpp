#include "decode/cpr.h"

#include <cmath>
#include <cstdio>

#include "modes/cpr.h"
#include "runtime/number_text.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

constexpr double EVEN_LAT_ZONE = 6.0;          // 360 / 60
constexpr double ODD_LAT_ZONE = 360.0 / 59.0;  // 6.101694915254237
constexpr double POLAR_LIMIT = 87.0;           // one longitude zone from here to the pole
constexpr double NL_AT_EQUATOR = 59.0;

// Distance from the equator of an unfolded latitude (southern ones held as 360 + lat,
// and whatever an inconsistent pair produces in between), in [0, 90].
double distance_from_equator(double lat) {
    double x = std::fmod(std::fabs(lat), 360.0);
    if (x > 180.0) x = 360.0 - x;
    if (x > 90.0) x = 180.0 - x;
    return x;
}

}  // namespace

double cpr_mod(double x, double y) {
    return modes_cpr_mod(x, y);
}

// The shared closed form (modes/cpr.h), with this decoder's own reading of latitudes:
// southern ones arrive unfolded (360 + lat), and the distance from the equator decides
// the equator and polar rules while the formula is evaluated at the unfolded angle, which
// gives the NL that the trace line shows.
double cpr_nl(double lat) {
    const double d = distance_from_equator(lat);
    if (!(d < POLAR_LIMIT)) return 1.0;  // also catches NaN
    if (d == 0.0) return NL_AT_EQUATOR;
    return modes_cpr_nl_formula(lat);
}

// Kept apart from modes_cpr_global: its trace line prints every intermediate of this
// decoder's own variant (latitudes left in [0, 360), the even position always, both
// zone counts even when they differ), which the shared decode does not compute.
void cpr_global_decode(uint32_t even_lat, uint32_t even_lon, uint32_t odd_lat, uint32_t odd_lon) {
    const double e = std::pow(2.0, 17);
    const double lat0 = even_lat;
    const double lon0 = even_lon;
    const double lat1 = odd_lat;
    const double lon1 = odd_lon;

    const double j = std::floor((59.0 * lat0 - 60.0 * lat1) / e + 0.5);
    const double rlat0 = EVEN_LAT_ZONE * (cpr_mod(j, 60.0) + lat0 / e);
    const double rlat1 = ODD_LAT_ZONE * (cpr_mod(j, 59.0) + lat1 / e);

    double nl0 = cpr_nl(rlat0);
    double nl1 = cpr_nl(rlat1);
    if (nl0 < 1.0) nl0 = 1.0;
    if (nl1 < 1.0) nl1 = 1.0;
    const double dlon0 = 360.0 / nl0;
    double odd_zones = nl1 - 1.0;
    if (odd_zones < 1.0) odd_zones = 1.0;
    const double dlon1 = 360.0 / odd_zones;

    const double m = std::floor(((nl0 - 1.0) * lon0 - nl1 * lon1) / e + 0.5);
    const double rlon0 = dlon0 * (cpr_mod(m, nl0) + lon0 / e);
    const double rlon1 = dlon1 * (cpr_mod(m, odd_zones) + lon1 / e);

    {
        // printf("\n j %.2f  RLAT0 %.4f RLAT1 %.4f NL0 %.2f NL1 %.2f  DLON0 %.4f DLON1 %.4f"
        // " m %.2f RLON0 %.2f RLON1 %.2f \n") without printf: a trace for every position.
        PrintedLine out;
        const struct {
            const char* label;
            double value;
            int precision;
        } pieces[] = {{"\n j ", j, 2},       {"  RLAT0 ", rlat0, 4}, {" RLAT1 ", rlat1, 4},
                      {" NL0 ", nl0, 2},     {" NL1 ", nl1, 2},      {"  DLON0 ", dlon0, 4},
                      {" DLON1 ", dlon1, 4}, {" m ", m, 2},          {" RLON0 ", rlon0, 2},
                      {" RLON1 ", rlon1, 2}};
        for (const auto& piece : pieces) {
            out.text(piece.label);
            out.fixed(piece.value, piece.precision);
        }
        out.text(" \n");
    }

    // The two halves must lie in the same longitude-zone band.
    if (nl0 != nl1) {
        printf("\n  erreur NL \n");
        return;
    }
    AircraftRecord* r = aircraft_record(message_state.slot);
    if (r == nullptr) return;
    r->latitude = rlat0;
    r->longitude = rlon0;
}
