// read_file_frame over a large file: the sample frames (samples/traffic.txt) repeated
// to 16 MiB, read to the end as the extraction and replay modes read their input file,
// echo included (to /dev/null).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/frame_reader.h"
#include "bench/quiet_stdout.h"
#include "runtime/text_file.h"
#include "state/files.h"

namespace {

constexpr size_t BIG_FILE_BYTES = 16u << 20;

// The big file, written once; removed at exit.
struct BigFile {
    std::string path;
    size_t bytes = 0;
    BigFile() {
        std::ifstream sample(MODES_SOURCE_DIR "/samples/traffic.txt", std::ios::binary);
        std::stringstream text;
        text << sample.rdbuf();
        const std::string lines = text.str();
        if (lines.empty()) return;
        char name[] = "/tmp/modes-bench-frames-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        close(fd);
        path = name;
        std::ofstream out(path, std::ios::binary);
        while (bytes < BIG_FILE_BYTES) {
            out << lines;
            bytes += lines.size();
        }
    }
    ~BigFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

const BigFile& big_file() {
    static BigFile f;
    return f;
}

void BM_ReadFileFrames(benchmark::State& state) {
    const BigFile& big = big_file();
    if (big.path.empty()) {
        state.SkipWithError("cannot write the big file");
        return;
    }
    QuietStdout quiet;
    size_t frames = 0;
    for (auto _ : state) {
        input_file = text_open(big.path.c_str(), "r");
        while (read_file_frame()) ++frames;
        text_close(input_file);
        input_file = nullptr;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big.bytes));
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ReadFileFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);
