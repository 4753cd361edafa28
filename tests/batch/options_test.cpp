/*
 * Checks the command line of modes-decode, then that modes-decode and the console program treat
 * the sky options alike. Most tests call the parser inside the test process and look at its
 * status, the options it filled in and what it wrote to standard error. Status 0 means go on, 1
 * means a clean exit after help or version, and 2 means a usage error. The last test also starts
 * both real binaries, then runs both parsers on the accepted arguments and compares the sky
 * settings field by field.
 */
#include "batch/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "support/run_binary.h"

namespace {

// The result of one call of parse. The status is the parser's own return value, not a process exit
// code: help gives 1 here although the program then exits with 0.
struct Parsed {
    int status;
    BatchOptions options;
    std::string err;
};

// Runs the parser on args as if typed after the program's name, with both output streams captured
// so that help and error texts stay out of the test log. Standard output is thrown away; only
// standard error is returned.
Parsed parse(std::vector<std::string> args) {
    // The name goes in before any pointer is taken, since inserting moves the strings and would
    // leave earlier pointers dangling.
    args.insert(args.begin(), "modes-decode");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The count leaves out the closing null pointer, as argc does for main.
    p.status = batch_options_parse(static_cast<int>(args.size()), argv.data(), &p.options);
    testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    // The inputs point into args: keep only what the tests compare.
    return p;
}

TEST(BatchOptions, defaults_are_messages_as_csv_from_standard_input) {
    Parsed p = parse({});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.options.output, BatchOutput::messages);
    EXPECT_EQ(p.options.format, BatchFormat::csv);
    EXPECT_FALSE(p.options.stats);
    EXPECT_EQ(p.options.output_path, nullptr);
    EXPECT_EQ(p.options.jobs, 1);
    EXPECT_FALSE(p.options.sky.have_receiver);
    EXPECT_FALSE(p.options.sky.fix);
    EXPECT_EQ(p.options.sky.ttl_s, 60);
    EXPECT_EQ(p.options.sky.max_range_nm, 300);
    ASSERT_EQ(p.options.inputs.size(), 1u);
    EXPECT_STREQ(p.options.inputs[0], "-");
}

TEST(BatchOptions, every_option_in_both_spellings_and_files_anywhere) {
    std::vector<std::string> args = {"a.txt",       "--aircraft",
                                     "--stats",     "--format=jsonl",
                                     "-o",          "out.jsonl",
                                     "b.gz",        "--receiver",
                                     "-33.9,151.2", "--max-range=150.5",
                                     "--fix",       "--ttl",
                                     "300",         "-j4",
                                     "--",          "-c.txt"};
    // The words live in this test rather than in parse, because the path and the inputs compared
    // below point into them and must outlive the call.
    std::vector<std::string> keep = args;
    keep.insert(keep.begin(), "modes-decode");
    std::vector<char*> argv;
    for (auto& a : keep) argv.push_back(a.data());
    BatchOptions o;
    ASSERT_EQ(batch_options_parse(static_cast<int>(argv.size()), argv.data(), &o), 0);
    EXPECT_EQ(o.output, BatchOutput::aircraft);
    EXPECT_EQ(o.format, BatchFormat::jsonl);
    EXPECT_TRUE(o.stats);
    EXPECT_STREQ(o.output_path, "out.jsonl");
    EXPECT_TRUE(o.sky.have_receiver);
    EXPECT_DOUBLE_EQ(o.sky.receiver_lat, -33.9);
    EXPECT_DOUBLE_EQ(o.sky.receiver_lon, 151.2);
    EXPECT_DOUBLE_EQ(o.sky.max_range_nm, 150.5);
    EXPECT_TRUE(o.sky.fix);
    EXPECT_DOUBLE_EQ(o.sky.ttl_s, 300);
    EXPECT_EQ(o.jobs, 4);
    ASSERT_EQ(o.inputs.size(), 3u);
    EXPECT_STREQ(o.inputs[0], "a.txt");
    EXPECT_STREQ(o.inputs[1], "b.gz");
    // After the bare -- a word is a file even when it starts with a dash; before it, -c.txt would
    // be taken for an option.
    EXPECT_STREQ(o.inputs[2], "-c.txt");
}

