// The feeds' command-line options, one meaning each for every program that serves them:
//   --raw-out, --sbs-out, --beast-out, --http [HOST:]PORT  listen for a feed's clients
//   --json DIR        rewrite DIR/aircraft.json and DIR/receiver.json (DIR not empty)
//   --map-tiles URL   a tile layer under the map page
//   --history N       history snapshots kept, one every 30 s (0 to HISTORY_MAX, 0: none)
//   --state DIR       the saved state's folder (feeds/state_file.h)
// and, for a program that also pushes (FeedsOptionSet::served_and_pushed):
//   --raw-push, --sbs-push, --beast-push HOST:PORT  one more far end to push to
// A program's getopt_long loop takes them as it takes the sky's (sky/sky_options.h):
//   std::vector<option> table = feeds_options_with(MY_OPTIONS, FeedsOptionSet::served);
//   char err[160];
//   switch (feeds_option_take(c, optarg, &config.feeds, err, sizeof err)) {
//       case FeedsOptionResult::taken: continue;
//       case FeedsOptionResult::bad: report err ("--http: expected ..."), exit 2
//       case FeedsOptionResult::not_feeds: the program's own option
//   }
// The option values (FEEDS_OPT_*) are above 255 and below the sky's (SKY_OPT_FIRST); a
// program's own values must stay below FEEDS_OPT_FIRST.
#pragma once
#include <getopt.h>

#include <cstddef>
#include <vector>

#include "feeds/feeds.h"

// The lines of --help that tell these options (the served ones), for a program's usage
// text: a string literal, so it joins the program's own.
#define FEEDS_OPTIONS_HELP                                                                     \
    "Feeds and the map page (none opens unless asked; each listens on 127.0.0.1 unless\n"      \
    "HOST is given):\n"                                                                        \
    "  --raw-out [HOST:]PORT  serve every frame the sky accepted as raw text (*HEX;)\n"        \
    "  --sbs-out [HOST:]PORT  serve BaseStation (SBS) CSV lines\n"                             \
    "  --beast-out [HOST:]PORT\n"                                                              \
    "                         serve Beast binary frames\n"                                     \
    "  --http [HOST:]PORT     serve the map page and /data/aircraft.json\n"                    \
    "  --json DIR             rewrite DIR/aircraft.json and DIR/receiver.json each second\n"   \
    "  --map-tiles URL        a tile layer under the page's map ({z}/{x}/{y} template)\n"      \
    "  --history N            history snapshots kept, one every 30 s (default 120, 0: none)\n" \
    "  --state DIR            keep the sky, its history and range outline in DIR across runs\n"

enum FeedsOptionValue {
    FEEDS_OPT_FIRST = 0x4600,
    FEEDS_OPT_RAW_OUT = FEEDS_OPT_FIRST,
    FEEDS_OPT_SBS_OUT,
    FEEDS_OPT_BEAST_OUT,
    FEEDS_OPT_HTTP,
    FEEDS_OPT_JSON,
    FEEDS_OPT_MAP_TILES,
    FEEDS_OPT_RAW_PUSH,
    FEEDS_OPT_SBS_PUSH,
    FEEDS_OPT_BEAST_PUSH,
    FEEDS_OPT_HISTORY,
    FEEDS_OPT_STATE,
};

// Which of the feeds' options a program offers.
enum class FeedsOptionSet { served, served_and_pushed };

// own (ended by an entry whose name is null) followed by the feeds' entries of set, then
// the null entry.
std::vector<option> feeds_options_with(const option* own, FeedsOptionSet set);

enum class FeedsOptionResult { not_feeds, taken, bad };
// Applies option c (a getopt_long answer) with its value arg to *feeds when it is one of
// the feeds'. bad: *feeds is unchanged and err holds one line without the program's
// name, such as "--raw-out: expected [HOST:]PORT, got 'x'".
FeedsOptionResult feeds_option_take(int c, const char* arg, FeedsConfig* feeds, char* err,
                                    size_t cap);
