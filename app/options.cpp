// The command line: long options in getopt style (--com1 E and --com1=E alike). Usage
// errors are one "modes-console: ..." line and a hint on standard error; --help and
// --version write to standard output. Endpoint values are judged when the ports open,
// where a bad one stops the program the same way.
#include "app/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/option_errors.h"
#include "feeds/feeds_options.h"
#include "sky/sky_options.h"

namespace {

// getopt_long hands these values back as c. They start at 1 and reach 10, which keeps them clear
// of its own answers: -1 at the end, ':' (58) for a missing value and '?' (63) for a refused
// option. The sky's and the feeds' takers see each value before the switch does, so a number one
// of them claims would never arrive there.
enum Option {
    OPT_COM1 = 1,
    OPT_COM2,
    OPT_UART1,
    OPT_UART2,
    OPT_CENTER,
    OPT_SEED,
    OPT_VIEW,
    OPT_HELP,
    OPT_VERSION,
    OPT_LIVE
};

// The console's own options; the feeds' and the sky's are added by feeds_options_with and
// sky_options_with.
const option OWN_OPTIONS[] = {
    {"com1", required_argument, nullptr, OPT_COM1},
    {"com2", required_argument, nullptr, OPT_COM2},
    {"uart1", required_argument, nullptr, OPT_UART1},
    {"uart2", required_argument, nullptr, OPT_UART2},
    {"demo-center", required_argument, nullptr, OPT_CENTER},
    {"demo-seed", required_argument, nullptr, OPT_SEED},
    {"view", required_argument, nullptr, OPT_VIEW},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"live", no_argument, nullptr, OPT_LIVE},
    {nullptr, 0, nullptr, 0},
};

// One literal joined at compile time, so SKY_AIRCRAFT_DB_HELP and FEEDS_OPTIONS_HELP have to be
// string literal macros. The defaults and ranges quoted here are plain text: nothing ties them to
// the parsers below, and a change there must be repeated here by hand.
const char USAGE[] =
    "Usage: modes-console [OPTION]...\n"
    "Mode S and ADS-B operator's console. Its two serial ports are those of an emulated\n"
    "PC: COM1 takes the receiver (115200 baud), COM2 the display (9600 baud, XON/XOFF).\n"
    "\n"
    "Options (each also as --option=VALUE):\n"
    "  --com1 ENDPOINT        what is on COM1 (default: demo)\n"
    "  --com2 ENDPOINT        what is on COM2 (default: none)\n"
    "  --uart1 TYPE           COM1's chip: 8250, 16450, 16550 or 16550a (default 16550a)\n"
    "  --uart2 TYPE           COM2's chip, the same choices (default 16550a)\n"
    "  --demo-center LAT,LON  centre of the built-in receiver's traffic, in signed\n"
    "                         degrees (default 48.60,2.35)\n"
    "  --demo-seed N          seed of the built-in receiver's traffic, 0 to 4294967295\n"
    "                         (default 1)\n"
    "  --ttl SECONDS          the sky forgets an aircraft not heard for this long\n"
    "                         (default 60)\n"
    "  --receiver LAT,LON     the receiver's position, in signed degrees: positions\n"
    "                         from one CPR half, surface positions, range checks\n"
    "                         (default with --com1 demo: the demo's centre)\n"
    "  --max-range NM         positions farther from the receiver are discarded\n"
    "                         (0 to 100000; default 300, 0: no limit)\n"
    "  --fix                  repair DF 17/18 frames with one flipped bit for the "
    "sky\n" SKY_AIRCRAFT_DB_HELP
    "  --view table|scroll    live mode: a table of the sky refreshed every second,\n"
    "                         or the report of every frame (default scroll)\n"
    "  --live                 live mode at once, until SIGTERM or SIGINT; standard input\n"
    "                         is not read, SIGHUP reopens File.log\n"
    "  --help                 show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n" FEEDS_OPTIONS_HELP
    "\n"
    "Endpoints:\n"
    "  /dev/ttyUSB0           a serial device (any path with a '/'), opened raw; its\n"
    "                         speed, data bits, parity and stop bits follow the program,\n"
    "                         DTR and RTS follow the UART, CTS, DSR, RI and DCD are read\n"
    "  pty                    a new pseudo-terminal for another program to open; its\n"
    "                         path is shown on standard error (\"COM2 pty /dev/pts/4\")\n"
    "  tcp:HOST:PORT          a TCP client, such as a receiver's raw frame feed;\n"
    "                         reconnects after a drop\n"
    "  listen:[HOST:]PORT     a TCP server on 127.0.0.1 unless HOST is given, one client\n"
    "                         at a time\n"
    "  file:PATH              the file's bytes are played in each time the port opens;\n"
    "                         what the port sends is appended to it (COM1's file must\n"
    "                         exist, COM2's is created)\n"
    "  none                   nothing attached\n"
    "  demo                   the built-in receiver: simulated traffic, not real aircraft\n"
    "\n"
    "Examples:\n"
    "  modes-console --com1 pty --com2 pty\n"
    "  modes-console --com1 /dev/ttyUSB0 --uart1 16450 --com2 listen:5000\n"
    "  modes-console --com1 tcp:127.0.0.1:30002 --com2 file:sentences.txt\n"
    "  modes-console --demo-center=-33.9,151.2 --demo-seed 7\n"
    "\n"
    "Messages about the ports (paths, connections, errors) go to standard error.\n";

