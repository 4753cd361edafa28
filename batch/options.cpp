/*
 * Turns the command line into a BatchOptions, or into a message and a result that ends the
 * program. One loop over getopt_long offers each option to the sky's parser first and handles the
 * decoder's own in a switch, with helpers that check the job count and load the address file.
 * Checks that involve several arguments wait until the loop is over, when the output kind is
 * settled and the inputs are collected. Paths are kept as pointers into argv, so argv must outlive
 * the options.
 */
#include "batch/options.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/option_errors.h"
#include "sky/sky_options.h"

#ifndef MODES_VERSION
// Must be a string literal, quotes included, since --version joins it to the text around it at
// compile time.
#define MODES_VERSION "0"
#endif

namespace {

// Codes for options with a long form only. Running from 1 to 7, they stay clear of 'o' and 'j' and
// of the ':' and '?' that getopt_long returns for errors.
enum Option {
    OPT_MESSAGES = 1,
    OPT_AIRCRAFT,
    OPT_STATS,
    OPT_FORMAT,
    OPT_TRUST,
    OPT_HELP,
    OPT_VERSION
};

// The decoder's own options; the sky's are added by sky_options_with.
const option OWN_OPTIONS[] = {
    {"messages", no_argument, nullptr, OPT_MESSAGES},
    {"aircraft", no_argument, nullptr, OPT_AIRCRAFT},
    {"stats", no_argument, nullptr, OPT_STATS},
    {"format", required_argument, nullptr, OPT_FORMAT},
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"trust-addresses", required_argument, nullptr, OPT_TRUST},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// The defaults and ranges quoted here are plain text, so a change to a limit such as the 1024 in
// parse_jobs does not reach them. SKY_AIRCRAFT_DB_HELP is pasted in as a literal.
const char USAGE[] =
    "Usage: modes-decode [OPTION]... [FILE]...\n"
    "Decodes Mode S and ADS-B frame files (*HEX; lines, @ and recorder timestamps;\n"
    "plain, gzip or zstd) into one record per frame or per aircraft, as CSV or JSON\n"
    "lines. FILE '-' (or no FILE) is standard input. Each file has a sky of its own.\n"
    "\n"
    "Options (each also as --option=VALUE):\n"
    "  --messages             one record per frame the sky accepts (the default)\n"
    "  --aircraft             one record per aircraft shown at the end of each file\n"
    "  --stats                frames, parity, positions, per DF and type code, on\n"
    "                         standard error\n"
    "  --format csv|jsonl     CSV with a header line (default) or JSON lines\n"
    "  -o, --output FILE      write there instead of standard output\n"
    "  --receiver LAT,LON     the receiver's position, in signed degrees\n"
    "  --max-range NM         positions farther from the receiver are discarded\n"
    "                         (0 to 100000; default 300, 0: no limit)\n"
    "  --fix                  repair DF 17/18 frames with one flipped bit\n" SKY_AIRCRAFT_DB_HELP
    "  --ttl SECONDS          an aircraft not heard for this long is forgotten\n"
    "                         (default 60)\n"
    "  -j, --jobs N           decode N files at a time (0: one per processor)\n"
    "  --trust-addresses FILE|all\n"
    "                         take DF 0/4/5/16/20/21 replies of the addresses in FILE\n"
    "                         (hex, one a line, # comments) or of any address, with\n"
    "                         no clean frame heard: for recordings of such replies\n"
    "                         alone; 'all' is unsafe on live data (noise makes aircraft)\n"
    "  --help                 show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "Examples:\n"
    "  modes-decode day.txt.gz > day.csv\n"
    "  modes-decode --format jsonl --receiver 43.6,1.4 -o day.jsonl day.txt.zst\n"
    "  modes-decode --aircraft --stats --jobs 8 archive/*.gz > aircraft.csv\n"
    "  zcat day.txt.gz | modes-decode - | grep ',17,'\n"
    "\n"
    "Exit status: 0, 1 when an input could not be read whole, 2 for a usage error.\n";

// Hands back the result of cli_usage_error, which the parser returns unchanged. b may be left out
// when fmt has a single %s.
int usage_error(const char* fmt, const char* a, const char* b = "") {
    return cli_usage_error("modes-decode", fmt, a, b);
}

// Leaves *jobs alone on failure. "8" gives 8 and "0" the number of processors online, or 1 if that
// is unknown; "8x" and "1025" are refused.
bool parse_jobs(const char* text, int* jobs) {
    // strtol would skip leading blanks and accept a sign; asking for a digit first refuses those
    // and the empty string.
    if (text[0] < '0' || text[0] > '9') return false;
    char* stop = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long v = std::strtol(text, &stop, 10);
    if (errno != 0 || *stop != '\0' || v > 1024) return false;
    if (v == 0) {
        long cores = sysconf(_SC_NPROCESSORS_ONLN);
        v = cores > 0 ? cores : 1;
    }
    *jobs = static_cast<int>(v);
    return true;
}

// One hex address a line; blank lines and what follows '#' are skipped. On failure err
// names the file and the line.
bool read_trusted(const char* path, std::vector<uint32_t>* out, char* err, size_t cap) {
    std::FILE* in = std::fopen(path, "r");
    if (in == nullptr) {
        std::snprintf(err, cap, "--trust-addresses: %s: %s", path, std::strerror(errno));
        return false;
    }
    char line[256];
    unsigned number = 0;
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, in) != nullptr) {
        ++number;
        // The comment is cut before the blanks are trimmed, so "abc123 # note" becomes "abc123 "
        // and then "abc123".
        char* hash = std::strchr(line, '#');
        if (hash != nullptr) *hash = '\0';
        char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        char* end = p + std::strlen(p);
        // Dropping '\r' as well lets files with CRLF line ends through.
        while (end > p && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t'))
            *--end = '\0';
        if (*p == '\0') continue;
        char* stop = nullptr;
        unsigned long v = std::strtoul(p, &stop, 16);
        // strtoul takes signs, so they are refused by hand. Six characters at most keep the value
        // within 24 bits: "abc123" passes, "1abc123" does not. Zero is refused too. The first bad
        // line ends the loop.
        ok = *stop == '\0' && end - p <= 6 && p[0] != '-' && p[0] != '+' && v != 0;
        if (ok)
            out->push_back(static_cast<uint32_t>(v));
        else
            std::snprintf(err, cap, "--trust-addresses: %s line %u: expected a 24-bit hex address",
                          path, number);
    }
    std::fclose(in);
    // Ascending order; duplicates stay in the list.
    std::sort(out->begin(), out->end());
    return ok;
}

}  // namespace

