// The feeds' options as a program's getopt_long loop meets them: each value into the
// feeds' configuration or refused with one line, and the pushes offered only to the
// programs that ask for them.
#include "feeds/feeds_options.h"

#include <getopt.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands for the program's own table. Its value 1 is what parse lets through as no feeds option,
// and the zero entry ends the table.
const option OWN[] = {{"input", required_argument, nullptr, 1}, {nullptr, 0, nullptr, 0}};

// The outcome of one command line. Parsing stops at the first refusal or unknown word, so feeds
// then holds just the values taken before it.
struct Parsed {
    FeedsConfig feeds;
    std::string refused;       // the first refusal's line
    bool not_offered = false;  // a word that is none of the table's options
};

// The words are taken by value because getopt_long wants writable strings and argv points straight
// into them: the vector must stay unchanged while the loop runs.
Parsed parse(std::vector<std::string> words, FeedsOptionSet set) {
    std::vector<char*> argv = {const_cast<char*>("prog")};
    for (std::string& w : words) argv.push_back(w.data());
    // argv ends with a null pointer as in main; the count given to getopt_long leaves it out,
    // hence the size less one.
    argv.push_back(nullptr);
    const std::vector<option> table = feeds_options_with(OWN, set);
    // Zero, not 1, makes glibc start its scan afresh, hidden state included. This function runs
    // once per case, and a scan broken off by a refusal would otherwise leak into the next.
    optind = 0;
    // Keeps getopt_long from printing its own message for an unknown option.
    opterr = 0;
    Parsed p;
    for (;;) {
        int c =
            getopt_long(static_cast<int>(argv.size()) - 1, argv.data(), ":", table.data(), nullptr);
        if (c == -1) break;
        char err[160];
        FeedsOptionResult r = feeds_option_take(c, optarg, &p.feeds, err, sizeof err);
        if (r == FeedsOptionResult::bad) {
            p.refused = err;
            break;
        }
        // For an option missing from the table getopt_long returns '?', which is neither a feeds
        // option nor the program's own 1. An --input comes here with 1 and the loop goes on.
        if (r == FeedsOptionResult::not_feeds && c != 1) {
            p.not_offered = true;
            break;
        }
    }
    return p;
}

TEST(FeedsOptions, each_value_into_the_configuration_or_one_line_why_not) {
    constexpr FeedsOptionSet BOTH = FeedsOptionSet::served_and_pushed;
    // Values are given both as the next word and after '=', and the program's own option comes
    // first, to show that the feeds' options after it are still taken.
    Parsed p = parse({"--input",
                      "x",
                      "--raw-out",
                      "30002",
                      "--sbs-out=0.0.0.0:30003",
                      "--beast-out",
                      "[::1]:0",
                      "--http",
                      "8080",
                      "--json",
                      "run",
                      "--map-tiles=t",
                      "--history",
                      "7",
                      "--state",
                      "kept",
                      "--beast-push",
                      "h:30004",
                      "--sbs-push=127.0.0.1:1",
                      "--raw-push",
                      "h:2"},
                     BOTH);
    ASSERT_EQ(p.refused, "");
    const FeedsConfig& f = p.feeds;
    EXPECT_TRUE(f.raw.enabled && f.sbs.enabled && f.beast.enabled && f.http.enabled);
    // A port alone gets the loopback address as its host.
    EXPECT_EQ(f.raw.host + ":" + std::to_string(f.raw.port), "127.0.0.1:30002");
    EXPECT_EQ(f.sbs.host + ":" + std::to_string(f.sbs.port), "0.0.0.0:30003");
    // The brackets keep the address's colons apart from the port's and are not stored: "[::1]:0"
    // gives host ::1 and port 0, joined here as ::1:0.
    EXPECT_EQ(f.beast.host + ":" + std::to_string(f.beast.port), "::1:0");
    EXPECT_EQ(f.http.port, 8080);
    EXPECT_EQ(f.json_dir, "run");
    EXPECT_EQ(f.map_tiles, "t");
    EXPECT_EQ(f.history, 7u);
    EXPECT_EQ(f.state_dir, "kept");
    // Pushes pile up in the order given, where the other options set a single value. The size is
    // fatal because the next checks index the vector.
    ASSERT_EQ(f.push.size(), 3u);
    EXPECT_TRUE(f.push[0].format == FeedFormat::beast && f.push[0].host == "h" &&
                f.push[0].port == 30004);
    EXPECT_TRUE(f.push[1].format == FeedFormat::sbs && f.push[1].port == 1);
    EXPECT_TRUE(f.push[2].format == FeedFormat::raw && f.push[2].port == 2);

    // The edges: 70000 is past the largest port, 65535; port 0 is good for listening but not for a
    // push, which also needs a host; 1440 is accepted and 1441 refused; the twenty nines overflow
    // 64 bits and must not wrap into range. The shortened --sbs-o is completed by getopt_long, and
    // its refusal gives the full name.
    struct {
        std::vector<std::string> words;  // input
        FeedsOptionSet set;
        std::string refused;  // expected ("" and not offered: "-")
    } cases[] = {
        {{"--raw-out", "x"}, BOTH, "--raw-out: expected [HOST:]PORT, got 'x'"},
        {{"--sbs-o=70000"}, BOTH, "--sbs-out: expected [HOST:]PORT, got '70000'"},
        {{"--beast-out", "h:"}, BOTH, "--beast-out: expected [HOST:]PORT, got 'h:'"},
        {{"--http="}, BOTH, "--http: expected [HOST:]PORT, got ''"},
        {{"--json="}, BOTH, "--json: empty folder name"},
        {{"--beast-push", "30004"}, BOTH, "--beast-push: expected HOST:PORT, got '30004'"},
        {{"--raw-push", "h:0"}, BOTH, "--raw-push: expected HOST:PORT, got 'h:0'"},
        {{"--sbs-push", ":1"}, BOTH, "--sbs-push: expected HOST:PORT, got ':1'"},
        {{"--beast-push", "h:1"}, FeedsOptionSet::served, "-"},
        {{"--map-tiles="}, FeedsOptionSet::served, ""},
        {{"--state="}, BOTH, "--state: empty folder name"},
        {{"--history", "1441"}, BOTH, "--history: expected 0 to 1440 snapshots, got '1441'"},
        {{"--history", "-1"}, BOTH, "--history: expected 0 to 1440 snapshots, got '-1'"},
        {{"--history", "2x"}, BOTH, "--history: expected 0 to 1440 snapshots, got '2x'"},
        {{"--history", "99999999999999999999"},
         BOTH,
         "--history: expected 0 to 1440 snapshots, got '99999999999999999999'"},
        {{"--history=1440"}, BOTH, ""},
        {{"--history=0", "--state", "s"}, BOTH, ""},
    };
    for (const auto& c : cases) {
        Parsed r = parse(c.words, c.set);
        // Folding the unknown option into "-" lets one string tell the three outcomes apart:
        // accepted, refused with a line, not offered.
        EXPECT_EQ(r.not_offered ? "-" : r.refused, c.refused) << c.words[0];
    }
}

}  // namespace