// A format takes one or two %s; b is empty for those with one, and printf ignores a spare
// argument. The result goes through options_parse to main, which stops only on 1 or 2.
int usage_error(const char* fmt, const char* a, const char* b = "") {
    return cli_usage_error("modes-console", fmt, a, b);
}

// Matches the whole name exactly, with 16550a alone accepted in either case. On false *chip keeps
// its earlier value.
bool parse_uart(const char* text, UartChip* chip) {
    struct {
        const char* name;
        UartChip chip;
    } const names[] = {{"8250", UART_8250},
                       {"16450", UART_16450},
                       {"16550", UART_16550},
                       {"16550a", UART_16550A},
                       {"16550A", UART_16550A}};
    for (const auto& n : names) {
        if (strcmp(text, n.name) == 0) {
            *chip = n.chip;
            return true;
        }
    }
    return false;
}

// A whole decimal number, nothing after it.
bool parse_degrees(const char* begin, const char* end, double lo, double hi, double* value) {
    // strtod turns empty text into 0 with stop at the terminator, which the tests below would
    // accept; without this line "48.6," would mean longitude 0.
    if (begin == end) return false;
    char buf[64];
    size_t n = end - begin;
    // Leaves room for the terminator: 63 characters is the longest number taken.
    if (n >= sizeof buf) return false;
    // The text from begin to end need not be terminated, as a latitude runs on into its comma. The
    // copy ends where the number should, so *stop can show whether all of it was used.
    memcpy(buf, begin, n);
    buf[n] = '\0';
    char* stop = nullptr;
    // strtod sets errno on a range error but never clears it, so a value left from an earlier call
    // would refuse a good number.
    errno = 0;
    double v = strtod(buf, &stop);
    // isfinite is needed for "nan", which compares false with both limits and would pass the range
    // test.
    if (errno != 0 || *stop != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// Splits at the first comma: "48.60,2.35" gives 48.60 and 2.35, while a second comma stays in the
// longitude and makes it fail. The latitude is stored before the longitude is judged, so
// "48.6,200" returns false with *lat already changed; the caller must then give up the options.
bool parse_center(const char* text, double* lat, double* lon) {
    const char* comma = strchr(text, ',');
    if (comma == nullptr) return false;
    return parse_degrees(text, comma, -90, 90, lat) &&
           parse_degrees(comma + 1, comma + strlen(comma), -180, 180, lon);
}

bool parse_seed(const char* text, uint32_t* seed) {
    // This also turns away empty text, a leading space and a '+'.
    if (text[0] < '0' || text[0] > '9') return false;  // strtoul would take "-1"
    char* stop = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &stop, 10);
    // The number is read in a wider type so that 4294967296 is seen as too large instead of
    // wrapping to 0; one too big even for that type sets errno.
    if (errno != 0 || *stop != '\0' || v > UINT32_MAX) return false;
    *seed = uint32_t(v);
    return true;
}

}  // namespace