// Returns 0 to go on, 1 when help or version text was printed, otherwise the result of
// usage_error. Fields are set as options are met, so after a failure *o may be partly filled.
int batch_options_parse(int argc, char** argv, BatchOptions* o) {
    optind = 0;  // glibc: start afresh, so the parser can be run more than once
    // Silences getopt's own messages; the ':' and default cases below word them instead.
    opterr = 0;
    bool messages = false, aircraft = false;
    const std::vector<option> table = sky_options_with(OWN_OPTIONS);
    for (;;) {
        // The leading ':' makes a missing value come back as ':' rather than '?', which gives the
        // two errors separate cases.
        int c = getopt_long(argc, argv, ":o:j:", table.data(), nullptr);
        if (c == -1) break;
        const char* arg = optarg;
        char err[160];
        // A code the sky takes never reaches the switch, so the decoder's own codes must not clash
        // with the sky's.
        SkyOptionResult sky = sky_option_take(c, arg, &o->sky, err, sizeof err);
        if (sky == SkyOptionResult::bad) return usage_error("%s", err);
        if (sky == SkyOptionResult::taken) continue;
        switch (c) {
            case OPT_MESSAGES:
                messages = true;
                break;
            case OPT_AIRCRAFT:
                aircraft = true;
                break;
            case OPT_STATS:
                o->stats = true;
                break;
            case OPT_FORMAT:
                if (std::strcmp(arg, "csv") == 0)
                    o->format = BatchFormat::csv;
                else if (std::strcmp(arg, "jsonl") == 0)
                    o->format = BatchFormat::jsonl;
                else
                    return usage_error("--format: expected csv or jsonl, got '%s'", arg);
                break;
            case 'o':
                // "--output=" yields an empty string, not null, and main tests only the pointer.
                if (arg[0] == '\0') return usage_error("%s: empty file name", "--output");
                o->output_path = arg;
                break;
            case 'j':
                if (!parse_jobs(arg, &o->jobs))
                    return usage_error("%s: expected a number from 0 to 1024, got '%s'", "--jobs",
                                       arg);
                break;
            case OPT_TRUST:
                // Each use replaces the one before: the flag is set anew and the list cleared, so
                // "all" followed by a file trusts just that file's addresses. A file really named
                // all can be given as ./all.
                o->sky.trust_all_addresses = std::strcmp(arg, "all") == 0;
                o->sky.trusted_addresses.clear();
                if (!o->sky.trust_all_addresses &&
                    !read_trusted(arg, &o->sky.trusted_addresses, err, sizeof err))
                    return usage_error("%s", err);
                break;
            case OPT_HELP:
                // Returns at once, so whatever follows --help is not checked, while a bad option
                // before it is still reported.
                std::fputs(USAGE, stdout);
                return 1;
            case OPT_VERSION:
                std::fputs("modes-decode " MODES_VERSION "\n", stdout);
                return 1;
            case ':':
                // The long forms share these codes, so "--output" without a value is also reported
                // as '-o'.
                if (optopt == 'o' || optopt == 'j')
                    return usage_error("option '-%s' needs a value", optopt == 'o' ? "o" : "j");
                cli_missing_value(argv[optind - 1], err, sizeof err);
                return usage_error("%s", err);
            default:
                cli_refused_option(argv[optind - 1], optopt, table.data(), err, sizeof err);
                return usage_error("%s", err);
        }
    }
    // Tested after the loop, so the order of the two does not matter and repeating one of them is
    // harmless.
    if (messages && aircraft)
        return usage_error("%s and %s: one or the other, never both", "--messages", "--aircraft");
    o->output = aircraft ? BatchOutput::aircraft : BatchOutput::messages;
    o->inputs.clear();
    // By default glibc moves file names behind the options as it parses, so "a.gz --stats b.gz"
    // leaves both files from optind on.
    for (int i = optind; i < argc; ++i) o->inputs.push_back(argv[i]);
    if (o->inputs.empty()) o->inputs.push_back("-");
    // Standard input can be read through only once, so a second "-" would have no data of its own.
    int stdin_count = 0;
    for (const char* in : o->inputs) stdin_count += std::strcmp(in, "-") == 0;
    if (stdin_count > 1) return usage_error("%s: standard input named more than once", "-");
    return 0;
}
