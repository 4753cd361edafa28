#include "station/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "sky/sky_options.h"

#ifndef MODES_VERSION
#define MODES_VERSION "0"
#endif

namespace {

enum Option {
    OPT_INPUT = 1,
    OPT_RAW_OUT,
    OPT_SBS_OUT,
    OPT_BEAST_OUT,
    OPT_HTTP,
    OPT_JSON,
    OPT_MAP_TILES,
    OPT_RAW_PUSH,
    OPT_SBS_PUSH,
    OPT_BEAST_PUSH,
    OPT_HELP,
    OPT_VERSION
};

// The station's own options; the sky's are added by sky_options_with.
const option OWN_OPTIONS[] = {
    {"input", required_argument, nullptr, OPT_INPUT},
    {"raw-out", required_argument, nullptr, OPT_RAW_OUT},
    {"sbs-out", required_argument, nullptr, OPT_SBS_OUT},
    {"beast-out", required_argument, nullptr, OPT_BEAST_OUT},
    {"http", required_argument, nullptr, OPT_HTTP},
    {"json", required_argument, nullptr, OPT_JSON},
    {"map-tiles", required_argument, nullptr, OPT_MAP_TILES},
    {"raw-push", required_argument, nullptr, OPT_RAW_PUSH},
    {"sbs-push", required_argument, nullptr, OPT_SBS_PUSH},
    {"beast-push", required_argument, nullptr, OPT_BEAST_PUSH},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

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
    "  --fix                  repair DF 17/18 frames with one flipped bit\n"
    "  --help                 show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "Feeds and the map page (none opens unless asked; each listens on 127.0.0.1 unless\n"
    "HOST is given):\n"
    "  --raw-out [HOST:]PORT  serve every frame the sky accepted as raw text (*HEX;)\n"
    "  --sbs-out [HOST:]PORT  serve BaseStation (SBS) CSV lines\n"
    "  --beast-out [HOST:]PORT\n"
    "                         serve Beast binary frames\n"
    "  --http [HOST:]PORT     serve the map page and /data/aircraft.json\n"
    "  --json DIR             rewrite DIR/aircraft.json and DIR/receiver.json each second\n"
    "  --map-tiles URL        a tile layer under the page's map ({z}/{x}/{y} template)\n"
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

int usage_error(const char* fmt, const char* a, const char* b = "") {
    std::fputs("modes-station: ", stderr);
    std::fprintf(stderr, fmt, a, b);
    std::fputs("\nmodes-station: try 'modes-station --help' for the options\n", stderr);
    return 2;
}

// The option as written, without any "=VALUE".
const char* option_text(const char* arg, char* buf, size_t cap) {
    size_t n = std::strcspn(arg, "=");
    if (n >= cap) n = cap - 1;
    std::memcpy(buf, arg, n);
    buf[n] = '\0';
    return buf;
}

// getopt_long answered '?' for word: unknown, ambiguous, or a value given to a flag.
int bad_option(const char* word, const option* table) {
    char name[64];
    option_text(word, name, sizeof name);
    if (std::strncmp(name, "--", 2) != 0 || name[2] == '\0')
        return usage_error("unknown option '%s'", name);
    const char* given = name + 2;
    int matches = 0;
    const option* match = nullptr;
    for (const option* o = table; o->name != nullptr; ++o) {
        if (std::strncmp(o->name, given, std::strlen(given)) != 0) continue;
        ++matches;
        match = o;
        if (std::strcmp(o->name, given) == 0) {
            matches = 1;
            break;
        }
    }
    if (matches > 1) return usage_error("ambiguous option '%s'", name);
    if (matches == 1 && match->has_arg == no_argument)
        return usage_error("option '--%s' takes no value", match->name);
    return usage_error("unknown option '%s'", name);
}

int add_input(const char* text, StationOptions* o) {
    InputSpec spec;
    std::string err;
    if (!input_spec_parse(text, &spec, &err))
        return usage_error("input '%s': %s", text, err.c_str());
    o->inputs.push_back(spec);
    return 0;
}

}  // namespace

int station_options_parse(int argc, char** argv, StationOptions* o) {
    optind = 0;  // glibc: start afresh, so the parser can be run more than once
    opterr = 0;
    o->feeds.program = "modes-station";
    const std::vector<option> table = sky_options_with(OWN_OPTIONS);
    for (;;) {
        int c = getopt_long(argc, argv, ":", table.data(), nullptr);
        if (c == -1) break;
        char name[64];
        const char* arg = optarg;
        char err[160];
        switch (sky_option_take(c, arg, &o->sky, err, sizeof err)) {
            case SkyOptionResult::taken:
                continue;
            case SkyOptionResult::bad:
                return usage_error("%s", err);
            case SkyOptionResult::not_sky:
                break;
        }
        switch (c) {
            case OPT_INPUT:
                if (add_input(arg, o) != 0) return 2;
                break;
            case OPT_RAW_OUT:
            case OPT_SBS_OUT:
            case OPT_BEAST_OUT:
            case OPT_HTTP: {
                FeedAddress* at = c == OPT_RAW_OUT     ? &o->feeds.raw
                                  : c == OPT_SBS_OUT   ? &o->feeds.sbs
                                  : c == OPT_BEAST_OUT ? &o->feeds.beast
                                                       : &o->feeds.http;
                if (!feeds_parse_address(arg, at))
                    return usage_error("%s: expected [HOST:]PORT, got '%s'",
                                       option_text(argv[optind - 1], name, sizeof name), arg);
                break;
            }
            case OPT_RAW_PUSH:
            case OPT_SBS_PUSH:
            case OPT_BEAST_PUSH: {
                FeedFormat format = c == OPT_RAW_PUSH   ? FeedFormat::raw
                                    : c == OPT_SBS_PUSH ? FeedFormat::sbs
                                                        : FeedFormat::beast;
                FeedPushTarget target;
                if (!feeds_parse_push(arg, format, &target))
                    return usage_error("%s: expected HOST:PORT, got '%s'",
                                       option_text(argv[optind - 1], name, sizeof name), arg);
                o->feeds.push.push_back(target);
                break;
            }
            case OPT_JSON:
                if (arg[0] == '\0') return usage_error("%s: empty folder name", "--json");
                o->feeds.json_dir = arg;
                break;
            case OPT_MAP_TILES:
                o->feeds.map_tiles = arg;
                break;
            case OPT_HELP:
                std::fputs(USAGE_HEAD, stdout);
                std::fputs(INPUT_HELP, stdout);
                std::fputs(USAGE_TAIL, stdout);
                return 1;
            case OPT_VERSION:
                std::fputs("modes-station " MODES_VERSION "\n", stdout);
                return 1;
            case ':':
                return usage_error("option '%s' needs a value",
                                   option_text(argv[optind - 1], name, sizeof name));
            default:
                if (optopt > ' ' && optopt < 127) {
                    std::snprintf(name, sizeof name, "-%c", optopt);
                    return usage_error("unknown option '%s'", name);
                }
                return bad_option(argv[optind - 1], table.data());
        }
    }
    for (int i = optind; i < argc; ++i)
        if (add_input(argv[i], o) != 0) return 2;
    if (o->inputs.empty()) return usage_error("no input given%s", "");
    return 0;
}
