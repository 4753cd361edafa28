// The sky's command-line options, one meaning and one range each for every program that
// has a sky:
//   --receiver LAT,LON  the receiver's position, signed degrees (-90 to 90, -180 to 180)
//   --max-range NM      positions farther from the receiver are discarded, 0 to 100000
//                       nautical miles (default 300; 0: no limit)
//   --ttl SECONDS       an aircraft not heard for this long is forgotten, above 0
//                       (default 60)
//   --fix               repair DF 17/18 frames with one flipped bit
//   --aircraft-db FILE  an aircraft database (registry/aircraft_db.h), read at start by
//                       sky_options_open_aircraft_db
// A program's getopt_long loop takes them beside its own:
//   std::vector<option> table = sky_options_with(MY_OPTIONS);  // MY_OPTIONS ends {0}
//   ... c = getopt_long(argc, argv, short_opts, table.data(), nullptr) ...
//   char err[160];
//   switch (sky_option_take(c, optarg, &config.sky, err, sizeof err)) {
//       case SkyOptionResult::taken: continue;
//       case SkyOptionResult::bad: report err ("--ttl: expected ..."), exit 2
//       case SkyOptionResult::not_sky: the program's own option
//   }
// The sky's option values (SKY_OPT_*) are above 255, clear of short options' letters;
// a program's own values must stay below SKY_OPT_FIRST.
#pragma once
#include <getopt.h>

#include <cstddef>
#include <vector>

#include "sky/sky.h"

// The lines of --help that tell --aircraft-db, for a program's usage text (a string
// literal). The other sky options' lines say each program's own defaults.
#define SKY_AIRCRAFT_DB_HELP                                                             \
    "  --aircraft-db FILE     registrations, types and flags by address (tar1090-db's\n" \
    "                         aircraft.csv layout, plain or gzip)\n"

enum SkyOptionValue {
    SKY_OPT_FIRST = 0x5300,
    SKY_OPT_RECEIVER = SKY_OPT_FIRST,
    SKY_OPT_MAX_RANGE,
    SKY_OPT_TTL,
    SKY_OPT_FIX,
    SKY_OPT_AIRCRAFT_DB,
};

// The largest --max-range accepted, in nautical miles.
constexpr double SKY_MAX_RANGE_LIMIT_NM = 100000;

// own (ended by an entry whose name is null) followed by the sky's entries, then the
// null entry.
std::vector<option> sky_options_with(const option* own);

enum class SkyOptionResult { not_sky, taken, bad };
// Applies option c (a getopt_long answer) with its value arg to *sky when it is one of
// the sky's. bad: *sky is unchanged and err holds one line without the program's name,
// such as "--max-range: expected nautical miles from 0 to 100000, got 'far'".
SkyOptionResult sky_option_take(int c, const char* arg, SkyConfig* sky, char* err, size_t cap);

// Loads the --aircraft-db file, when one was given, into sky->aircraft_db and says on
// standard error, in one line after "program: ", how many aircraft it holds and how many
// rows were skipped; false (the line says why) when it cannot be read. Nothing to do is
// true.
bool sky_options_open_aircraft_db(SkyConfig* sky, const char* program);
// Frees what sky_options_open_aircraft_db loaded (after the last sky and snapshot).
void sky_options_close_aircraft_db(SkyConfig* sky);
