// What each program says for a command-line word getopt_long refuses: the words go
// through getopt_long itself over a small table, and its answer is diagnosed.
#include "cli/option_errors.h"

#include <getopt.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The names are picked for how getopt_long abbreviates: --com fits com1 and com2 and --h fits help
// and http, so both are ambiguous, while --he and --htt fit one row each. The all-null row ends
// the table and must stay last.
const option TABLE[] = {
    {"com1", required_argument, nullptr, 1},
    {"com2", required_argument, nullptr, 2},
    {"help", no_argument, nullptr, 3},
    {"http", required_argument, nullptr, 4},
    {"fix", no_argument, nullptr, 0x5303},
    {"output", required_argument, nullptr, 'o'},
    {nullptr, 0, nullptr, 0},
};

// The line for the first word getopt_long refuses in words, "" when it takes them all.
std::string refusal(std::vector<std::string> words) {
    std::vector<char*> argv = {const_cast<char*>("prog")};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // With glibc, 0 restarts the scan completely. The calls share getopt's static state, and a
    // refusal inside a cluster such as -xy would otherwise leave the next call reading on from the
    // old word.
    optind = 0;
    opterr = 0;
    char line[160];
    for (;;) {
        // The leading ':' in the option string makes an absent value come back as ':' instead of
        // '?', which keeps the two diagnoses apart. The count leaves out the closing null pointer.
        int c = getopt_long(static_cast<int>(argv.size()) - 1, argv.data(), ":o:", TABLE, nullptr);
        if (c == -1) return "";
        if (c == ':') {
            cli_missing_value(argv[optind - 1], line, sizeof line);
            return line;
        }
        if (c == '?') {
            // For -xy glibc has not yet moved optind past the word when it refuses x, so
            // argv[optind - 1] is still "prog" and optopt alone carries the letter.
            cli_refused_option(argv[optind - 1], optopt, TABLE, line, sizeof line);
            return line;
        }
    }
}

TEST(OptionErrors, each_refused_word_is_named_with_its_reason) {
    const std::string long_name = "--" + std::string(100, 'z');
    struct {
        std::vector<std::string> words;  // input
        std::string line;                // expected
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"--com1=x", "--nope"}, "unknown option '--nope'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-xy"}, "unknown option '-x'"},
        {{"--com"}, "ambiguous option '--com'"},
        {{"--h"}, "ambiguous option '--h'"},
        {{"--h=1"}, "ambiguous option '--h'"},
        {{"--help=yes"}, "option '--help' takes no value"},
        {{"--he=yes"}, "option '--help' takes no value"},
        {{"--fix=1"}, "option '--fix' takes no value"},
        {{"--com1"}, "option '--com1' needs a value"},
        {{"--htt"}, "option '--htt' needs a value"},
        {{"--output"}, "option '--output' needs a value"},
        {{long_name}, "unknown option '" + long_name.substr(0, 63) + "'"},
        {{"--com1", "x", "--help", "-o", "f"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.words), c.line) << c.words[0];
}

TEST(OptionErrors, the_text_of_an_option_stops_at_its_value) {
    // Eight bytes hold seven characters and the terminator, so --receiver is cut to --recei.
    char buf[8];
    EXPECT_STREQ(cli_option_text("--ttl=5", buf, sizeof buf), "--ttl");
    EXPECT_STREQ(cli_option_text("--receiver=1,2", buf, sizeof buf), "--recei");
    EXPECT_STREQ(cli_option_text("=", buf, sizeof buf), "");
}

}  // namespace
