#include "batch/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    int status;
    BatchOptions options;
    std::string err;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "modes-decode");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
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
    EXPECT_STREQ(o.inputs[2], "-c.txt");
}

TEST(BatchOptions, jobs_zero_is_one_per_processor) {
    Parsed p = parse({"--jobs", "0", "x"});
    ASSERT_EQ(p.status, 0);
    EXPECT_GE(p.options.jobs, 1);
}

TEST(BatchOptions, help_and_version_end_with_status_1_for_exit_0) {
    EXPECT_EQ(parse({"--help"}).status, 1);
    EXPECT_EQ(parse({"--version"}).status, 1);
}

TEST(BatchOptions, usage_errors_are_one_named_line_and_a_hint) {
    struct {
        std::vector<std::string> args;  // input
        const char* first_line;         // expected
    } cases[] = {
        {{"--messages", "--aircraft"},
         "modes-decode: --messages and --aircraft: one or the other, never both"},
        {{"--format", "xml"}, "modes-decode: --format: expected csv or jsonl, got 'xml'"},
        {{"--receiver", "91,0"},
         "modes-decode: --receiver: expected LAT,LON in degrees (-90 to 90, -180 to 180), got "
         "'91,0'"},
        {{"--receiver", "45"},
         "modes-decode: --receiver: expected LAT,LON in degrees (-90 to 90, -180 to 180), got "
         "'45'"},
        {{"--max-range", "0"},
         "modes-decode: --max-range: expected nautical miles above 0, got '0'"},
        {{"--ttl", "-5"}, "modes-decode: --ttl: expected seconds above 0, got '-5'"},
        {{"--ttl", "10s"}, "modes-decode: --ttl: expected seconds above 0, got '10s'"},
        {{"--jobs", "-1"}, "modes-decode: --jobs: expected a number from 0 to 1024, got '-1'"},
        {{"-j", "2000"}, "modes-decode: --jobs: expected a number from 0 to 1024, got '2000'"},
        {{"--bogus"}, "modes-decode: unknown option '--bogus'"},
        {{"-x"}, "modes-decode: unknown option '-x'"},
        {{"--fix=yes"}, "modes-decode: option '--fix' takes no value"},
        {{"--ttl"}, "modes-decode: option '--ttl' needs a value"},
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

}  // namespace