TEST(BatchOptions, jobs_zero_is_one_per_processor) {
    Parsed p = parse({"--jobs", "0", "x"});
    ASSERT_EQ(p.status, 0);
    // The number depends on the machine running the test, so only its lower bound can be checked.
    EXPECT_GE(p.options.jobs, 1);
}

TEST(BatchOptions, help_and_version_end_with_status_1_for_exit_0) {
    EXPECT_EQ(parse({"--help"}).status, 1);
    EXPECT_EQ(parse({"--version"}).status, 1);
}

// Each row gives the first line of the error; the hint line is the same for all and is added when
// comparing. The whole text must match, so a second complaint or a missing newline fails too. A
// bad value after -j is reported under the long name --jobs, while a missing value is reported
// under the spelling typed, as with -o.
TEST(BatchOptions, usage_errors_are_one_named_line_and_a_hint) {
    struct {
        std::vector<std::string> args;  // input
        const char* first_line;         // expected
    } cases[] = {
        {{"--messages", "--aircraft"},
         "modes-decode: --messages and --aircraft: one or the other, never both"},
        {{"--format", "xml"}, "modes-decode: --format: expected csv or jsonl, got 'xml'"},
        {{"--jobs", "-1"}, "modes-decode: --jobs: expected a number from 0 to 1024, got '-1'"},
        {{"-j", "2000"}, "modes-decode: --jobs: expected a number from 0 to 1024, got '2000'"},
        {{"--bogus"}, "modes-decode: unknown option '--bogus'"},
        {{"-x"}, "modes-decode: unknown option '-x'"},
        {{"-o"}, "modes-decode: option '-o' needs a value"},
        {{"--output="}, "modes-decode: --output: empty file name"},
        {{"-", "-"}, "modes-decode: -: standard input named more than once"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.status, 2) << c.first_line;
        EXPECT_EQ(p.err, std::string(c.first_line) +
                             "\nmodes-decode: try 'modes-decode --help' for the options\n");
    }
}