// Returns 0 to go on, 1 when help or the version was printed and 2 on an error, the values main
// tests. The options are complete only on 0, since parsing stops at the first error.
int options_parse(int argc, char** argv, ConsoleOptions* options) {
    *options = ConsoleOptions{};
    MachineConfig* config = &options->machine;
    optind = 0;  // glibc: start afresh, so the parser can be run more than once
    // getopt prints nothing itself; the messages are made below, in the console's own form.
    opterr = 0;
    // The vector from feeds_options_with lasts only until the end of this statement, whereas table
    // must outlive the loop, which passes it to getopt_long and cli_refused_option.
    const std::vector<option> table =
        sky_options_with(feeds_options_with(OWN_OPTIONS, FeedsOptionSet::served).data());
    for (;;) {
        // '+' stops at the first argument that is not an option, leaving optind on it for the
        // check after the loop. ':' has a missing value reported as ':' instead of '?'.
        int c = getopt_long(argc, argv, "+:", table.data(), nullptr);
        if (c == -1) break;
        const char* arg = optarg;
        char err[160];
        SkyOptionResult sky = sky_option_take(c, arg, &options->sky, err, sizeof err);
        // The text goes in as an argument, not as the format, so a '%' typed by the user is
        // printed as it is.
        if (sky == SkyOptionResult::bad) return usage_error("%s", err);
        if (sky == SkyOptionResult::taken) continue;
        FeedsOptionResult feed = feeds_option_take(c, arg, &options->feeds, err, sizeof err);
        if (feed == FeedsOptionResult::bad) return usage_error("%s", err);
        if (feed == FeedsOptionResult::taken) continue;
        switch (c) {
            case OPT_COM1:
                config->endpoint[0] = arg;
                break;
            case OPT_COM2:
                config->endpoint[1] = arg;
                break;
            case OPT_UART1:
            case OPT_UART2:
                if (!parse_uart(arg, &config->uart[c == OPT_UART1 ? 0 : 1])) {
                    return usage_error("%s: unknown chip '%s' (8250, 16450, 16550 or 16550a)",
                                       c == OPT_UART1 ? "--uart1" : "--uart2", arg);
                }
                break;
            case OPT_CENTER:
                if (!parse_center(arg, &config->demo_lat, &config->demo_lon)) {
                    return usage_error(
                        "%s: expected LAT,LON in degrees (-90 to 90, -180 to 180), got '%s'",
                        "--demo-center", arg);
                }
                break;
            case OPT_SEED:
                if (!parse_seed(arg, &config->demo_seed)) {
                    return usage_error("%s: expected a number from 0 to 4294967295, got '%s'",
                                       "--demo-seed", arg);
                }
                break;
            case OPT_VIEW:
                if (strcmp(arg, "table") == 0) {
                    options->view = LiveView::table;
                } else if (strcmp(arg, "scroll") == 0) {
                    options->view = LiveView::scroll;
                } else {
                    return usage_error("%s: expected table or scroll, got '%s'", "--view", arg);
                }
                break;
            case OPT_LIVE:
                options->live = true;
                break;
            // Acts as soon as it is met: "--help --uart1 x" prints the help, "--uart1 x --help" is
            // an error.
            case OPT_HELP:
                fputs(USAGE, stdout);
                return 1;
            case OPT_VERSION:
                fputs("modes-console " MODES_VERSION "\n", stdout);
                return 1;
            case ':':
                cli_missing_value(argv[optind - 1], err, sizeof err);
                return usage_error("%s", err);
            default:
                // For a long option, optopt is 0 when the name is unknown and the option's own
                // value when it was given a value it does not take: "--live=1" leaves OPT_LIVE.
                cli_refused_option(argv[optind - 1], optopt, table.data(), err, sizeof err);
                return usage_error("%s", err);
        }
    }
    if (optind < argc) return usage_error("unexpected argument '%s'", argv[optind]);
    // Checked after the loop, so that only the last --view counts and --help still works into a
    // pipe.
    if (options->view == LiveView::table && !isatty(STDOUT_FILENO)) {
        fputs("modes-console: --view table needs a terminal on standard output\n", stderr);
        return 2;
    }
    return 0;
}
