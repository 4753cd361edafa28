// The emulated UART's host cost: COM1 opened through the driver at 115200 baud over the
// emulated PC, its line a file endpoint that plays the sample frames in at the line rate,
// the main side taking every byte from the receive ring as receiver_link does. The
// figure is the CPU time of the whole process (main flow and machine thread) per byte
// received; the line rate fixes the wall time (about 11520 bytes a second).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/machine.h"
#include "serial/serial_port.h"

namespace {

constexpr size_t LINE_BYTES = 23040;  // two seconds at 115200 baud, 8N1
constexpr int RING = 1024;

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The line's file and the machine, made once and undone at exit.
struct Line {
    std::string path;
    std::string ep_name;
    bool started = false;
    Line() {
        std::ifstream sample(MODES_SOURCE_DIR "/samples/traffic.txt", std::ios::binary);
        std::stringstream text;
        text << sample.rdbuf();
        const std::string lines = text.str();
        char name[] = "/tmp/modes-bench-line-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0 || lines.empty()) return;
        close(fd);
        path = name;
        std::string payload;
        while (payload.size() < LINE_BYTES) payload += lines;
        payload.resize(LINE_BYTES);
        std::ofstream(path, std::ios::binary) << payload;
        ep_name = "file:" + path;
        MachineConfig config;
        config.endpoint[0] = ep_name.c_str();
        config.endpoint[1] = "none";
        started = machine_start(config);
    }
    ~Line() {
        if (started) machine_stop();
        if (!path.empty()) std::remove(path.c_str());
    }
};

void BM_Com1ReceiveAt115200(benchmark::State& state) {
    static Line line;
    static uint8_t rx_ring[RING];
    static uint8_t tx_ring[RING];
    if (!line.started) {
        state.SkipWithError("the emulated PC did not start");
        return;
    }
    double cpu = 0;
    size_t received = 0;
    for (auto _ : state) {
        const double cpu0 = process_cpu_seconds();
        const int type =
            serial_open(&receiver_port, '1', 115200, 'N', '8', '1', RING, rx_ring, RING, tx_ring);
        if (type <= 0) {
            state.SkipWithError("COM1 did not open: no UART answers");
            break;
        }
        // Generous: five times the line time, then give up rather than hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        size_t got = 0;
        while (got < LINE_BYTES && std::chrono::steady_clock::now() < deadline) {
            while (serial_rx_count(&receiver_port) > 0 && serial_getc(&receiver_port) >= 0) ++got;
            if (got < LINE_BYTES) wait_for_interrupt();
        }
        serial_close(&receiver_port);
        cpu += process_cpu_seconds() - cpu0;
        received += got;
        if (got < LINE_BYTES) {
            state.SkipWithError("the line did not deliver every byte in time");
            break;
        }
    }
    if (received == 0) return;
    state.SetBytesProcessed(static_cast<int64_t>(received));
    state.counters["cpu_ns_per_byte"] = cpu * 1e9 / static_cast<double>(received);
    state.counters["dropped"] = static_cast<double>(receiver_port.rx_dropped.load());
}

}  // namespace

// Each opening plays the file again from its start.
BENCHMARK(BM_Com1ReceiveAt115200)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
