// A file a mode cannot open: the console prints its own text as ever, and standard
// error names the file and says why, so the operator is not left guessing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "support/run_binary.h"

namespace {

// Runs the console program in throwaway folders with keys fed on standard input, and compares what
// each stream received. The first test goes through a table of modes and obstacles, and the second
// compares a blocked run with an unblocked one, so it needs no copy of the expected output. Every
// run gets these arguments, which leave both ports unconnected, and ends with choice 200.
const std::vector<std::string> NO_LINES = {"--com1", "none", "--com2", "none"};

TEST(OpenFailure, a_file_that_cannot_be_opened_is_named_with_the_reason_on_standard_error) {
    // Far beyond the usual limit of 255 bytes for a file name, so the open fails for its length,
    // not because the file is missing. The message is expected to quote 300 characters and then
    // "...".
    const std::string long_name(5000, 'n');
    struct {
        const char* what;
        std::string keys;
        // A folder in File.log's place makes opening it for writing fail even for root, whom
        // permission bits would not stop.
        bool log_is_a_folder;
        std::string console_text;  // expected on standard output
        std::string reason;        // expected on standard error, a whole line
    } const cases[] = {
        {"file sending", "1\nmissing.txt\n", false, " nom du fichier?\n erreur ouverture\n",
         "modes-console: cannot open 'missing.txt': No such file or directory\n"},
        {"replay", "2\nmissing.txt\n", false, " nom du fichier?\n erreur ouverture\n",
         "modes-console: cannot open 'missing.txt': No such file or directory\n"},
        {"extraction", "3\nmissing.txt\n", false, "erreur ouverture in\n",
         "modes-console: cannot open 'missing.txt': No such file or directory\n"},
        {"extraction, a name of 5000 characters", "3\n" + long_name + "\n", false,
         "erreur ouverture in\n",
         "modes-console: cannot open '" + long_name.substr(0, 300) + "...': File name too long\n"},
        {"replay, File.log a folder", "2\nf.txt\n", true,
         " nom du fichier?\n erreur ouverture out\n",
         "modes-console: cannot open 'File.log': Is a directory\n"},
        {"live, File.log a folder", "4\n", true, "erreur ouverture out\n",
         "modes-console: cannot open 'File.log': Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Lets the replay case get past its input file, so that the output file is what fails.
        write_file(dir.file("f.txt"), "*8D4840D6202CC371C32CE0576098;\n");
        if (c.log_is_a_folder) {
            ASSERT_EQ(mkdir(dir.file("File.log").c_str(), 0755), 0);
        }
        RunResult r = run_binary(NO_LINES, c.keys + "200\n", dir.path);
        EXPECT_EQ(r.status, 0);
        // The prompt before and the menu after enclose the text, so anything extra printed between
        // them fails the case.
        EXPECT_NE(r.out.find(" choix (tout en decimal) " + c.console_text + "\nSelection"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // A single newline means the reason is given once, with no second message beside it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(OpenFailure, fixed_decoding_test_says_why_it_could_not_empty_file_log_its_output_unchanged) {
    TempDir fresh, blocked;
    ASSERT_EQ(mkdir(blocked.file("File.log").c_str(), 0755), 0);
    RunResult normal = run_binary(NO_LINES, "5\n200\n", fresh.path);
    RunResult r = run_binary(NO_LINES, "5\n200\n", blocked.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, normal.out);
    EXPECT_EQ(r.err, "modes-console: cannot empty File.log: Is a directory\n");
}

}  // namespace
