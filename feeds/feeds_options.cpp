/*
 * Adds the feeds' options to a program's getopt_long table and applies each answer to a
 * FeedsConfig. feeds_options_with builds the table, and feeds_option_take then looks up the
 * answered value in small tables whose rows pair it with the config member or format it sets.
 * Values with a form to check are parsed or tested before the config is written, so a refused one
 * leaves it as it was. A value found nowhere comes back as not_feeds, for the program to handle.
 */
#include "feeds/feeds_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "feeds/history.h"

namespace {

// The null flag field makes getopt_long return the last field, which is the value
// feeds_option_take matches on.
const option SERVED[] = {
    {"raw-out", required_argument, nullptr, FEEDS_OPT_RAW_OUT},
    {"sbs-out", required_argument, nullptr, FEEDS_OPT_SBS_OUT},
    {"beast-out", required_argument, nullptr, FEEDS_OPT_BEAST_OUT},
    {"http", required_argument, nullptr, FEEDS_OPT_HTTP},
    {"json", required_argument, nullptr, FEEDS_OPT_JSON},
    {"map-tiles", required_argument, nullptr, FEEDS_OPT_MAP_TILES},
    {"history", required_argument, nullptr, FEEDS_OPT_HISTORY},
    {"state", required_argument, nullptr, FEEDS_OPT_STATE},
};

const option PUSHED[] = {
    {"raw-push", required_argument, nullptr, FEEDS_OPT_RAW_PUSH},
    {"sbs-push", required_argument, nullptr, FEEDS_OPT_SBS_PUSH},
    {"beast-push", required_argument, nullptr, FEEDS_OPT_BEAST_PUSH},
};

// Returns the bad result itself so that a caller can report and leave in one statement; snprintf
// cuts the line to cap.
FeedsOptionResult bad(char* err, size_t cap, const char* option, const char* what,
                      const char* arg) {
    std::snprintf(err, cap, "%s: %s, got '%s'", option, what, arg);
    return FeedsOptionResult::bad;
}

}  // namespace

std::vector<option> feeds_options_with(const option* own, FeedsOptionSet set) {
    std::vector<option> table;
    // Stops at own's null entry without copying it: getopt_long would end its search there and
    // never see the feeds' entries after it.
    for (const option* o = own; o->name != nullptr; ++o) table.push_back(*o);
    for (const option& o : SERVED) table.push_back(o);
    if (set == FeedsOptionSet::served_and_pushed)
        for (const option& o : PUSHED) table.push_back(o);
    table.push_back(option{nullptr, 0, nullptr, 0});
    return table;
}

FeedsOptionResult feeds_option_take(int c, const char* arg, FeedsConfig* feeds, char* err,
                                    size_t cap) {
    struct Listener {
        int c;
        const char* option;
        // A pointer to member, so one loop can fill whichever address the matching row names.
        FeedAddress FeedsConfig::*at;
    };
    static const Listener listeners[] = {
        {FEEDS_OPT_RAW_OUT, "--raw-out", &FeedsConfig::raw},
        {FEEDS_OPT_SBS_OUT, "--sbs-out", &FeedsConfig::sbs},
        {FEEDS_OPT_BEAST_OUT, "--beast-out", &FeedsConfig::beast},
        {FEEDS_OPT_HTTP, "--http", &FeedsConfig::http},
    };
    struct Push {
        int c;
        const char* option;
        FeedFormat format;
    };
    static const Push pushes[] = {
        {FEEDS_OPT_RAW_PUSH, "--raw-push", FeedFormat::raw},
        {FEEDS_OPT_SBS_PUSH, "--sbs-push", FeedFormat::sbs},
        {FEEDS_OPT_BEAST_PUSH, "--beast-push", FeedFormat::beast},
    };
    for (const Listener& l : listeners) {
        if (c != l.c) continue;
        FeedAddress address;
        if (!feeds_parse_address(arg, &address))
            return bad(err, cap, l.option, "expected [HOST:]PORT", arg);
        // A listener given twice keeps the last address, whereas push targets add up.
        feeds->*l.at = address;
        return FeedsOptionResult::taken;
    }
    for (const Push& p : pushes) {
        if (c != p.c) continue;
        FeedPushTarget target;
        if (!feeds_parse_push(arg, p.format, &target))
            return bad(err, cap, p.option, "expected HOST:PORT", arg);
        feeds->push.push_back(target);
        return FeedsOptionResult::taken;
    }
    struct Folder {
        int c;
        const char* option;
        std::string FeedsConfig::*dir;
    };
    static const Folder folders[] = {
        {FEEDS_OPT_JSON, "--json", &FeedsConfig::json_dir},
        {FEEDS_OPT_STATE, "--state", &FeedsConfig::state_dir},
    };
    for (const Folder& f : folders) {
        if (c != f.c) continue;
        // An empty folder name in the config means the feature is off, so it is refused here
        // rather than silently disabling what was asked for.
        if (arg[0] == '\0') {
            std::snprintf(err, cap, "%s: empty folder name", f.option);
            return FeedsOptionResult::bad;
        }
        feeds->*f.dir = arg;
        return FeedsOptionResult::taken;
    }
    switch (c) {
        case FEEDS_OPT_MAP_TILES:
            feeds->map_tiles = arg;
            return FeedsOptionResult::taken;
        case FEEDS_OPT_HISTORY: {
            char* end = nullptr;
            // strtoul reports overflow only through errno and never clears it, so an old error
            // would refuse a good number.
            errno = 0;
            unsigned long n = std::strtoul(arg, &end, 10);
            // The first character must be a digit because strtoul also accepts blanks and a sign:
            // "-1" would wrap to a huge value. "12x" stops at the x and is refused too.
            if (arg[0] < '0' || arg[0] > '9' || *end != '\0' || errno != 0 || n > HISTORY_MAX)
                return bad(err, cap, "--history", "expected 0 to 1440 snapshots", arg);
            feeds->history = n;
            return FeedsOptionResult::taken;
        }
        default:
            return FeedsOptionResult::not_feeds;
    }
}
