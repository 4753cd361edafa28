/*
 * Turns the sky's long options into settings in a SkyConfig, then loads the aircraft database they
 * name. sky_options_with builds the table getopt_long needs, and sky_option_take gets each answer,
 * parsing into locals first so that a refused value leaves the config as it was. Opening the
 * database is a separate step for after the option loop, since taking the option only records the
 * path.
 */
#include "sky/sky_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const option SKY_OPTIONS[] = {
    {"receiver", required_argument, nullptr, SKY_OPT_RECEIVER},
    {"max-range", required_argument, nullptr, SKY_OPT_MAX_RANGE},
    {"ttl", required_argument, nullptr, SKY_OPT_TTL},
    {"fix", no_argument, nullptr, SKY_OPT_FIX},
    {"aircraft-db", required_argument, nullptr, SKY_OPT_AIRCRAFT_DB},
};

// A whole decimal number within [lo, hi], nothing after it.
bool parse_number(const char* begin, const char* end, double lo, double hi, double* value) {
    if (begin == end) return false;
    char buf[64];
    size_t n = static_cast<size_t>(end - begin);
    // strtod needs a terminated string, and a latitude ends at a comma, hence the copy; text of 64
    // characters or more is refused, not cut.
    if (n >= sizeof buf) return false;
    std::memcpy(buf, begin, n);
    buf[n] = '\0';
    char* stop = nullptr;
    errno = 0;
    double v = std::strtod(buf, &stop);
    // errno catches values out of double's range, and stop catches trailing text, as in "60s".
    // isfinite is needed for "nan", which would pass both comparisons with lo and hi.
    if (errno != 0 || *stop != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
    *value = v;
    return true;
}

bool parse_position(const char* text, double* lat, double* lon) {
    // Splits at the first comma, so in "1,2,3" the longitude text is "2,3" and fails as trailing
    // text.
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return false;
    return parse_number(text, comma, -90, 90, lat) &&
           parse_number(comma + 1, comma + std::strlen(comma), -180, 180, lon);
}

SkyOptionResult bad(char* err, size_t cap, const char* what, const char* arg) {
    std::snprintf(err, cap, "%s, got '%s'", what, arg);
    return SkyOptionResult::bad;
}

}  // namespace

std::vector<option> sky_options_with(const option* own) {
    std::vector<option> table;
    // The null entry of own is not copied: getopt_long would stop there and miss the sky's
    // entries.
    for (const option* o = own; o->name != nullptr; ++o) table.push_back(*o);
    for (const option& o : SKY_OPTIONS) table.push_back(o);
    table.push_back(option{nullptr, 0, nullptr, 0});
    return table;
}

SkyOptionResult sky_option_take(int c, const char* arg, SkyConfig* sky, char* err, size_t cap) {
    double a = 0, b = 0;
    switch (c) {
        case SKY_OPT_RECEIVER:
            if (!parse_position(arg, &a, &b))
                return bad(err, cap,
                           "--receiver: expected LAT,LON in degrees (-90 to 90, -180 to 180)", arg);
            sky->receiver_lat = a;
            sky->receiver_lon = b;
            sky->have_receiver = true;
            return SkyOptionResult::taken;
        case SKY_OPT_MAX_RANGE:
            if (!parse_number(arg, arg + std::strlen(arg), 0, SKY_MAX_RANGE_LIMIT_NM, &a))
                return bad(err, cap, "--max-range: expected nautical miles from 0 to 100000", arg);
            sky->max_range_nm = a;
            return SkyOptionResult::taken;
        case SKY_OPT_TTL:
            // The range check lets 0 through, so the second test excludes it.
            if (!parse_number(arg, arg + std::strlen(arg), 0, 1e9, &a) || !(a > 0))
                return bad(err, cap, "--ttl: expected a number of seconds above 0", arg);
            sky->ttl_s = a;
            return SkyOptionResult::taken;
        case SKY_OPT_FIX:
            sky->fix = true;
            return SkyOptionResult::taken;
        case SKY_OPT_AIRCRAFT_DB:
            if (*arg == '\0') return bad(err, cap, "--aircraft-db: expected a file", arg);
            // Keeps the pointer, not a copy: arg must stay valid until the database has been
            // opened.
            sky->aircraft_db_path = arg;
            return SkyOptionResult::taken;
        default:
            return SkyOptionResult::not_sky;
    }
}

bool sky_options_open_aircraft_db(SkyConfig* sky, const char* program) {
    // A database already loaded is kept, so a second call neither reloads nor leaks it.
    if (sky->aircraft_db_path == nullptr || sky->aircraft_db != nullptr) return true;
    char err[512];
    RegistryDbLoad load;
    const RegistryDb* db = registry_db_load(sky->aircraft_db_path, &load, err, sizeof err);
    if (db == nullptr) {
        std::fprintf(stderr, "%s: --aircraft-db: %s\n", program, err);
        return false;
    }
    std::fprintf(stderr, "%s: aircraft database %s: %zu aircraft, %zu rows skipped\n", program,
                 sky->aircraft_db_path, load.aircraft, load.skipped);
    sky->aircraft_db = db;
    return true;
}

void sky_options_close_aircraft_db(SkyConfig* sky) {
    registry_db_free(const_cast<RegistryDb*>(sky->aircraft_db));
    // Cleared so that no freed pointer stays behind and a later open loads the file again.
    sky->aircraft_db = nullptr;
}
