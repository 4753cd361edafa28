// `make run` as a new user types it, from a shell: the menu comes without the nested
// makes announcing every directory they enter and leave.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/run_binary.h"

namespace {

TEST(MakeRun, the_menu_comes_without_lines_for_each_directory_make_enters) {
    std::string bin = modes_binary();
    std::string build = bin.substr(0, bin.rfind('/'));
    if (!file_exists(build + "/Makefile")) GTEST_SKIP() << "the build does not use make";
    if (std::system("make --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no make";
    // The build under test, seen as build/ from a folder of the test's own: `make run`
    // finds it up to date and starts it.
    TempDir dir;
    ASSERT_EQ(symlink(build.c_str(), dir.file("build").c_str()), 0);
    // As from a shell: no make above this one.
    std::string command =
        "cd '" + dir.path +
        "' && printf '200\\n' | env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -f '" +
        modes_source_dir() + "/Makefile' run JOBS=2 ARGS='--com1 none --com2 none' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find(" choix (tout en decimal) "), std::string::npos) << out;
    EXPECT_EQ(out.find("Entering directory"), std::string::npos) << out;
    EXPECT_EQ(out.find("Leaving directory"), std::string::npos) << out;
}

}  // namespace
