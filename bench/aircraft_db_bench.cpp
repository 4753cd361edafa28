// The aircraft database: loading a generated file of a million rows in tar1090-db's
// layout (plain and gzip), with the heap it keeps and the peak resident memory the load
// reaches, and the lookup the sky makes once per new aircraft (registry_identify: the
// state, the N-number, the file's row).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "registry/aircraft_db.h"
#include "registry/registry.h"

namespace {

constexpr int ROWS = 1000000;

// Rows of made-up aircraft, every address different, registrations, types and
// descriptions of the usual lengths, a few flags; written plain and gzip once.
struct Files {
    std::string plain, gz;
    Files() {
        char dir[] = "/tmp/aircraft_db_bench.XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        plain = std::string(dir) + "/aircraft.csv";
        gz = plain + ".gz";
        FILE* p = std::fopen(plain.c_str(), "w");
        gzFile z = gzopen(gz.c_str(), "wb6");
        if (p == nullptr || z == nullptr) std::abort();
        static const char* types[] = {"A320", "B738", "C172", "E190", "A21N", "B77W", "PC12"};
        static const char* descs[] = {
            "AIRBUS A-320",     "BOEING 737-800", "CESSNA 172 SKYHAWK", "EMBRAER ERJ-190", "",
            "BOEING 777-300ER", "PILATUS PC-12"};
        char line[160];
        for (int i = 0; i < ROWS; ++i) {
            uint32_t address = static_cast<uint32_t>(i) * 16u + 7u;  // spread over the space
            int n = std::snprintf(line, sizeof line, "%06X;XX-%05d;%s;%s;%s;20%02d;OWNER %d\n",
                                  address, i % 100000, types[i % 7], i % 50 == 0 ? "1000" : "00",
                                  descs[i % 7], i % 25, i % 977);
            std::fwrite(line, 1, static_cast<size_t>(n), p);
            gzwrite(z, line, static_cast<unsigned>(n));
        }
        std::fclose(p);
        gzclose(z);
    }
    ~Files() {
        std::remove(plain.c_str());
        std::remove(gz.c_str());
        std::string dir = plain.substr(0, plain.rfind('/'));
        rmdir(dir.c_str());
    }
};

const Files& files() {
    static Files f;
    return f;
}

// Resets the process's peak resident set (VmHWM) to the present one.
void reset_peak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f != nullptr) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// A line of /proc/self/status in KiB ("VmHWM": the peak resident set since the last
// reset; "VmRSS": the present one).
long status_kib(const char* name) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') kib = std::atol(line + n + 1);
    std::fclose(f);
    return kib;
}

void load(benchmark::State& state, const std::string& path) {
    double kept_mib = 0, peak_mib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        size_t heap_before = mallinfo2().uordblks;
        long rss_before = status_kib("VmRSS");
        reset_peak();
        state.ResumeTiming();
        RegistryDbLoad counts;
        char err[256];
        RegistryDb* db = registry_db_load(path.c_str(), &counts, err, sizeof err);
        state.PauseTiming();
        if (db == nullptr || counts.aircraft != ROWS) state.SkipWithError(err);
        kept_mib = static_cast<double>(mallinfo2().uordblks - heap_before) / (1 << 20);
        peak_mib = static_cast<double>(status_kib("VmHWM") - rss_before) / 1024;
        registry_db_free(db);
        state.ResumeTiming();
    }
    state.counters["kept_MiB"] = kept_mib;
    state.counters["peak_MiB"] = peak_mib;
    state.counters["rows"] = ROWS;
}

void BM_LoadMillionRowsPlain(benchmark::State& state) {
    load(state, files().plain);
}
BENCHMARK(BM_LoadMillionRowsPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadMillionRowsGzip(benchmark::State& state) {
    load(state, files().gz);
}
BENCHMARK(BM_LoadMillionRowsGzip)->Unit(benchmark::kMillisecond)->Iterations(3);

// The sky's lookup for each new aircraft, over addresses in and out of the file.
void BM_IdentifyPerNewAircraft(benchmark::State& state) {
    RegistryDbLoad counts;
    char err[256];
    RegistryDb* db = registry_db_load(files().plain.c_str(), &counts, err, sizeof err);
    uint32_t address = 0xA00000;
    RegistryIdentity id;
    for (auto _ : state) {
        registry_identify(db, address, &id);
        benchmark::DoNotOptimize(id);
        address = (address * 1103515245u + 12345u) & 0xFFFFFF;
    }
    registry_db_free(db);
}
BENCHMARK(BM_IdentifyPerNewAircraft);

}  // namespace
