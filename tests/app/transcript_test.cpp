// Whole sessions of the real program, as an operator sees them: every folder under
// tests/transcripts/ is one case.
//   stdin             what is typed (the whole standard input)
//   args              command-line arguments, one per line (default: --com1 none --com2 none)
//   files/            copied into the working folder first (samples/ is there too)
//   expected_stdout   standard output, byte for byte
//   expected_File.log the log file left behind, byte for byte; no_File.log: none may exist
//   expected_status   exit status (default 0)
// MODES_UPDATE_TRANSCRIPTS=1 writes the expected files from what the program does
// (read them before committing them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    fs::path root = fs::path(MODES_TEST_DATA) / "transcripts";
    if (!fs::exists(root)) return names;
    for (const auto& e : fs::directory_iterator(root)) {
        if (e.is_directory()) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, matches_expected_output) {
    fs::path dir = fs::path(MODES_TEST_DATA) / "transcripts" / GetParam();
    bool update = std::getenv("MODES_UPDATE_TRANSCRIPTS") != nullptr;
    TempDir work;
    fs::create_directory_symlink(fs::path(modes_source_dir()) / "samples", work.file("samples"));
    if (fs::exists(dir / "files")) fs::copy(dir / "files", work.path, fs::copy_options::recursive);

    std::vector<std::string> args = {"--com1", "none", "--com2", "none"};
    bool has_args = false;
    std::string args_text = read_file((dir / "args").string(), &has_args);
    if (has_args) {
        args.clear();
        std::istringstream lines(args_text);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) args.push_back(line);
    }
    std::string input = read_file((dir / "stdin").string());
    RunResult r = run_binary(args, input, work.path, 120);
    ASSERT_FALSE(r.timed_out) << "stdout so far:\n" << r.out << "\nstderr:\n" << r.err;

    bool has_log = false;
    std::string log = read_file(work.file("File.log"), &has_log);
    int expected_status = 0;
    bool has_status = false;
    std::string status_text = read_file((dir / "expected_status").string(), &has_status);
    if (has_status) expected_status = std::atoi(status_text.c_str());

    if (update) {
        write_file((dir / "expected_stdout").string(), r.out);
        if (has_log) write_file((dir / "expected_File.log").string(), log);
        if (r.status != 0)
            write_file((dir / "expected_status").string(), std::to_string(r.status) + "\n");
        GTEST_SKIP() << "expectations written";
    }

    EXPECT_EQ(r.status, expected_status) << "stderr:\n" << r.err;
    EXPECT_EQ(r.out, read_file((dir / "expected_stdout").string())) << "stderr:\n" << r.err;
    if (fs::exists(dir / "expected_File.log")) {
        EXPECT_TRUE(has_log) << "File.log was not created";
        EXPECT_EQ(log, read_file((dir / "expected_File.log").string()));
    }
    if (fs::exists(dir / "no_File.log")) {
        EXPECT_FALSE(has_log) << "File.log was created";
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, Transcript, ::testing::ValuesIn(case_names()),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Transcript);

}  // namespace
