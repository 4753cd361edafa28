/*
 * Turns the command line into StationOptions in two passes: getopt_long works through the options,
 * then the words left over become inputs. Each option code is offered to the sky's parser, then to
 * the feeds', and only one that neither takes reaches the station's own switch. The first error
 * ends the parse after one message, and what was stored before it stays in the options.
 */
#include "station/options.h"

#include <getopt.h>

#include <cstdio>
#include <vector>

#include "cli/option_errors.h"
#include "feeds/feeds_options.h"
#include "sky/sky_options.h"

#ifndef MODES_VERSION
// Has to be a string literal, since --version joins it to its neighbours at compile time.
#define MODES_VERSION "0"
#endif

namespace {

// Codes getopt_long returns for the station's own options. The sky and the feeds see every code
// first, so these must differ from theirs, and from ':' and '?'.
enum Option { OPT_INPUT = 1, OPT_HELP, OPT_VERSION };

// The station's own options; the feeds' (served and pushed) and the sky's are added by
// feeds_options_with and sky_options_with.
const option OWN_OPTIONS[] = {
    {"input", required_argument, nullptr, OPT_INPUT},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Kept apart from the tail because INPUT_HELP is printed between the two.
const char USAGE_HEAD[] =
    "Usage: modes-station [OPTION]... INPUT...\n"
    "A Mode S and ADS-B receiver station: the sky of every aircraft heard, fed straight\n"
    "from one or more receivers, served in the standard feeds and on a map page, until\n"
    "SIGTERM or SIGINT (or the end of every input when all are files or standard input).\n"
    "Every input goes into one sky; INPUT alone is the same as --input INPUT.\n"
    "\n";

const char USAGE_TAIL[] =
    "\n"
    "Options (each also as --option=VALUE):\n"
    "  --input INPUT          one more input (the same as INPUT alone)\n"
    "  --ttl SECONDS          the sky forgets an aircraft not heard for this long\n"
    "                         (default 60)\n"
    "  --receiver LAT,LON     the receiver's position, in signed degrees: positions\n"
    "                         from one CPR half, surface positions, range checks\n"
    "  --max-range NM         positions farther from the receiver are discarded\n"
    "                         (default 300; 0: no limit)\n"
    "  --fix                  repair DF 17/18 frames with one flipped bit\n" SKY_AIRCRAFT_DB_HELP
    "  --help                 show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n" FEEDS_OPTIONS_HELP
    "\n"
    "Pushed to an aggregation network (each repeatable, reconnecting after a drop):\n"
    "  --beast-push HOST:PORT\n"
    "                         connect to HOST:PORT and push Beast records to it\n"
    "  --raw-push HOST:PORT   the same with raw text frames\n"
    "  --sbs-push HOST:PORT   the same with SBS lines\n"
    "\n"
    "Examples:\n"
    "  modes-station beast,/dev/ttyUSB0 --beast-out 30005 --http 8080\n"
    "  modes-station beast,tcp:127.0.0.1:30005 --sbs-out 30003 --json /run/modes-station\n"
    "  modes-station raw,listen:0.0.0.0:30001 beast,listen:0.0.0.0:30004 --beast-out 30005\n"
    "  modes-station beast,tcp:127.0.0.1:30005 --beast-push feed.example.net:30004\n"
    "\n"
    "SIGHUP makes every input connect or open again. At the end one line on standard\n"
    "error counts the frames of each input, decoded, refused and lost, the aircraft and\n"
    "what each feed dropped. Exit status: 0, 2 for a usage error or a port not bound.\n";

// The parser returns this result as its own, and main ends the run only on 1 or 2, so it must be
// 2.
int usage_error(const char* fmt, const char* a, const char* b = "") {
    return cli_usage_error("modes-station", fmt, a, b);
}

// Appends one parsed input and returns 0; a text that does not parse is reported and leaves the
// list as it was.
int add_input(const char* text, StationOptions* o) {
    InputSource source;
    std::string err;
    if (!input_source_parse(text, &source, &err))
        return usage_error("input '%s': %s", text, err.c_str());
    o->inputs.push_back(source);
    return 0;
}

}  // namespace

int station_options_parse(int argc, char** argv, StationOptions* o) {
    optind = 0;  // glibc: start afresh, so the parser can be run more than once
    // Silences getopt's own messages, so that an error is reported once, in the program's wording.
    opterr = 0;
    o->feeds.program = "modes-station";
    // The inner table is a temporary that dies with this statement; the vector returned by the
    // outer call holds its own entries, so its data stays valid for the whole loop.
    const std::vector<option> table =
        sky_options_with(feeds_options_with(OWN_OPTIONS, FeedsOptionSet::served_and_pushed).data());
    for (;;) {
        // There are no short options. The leading colon makes a missing value come back as ':'
        // instead of '?', which gives it a message of its own.
        int c = getopt_long(argc, argv, ":", table.data(), nullptr);
        if (c == -1) break;
        const char* arg = optarg;
        char err[160];
        SkyOptionResult sky = sky_option_take(c, arg, &o->sky, err, sizeof err);
        if (sky == SkyOptionResult::bad) return usage_error("%s", err);
        if (sky == SkyOptionResult::taken) continue;
        FeedsOptionResult feed = feeds_option_take(c, arg, &o->feeds, err, sizeof err);
        if (feed == FeedsOptionResult::bad) return usage_error("%s", err);
        if (feed == FeedsOptionResult::taken) continue;
        switch (c) {
            case OPT_INPUT:
                if (add_input(arg, o) != 0) return 2;
                break;
            // Returns at once: an error earlier on the line has already won, and whatever follows
            // is not looked at.
            case OPT_HELP:
                std::fputs(USAGE_HEAD, stdout);
                std::fputs(INPUT_HELP, stdout);
                std::fputs(USAGE_TAIL, stdout);
                return 1;
            case OPT_VERSION:
                std::fputs("modes-station " MODES_VERSION "\n", stdout);
                return 1;
            case ':':
                cli_missing_value(argv[optind - 1], err, sizeof err);
                return usage_error("%s", err);
            default:
                // optopt tells the refusals apart: 0 for an unknown long option, the character for
                // an unknown short one, the option's code when a flag was given a value.
                cli_refused_option(argv[optind - 1], optopt, table.data(), err, sizeof err);
                return usage_error("%s", err);
        }
    }
    // glibc moves plain words behind the options, so they start at optind. For "B --input A" the
    // loop above stores A, and this one then adds B.
    for (int i = optind; i < argc; ++i)
        if (add_input(argv[i], o) != 0) return 2;
    // Checked after both passes, since either can supply the input.
    if (o->inputs.empty()) return usage_error("no input given%s", "");
    return 0;
}
