// Running the real modes-console in tests: scripted standard input, captured output,
// a temporary working folder, a generous time-out.
#pragma once
#include <string>
#include <vector>

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the binary with args in cwd, feeding stdin_data and then closing standard input.
RunResult run_binary(const std::vector<std::string>& args, const std::string& stdin_data,
                     const std::string& cwd, int timeout_seconds = 60);
// The same for another program of the project (binary: its path).
RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& stdin_data, const std::string& cwd,
                      int timeout_seconds = 60);

// A fresh folder under $TMPDIR (or /tmp), removed by the destructor.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path, bool* exists = nullptr);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);

// Path of the program under test and of the source tree.
const char* modes_binary();
const char* modes_source_dir();