// The sky's options, given alike to both programs that have a sky: the same answer
// from each binary (accepted, or refused with the same line after the program's name),
// and the same sky configuration from each parser.
TEST(SkyOptions, modes_decode_and_modes_console_agree_on_every_sky_option) {
    const SkyConfig d;  // the defaults
    // Builds an expected configuration from the defaults plus the change made by set, so a row
    // names only the fields its option touches and the others are still checked against their
    // defaults.
    auto with = [&](auto set) {
        SkyConfig c = d;
        set(c);
        return c;
    };
    // One row is one command line. The refused text has no program name, since each binary puts
    // its own in front, and sky is compared only when refused is empty. Rows sit on both sides of
    // each limit: a range of 100000 is accepted and 100000.5 refused, a range of 0 is accepted but
    // a time of 0 is not. The nan row matters because comparisons with NaN are false, so a plain
    // test for values at or below 0 would let it through.
    struct {
        std::vector<std::string> args;  // input
        std::string refused;            // expected: the error line, "" when accepted
        SkyConfig sky;                  // when accepted
    } cases[] = {
        {{}, "", d},
        {{"--receiver", "51.47,-0.46"}, "", with([](SkyConfig& c) {
             c.have_receiver = true;
             c.receiver_lat = 51.47;
             c.receiver_lon = -0.46;
         })},
        {{"--receiver=-90,180"}, "", with([](SkyConfig& c) {
             // The extreme latitude and longitude are themselves valid, and joining the value with
             // = works although it starts with a dash.
             c.have_receiver = true;
             c.receiver_lat = -90;
             c.receiver_lon = 180;
         })},
        {{"--receiver", "91,0"},
         "--receiver: expected LAT,LON in degrees (-90 to 90, -180 to 180), got '91,0'",
         d},
        {{"--receiver", "0,180.5"},
         "--receiver: expected LAT,LON in degrees (-90 to 90, -180 to 180), got '0,180.5'",
         d},
        {{"--receiver", "48.6"},
         "--receiver: expected LAT,LON in degrees (-90 to 90, -180 to 180), got '48.6'",
         d},
        {{"--receiver", "48.6,2x"},
         "--receiver: expected LAT,LON in degrees (-90 to 90, -180 to 180), got '48.6,2x'",
         d},
        {{"--max-range", "0"}, "", with([](SkyConfig& c) { c.max_range_nm = 0; })},
        {{"--max-range", "150.5"}, "", with([](SkyConfig& c) { c.max_range_nm = 150.5; })},
        {{"--max-range", "50000"}, "", with([](SkyConfig& c) { c.max_range_nm = 50000; })},
        {{"--max-range=100000"}, "", with([](SkyConfig& c) { c.max_range_nm = 100000; })},
        {{"--max-range", "100000.5"},
         "--max-range: expected nautical miles from 0 to 100000, got '100000.5'",
         d},
        {{"--max-range", "-1"},
         "--max-range: expected nautical miles from 0 to 100000, got '-1'",
         d},
        {{"--max-range", "far"},
         "--max-range: expected nautical miles from 0 to 100000, got 'far'",
         d},
        {{"--max-range", ""}, "--max-range: expected nautical miles from 0 to 100000, got ''", d},
        {{"--ttl", "30.5"}, "", with([](SkyConfig& c) { c.ttl_s = 30.5; })},
        {{"--ttl", "0"}, "--ttl: expected a number of seconds above 0, got '0'", d},
        {{"--ttl", "-5"}, "--ttl: expected a number of seconds above 0, got '-5'", d},
        {{"--ttl", "1m"}, "--ttl: expected a number of seconds above 0, got '1m'", d},
        {{"--ttl", "nan"}, "--ttl: expected a number of seconds above 0, got 'nan'", d},
        {{"--fix"}, "", with([](SkyConfig& c) { c.fix = true; })},
        {{"--fix=1"}, "option '--fix' takes no value", d},
        {{"--ttl"}, "option '--ttl' needs a value", d},
        {{"--max-range", "10", "--max-range", "20"}, "", with([](SkyConfig& c) {
             // When an option is repeated, the last value wins.
             c.max_range_nm = 20;
         })},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The command line as a label for failures, since many rows share the same checks.
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        // Accepted values lead on to --version, which ends either program at once.
        std::vector<std::string> args = c.args;
        if (c.refused.empty()) args.push_back("--version");
        for (const char* program : {MODES_DECODE_BINARY, MODES_BINARY}) {
            // The part after the last slash, which both programs use as their name in messages and
            // in the version line.
            std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
            RunResult r = run_program(program, args, "", dir.path, 60);
            if (c.refused.empty()) {
                EXPECT_EQ(r.status, 0) << name << " " << shown << r.err;
                EXPECT_EQ(r.out, name + " " MODES_VERSION "\n") << name << " " << shown;
            } else {
                EXPECT_EQ(r.status, 2) << name << " " << shown;
                EXPECT_EQ(r.err, name + ": " + c.refused + "\n" + name + ": try '" + name +
                                     " --help' for the options\n")
                    << shown;
            }
        }
        // A refused row has no configuration to compare, so it ends with the two binaries.
        if (!c.refused.empty()) continue;
        // Starts again from the row's own words, without the --version added for the binaries:
        // with it the parser would return 1 instead of 0.
        std::vector<std::string> words = c.args;
        words.insert(words.begin(), "program");
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        BatchOptions batch;
        ConsoleOptions console;
        ASSERT_EQ(batch_options_parse(int(words.size()), argv.data(), &batch), 0) << shown;
        ASSERT_EQ(options_parse(int(words.size()), argv.data(), &console), 0) << shown;
        const SkyConfig* both[] = {&batch.sky, &console.sky};
        for (const SkyConfig* got : both) {
            EXPECT_EQ(got->have_receiver, c.sky.have_receiver) << shown;
            // Exact equality of doubles is meant here: the parsed text and the literal in the row
            // should round to the same nearest value, and any difference between the two parsers
            // would show.
            EXPECT_EQ(got->receiver_lat, c.sky.receiver_lat) << shown;
            EXPECT_EQ(got->receiver_lon, c.sky.receiver_lon) << shown;
            EXPECT_EQ(got->max_range_nm, c.sky.max_range_nm) << shown;
            EXPECT_EQ(got->ttl_s, c.sky.ttl_s) << shown;
            EXPECT_EQ(got->fix, c.sky.fix) << shown;
        }
    }
}

}  // namespace
