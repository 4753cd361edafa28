// CPR arithmetic of modes/cpr.h against positions worked from the published formulas
// (NZ 15, Nb 17): even zones dlat 360/60, odd 360/59 (surface: 90/60 and 90/59),
//   j = floor(59 YZ0 - 60 YZ1 + 1/2), rlat_i = dlat_i (j mod (60 - i) + YZ_i),
//   m = floor(XZ0 (NL - 1) - XZ1 NL + 1/2), rlon_i = dlon_i (m mod n_i + XZ_i),
// with YZ and XZ the 17-bit fields over 2^17 and n_i = max(NL - i, 1). Positions are
// expected within 50 m.
#include "modes/cpr.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/cpr_local.h"

namespace {

constexpr double WITHIN_M = 50.0;

void expect_near_position(double lat, double lon, double want_lat, double want_lon) {
    EXPECT_LT(cpr_north_m(lat, want_lat), WITHIN_M) << lat << " for " << want_lat;
    EXPECT_LT(cpr_east_m(want_lat, lon, want_lon), WITHIN_M) << lon << " for " << want_lon;
    EXPECT_GE(lon, -180.0);
    EXPECT_LT(lon, 180.0);
}

TEST(ModesCpr, nl_follows_the_published_transition_latitudes) {
    const struct {
        double lat;  // input
        int nl;      // expected
    } cases[] = {
        {0.0, 59},    {10.4704, 59}, {10.4705, 58},  // 59 -> 58 at 10.47047130
        {14.828, 58}, {14.8282, 57},                 // 58 -> 57 at 14.82817437
        {45.0, 42},   {52.2572, 36}, {-52.2572, 36},
        {86.5353, 3}, {86.5354, 2},  // 3 -> 2 at 86.53536998
        {86.99, 2},   {87.1, 1},     {-89.9, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(modes_cpr_nl(c.lat), c.nl) << c.lat;
}

// modes_cpr_nl answers from a table of the latitudes where the closed form changes: it
// must answer what the closed form does everywhere below 87 degrees, on a sweep of
// 0.0001-degree steps and at the last and first double of each zone count.
TEST(ModesCpr, nl_table_gives_what_the_formula_gives) {
    for (int i = 1; i < 870'000; ++i) {
        const double lat = i * 1e-4;
        ASSERT_EQ(modes_cpr_nl(lat), modes_cpr_nl_formula(lat)) << lat;
        ASSERT_EQ(modes_cpr_nl(-lat), modes_cpr_nl_formula(lat)) << -lat;
    }
    for (double lat = 1e-3; lat < 87.0;) {  // each change, found by bisection
        double lo = lat, hi = 87.0;
        const int nl = modes_cpr_nl_formula(lo);
        if (modes_cpr_nl_formula(std::nextafter(hi, 0.0)) == nl) break;
        while (std::nextafter(lo, hi) < hi) {
            const double mid = lo + (hi - lo) / 2;
            if (mid <= lo || mid >= hi) break;
            (modes_cpr_nl_formula(mid) == nl ? lo : hi) = mid;
        }
        for (double x : {std::nextafter(lo, 0.0), lo, hi, std::nextafter(hi, 90.0)})
            EXPECT_EQ(modes_cpr_nl(x), modes_cpr_nl_formula(x)) << x;
        lat = hi;
    }
}

struct GlobalCase {
    const char* what;
    uint32_t even_lat, even_lon, odd_lat, odd_lon;  // input
    bool odd_newer;                                 // input
    double lat, lon;                                // expected
};

TEST(ModesCpr, global_airborne_positions) {
    const GlobalCase cases[] = {
        // Published with the format (40621D, 8D40621D58C382D690C8AC2863A7 and
        // ...58C386435CC412692AD6): YZ0 = 93000, XZ0 = 51372, YZ1 = 74158, XZ1 = 50194.
        // j = floor(59 x 0.709534 - 60 x 0.565781 + 0.5) = floor(8.45) = 8;
        // rlat0 = 6 (8 + 0.709534) = 52.25720, rlat1 = 6.101695 (8 + 0.565781) = 52.26578;
        // NL 36 for both; m = floor(0.391937 x 35 - 0.382950 x 36 + 0.5) = 0.
        // Even newer: 10 (0 + 0.391937) = 3.91937.
        {"40621D even newer", 93000, 51372, 74158, 50194, false, 52.25720, 3.91937},
        // Odd newer: dlon 360/35, 10.285714 (0 + 0.382950) = 3.93891.
        {"40621D odd newer", 93000, 51372, 74158, 50194, true, 52.26578, 3.93891},
        // 48520A near Toulouse (traffic-toulouse: 8D48520A58C38118524B549E1B08 even,
        // ...58C3849C784990179AE0 odd, 0.95 s later): YZ0 = 35881 (0.273750), XZ0 =
        // 19284 (0.147125), YZ1 = 20028 (0.152802), XZ1 = 18832 (0.143677).
        // j = floor(16.151 - 9.168 + 0.5) = 7; rlat1 = 6.101695 x 7.152802 = 43.64421;
        // NL 43; m = floor(0.147125 x 42 - 0.143677 x 43 + 0.5) = floor(0.501) = 0;
        // rlon1 = 360/42 x 0.143677 = 1.23152.
        {"48520A odd newer", 35881, 19284, 20028, 18832, true, 43.64421, 1.23152},
        // ADA526 north of Atlanta (rs1090: ...5851F2C30AFE6FDD2F10 even, 1.04 s after
        // ...5851E661A976B103F80C odd): YZ0 = 90501 (0.690468), XZ0 = 65135 (0.496941),
        // YZ1 = 78036 (0.595367), XZ1 = 95921 (0.731819). j = floor(40.738 - 35.722
        // + 0.5) = 5; rlat0 = 6 x 5.690468 = 34.14281; NL 49;
        // m = floor(0.496941 x 48 - 0.731819 x 49 + 0.5) = floor(-11.50) = -12;
        // rlon0 = 360/49 (-12 mod 49 + 0.496941) = 7.346939 x 37.496941 = 275.48773,
        // that is -84.51227.
        {"ADA526 even newer, west", 90501, 65135, 78036, 95921, false, 34.14281, -84.51227},
        // South and east (Sydney, -33.9461 151.1772, encoded by the formulas):
        // YZ0 = 44868, XZ0 = 75615, YZ1 = 57228, XZ1 = 20573; j = -6; rlat1 =
        // 6.101695 (-6 mod 59 + 0.436615) = 326.05392, that is -33.94608; NL 49;
        // m = floor(0.576897 x 48 - 0.156960 x 49 + 0.5) = 20; rlon1 = 7.5 (20 +
        // 0.156960) = 151.17720.
        {"south east, odd newer", 44868, 75615, 57228, 20573, true, -33.94608, 151.17720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double lat = 0, lon = 0;
        ASSERT_TRUE(modes_cpr_global(c.even_lat, c.even_lon, c.odd_lat, c.odd_lon, c.odd_newer,
                                     false, 0, 0, &lat, &lon));
        expect_near_position(lat, lon, c.lat, c.lon);
    }
}

TEST(ModesCpr, halves_either_side_of_a_zone_count_change_are_refused) {
    // Even from 10.4703 (NL 59) and odd from 10.4707 (NL 58), 20 degrees east: j = 1,
    // rlat0 = 10.47029, rlat1 = 10.47072, on either side of 10.47047.
    double lat = 0, lon = 0;
    EXPECT_FALSE(modes_cpr_global(97655, 36409, 93852, 21845, true, false, 0, 0, &lat, &lon));
}

TEST(ModesCpr, a_pair_giving_a_latitude_beyond_the_poles_is_refused) {
    // YZ0 = 117964 (0.9), YZ1 = 61341 (0.468): j = floor(53.1 - 28.08 + 0.5) = 25,
    // rlat0 = 6 x 25.9 = 155.4 degrees.
    double lat = 0, lon = 0;
    EXPECT_FALSE(modes_cpr_global(117964, 0, 61341, 0, false, false, 0, 0, &lat, &lon));
}

TEST(ModesCpr, global_surface_positions_pick_the_candidate_nearest_the_reference) {
    struct SurfaceCase {
        const char* what;
        uint32_t even_lat, even_lon, odd_lat, odd_lon;
        bool odd_newer;
        double ref_lat, ref_lon;  // input
        double lat, lon;          // expected
    };
    const SurfaceCase cases[] = {
        // Peachtree-DeKalb (33.8749 -84.3046, encoded by the formulas over 90 degrees):
        // YZ0 = 76450 (0.583267), YZ1 = 27116 (0.206879), XZ1 = 4921 (0.037544);
        // j = floor(34.413 - 12.413 + 0.5) = 22; rlat1 = 1.525424 (22 + 0.206879) =
        // 33.87490 (the southern candidate -56.12510 is farther from 33.64); NL 49,
        // m = floor(0.100830 x 48 - 0.037544 x 49 + 0.5) = 3; rlon1 = 90/48 x 3.037544
        // = 5.69540; candidates 5.695, 95.695, -174.305, -84.305: nearest -84.43.
        {"Atlanta", 76450, 13216, 27116, 4921, true, 33.64, -84.43, 33.87490, -84.30460},
        // Sydney (-33.9461 151.1772): YZ0 = 48401, XZ0 = 40316 (0.307587); j = -23;
        // rlat0 = 1.5 (-23 mod 60 + 0.369270) = 56.05391, southern candidate -33.94609
        // nearer -33.9; NL(-33.946) = 49; m = floor(0.307587 x 48 - 0.627838 x 49 +
        // 0.5) = -16; rlon0 = 90/49 (33 + 0.307587) = 61.17720, plus 90: 151.17720.
        {"Sydney", 48401, 40316, 97838, 82292, false, -33.9, 151.2, -33.94609, 151.17720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double lat = 0, lon = 0;
        ASSERT_TRUE(modes_cpr_global(c.even_lat, c.even_lon, c.odd_lat, c.odd_lon, c.odd_newer,
                                     true, c.ref_lat, c.ref_lon, &lat, &lon));
        expect_near_position(lat, lon, c.lat, c.lon);
    }
}

TEST(ModesCpr, local_decoding_against_a_reference) {
    const struct {
        const char* what;
        uint32_t cpr_lat, cpr_lon;
        bool odd, surface;
        double ref_lat, ref_lon;  // input
        double lat, lon;          // expected
    } cases[] = {
        // Published with the format: 40621D even half against 52.258 3.918: dlat 6,
        // j = floor(52.258/6) + floor(0.5 + 0.709667 - 0.709534) = 8 + 0;
        // lat = 6 x 8.709534 = 52.25720; NL 36, dlon 10, m = 0 + floor(0.5 + 0.3918
        // - 0.391937) = 0; lon = 3.91937.
        {"40621D even", 93000, 51372, false, false, 52.258, 3.918, 52.25720, 3.91937},
        // 48520A odd half (traffic-toulouse ...58C3849CC6498C275578: YZ 20067, XZ
        // 18828) against 43.5 1.5: j = 7 + floor(0.5 + 0.129167 - 0.153099) = 7;
        // lat = 6.101695 x 7.153099 = 43.64603; NL 43, dlon 360/42; m = 0 +
        // floor(0.5 + 0.175 - 0.143646) = 0; lon = 8.571429 x 0.143646 = 1.23125.
        {"48520A odd", 20067, 18828, true, false, 43.5, 1.5, 43.64603, 1.23125},
        // A426E0 taxiing (rs1090 8CA426E0381964D3DE133A0F86AC: YZ 27119, XZ 4922, odd)
        // against 33.64 -84.43: dlat 90/59; j = 22 + floor(0.5 + 0.052894 - 0.206902) = 22;
        // lat = 1.525424 x 22.206902 = 33.87493; NL 49, dlon 90/48 = 1.875;
        // m = -46 + floor(0.5 + 0.970667 - 0.037552) = -45; lon = 1.875 (-45 + 0.037552)
        // = -84.30459 (Peachtree-DeKalb).
        {"A426E0 surface", 27119, 4922, true, true, 33.64, -84.43, 33.87493, -84.30459},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double lat = 0, lon = 0;
        ASSERT_TRUE(modes_cpr_local(c.cpr_lat, c.cpr_lon, c.odd, c.surface, c.ref_lat, c.ref_lon,
                                    &lat, &lon));
        expect_near_position(lat, lon, c.lat, c.lon);
    }
}

TEST(ModesCpr, a_reference_given_outside_minus_180_to_180_gives_the_same_longitude) {
    // 40621D's even half against 3.918 E written as 3.918 + 360 k.
    for (double turns : {-3.0, 1.0, 1000.0, 1e6}) {
        double lat = 0, lon = 0;
        ASSERT_TRUE(
            modes_cpr_local(93000, 51372, false, false, 52.258, 3.918 + 360 * turns, &lat, &lon));
        expect_near_position(lat, lon, 52.25720, 3.91937);
    }
}

TEST(ModesCpr, distances_on_a_sphere_of_6371_km) {
    // One degree of a great circle: 6371000 x pi / 180 / 1852 = 60.0405 NM.
    EXPECT_NEAR(modes_distance_nm(0, 0, 1, 0), 60.0405, 1e-3);
    EXPECT_NEAR(modes_distance_nm(0, 179.5, 0, -179.5), 60.0405, 1e-3);
    EXPECT_NEAR(modes_distance_nm(45, 10, 45, 10), 0.0, 1e-9);
    EXPECT_NEAR(modes_distance_nm(0, 0, 0, 180), 10807.28, 0.01);  // half the circle
}

}  // namespace
