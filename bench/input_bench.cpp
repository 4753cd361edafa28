// The station's input path: the Beast and text parsers over 64 KiB blocks, and the
// input thread reading Beast records from a loopback socket.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "input/beast.h"
#include "input/input.h"
#include "input/text_frames.h"

namespace {

// Beast records of random frames, three long for each short (the mix of a busy site's
// DF 17 traffic and its replies), clocks rising by 1000 ticks.
std::vector<uint8_t> beast_records(size_t frames) {
    std::mt19937 rng(7);
    std::vector<uint8_t> out;
    uint8_t rec[BEAST_RECORD_MAX];
    uint8_t frame[INPUT_FRAME_MAX];
    for (size_t i = 0; i < frames; ++i) {
        int len = i % 4 == 0 ? 7 : 14;
        for (int k = 0; k < len; ++k) frame[k] = static_cast<uint8_t>(rng());
        size_t n = beast_encode(frame, len, 1000 * (i + 1), static_cast<uint8_t>(rng()), rec);
        out.insert(out.end(), rec, rec + n);
    }
    return out;
}

std::vector<uint8_t> text_lines(size_t frames) {
    std::mt19937 rng(7);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < frames; ++i) {
        int len = i % 4 == 0 ? 7 : 14;
        char line[48];
        int n = std::snprintf(line, sizeof line, "@%012zX", 1000 * (i + 1));
        for (int k = 0; k < len; ++k)
            n += std::snprintf(line + n, 3, "%02X", static_cast<unsigned>(rng() & 0xFF));
        n += std::snprintf(line + n, 3, ";\n");
        out.insert(out.end(), line, line + n);
    }
    return out;
}

template <typename Parser, typename Parse>
void parse_blocks(benchmark::State& state, const std::vector<uint8_t>& data, Parse parse) {
    std::vector<InputFrame> out(data.size() / 4 + 2);
    size_t frames = 0;
    for (auto _ : state) {
        Parser p;
        size_t used = 0;
        frames = parse(&p, data.data(), data.size(), out.data(), out.size(), &used);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_beast_parse_64k(benchmark::State& state) {
    std::vector<uint8_t> data = beast_records(3000);
    data.resize(64 * 1024);
    parse_blocks<BeastParser>(state, data, beast_parse);
}
BENCHMARK(BM_beast_parse_64k);

void BM_text_frames_parse_64k(benchmark::State& state) {
    std::vector<uint8_t> data = text_lines(3000);
    data.resize(64 * 1024);
    parse_blocks<TextFramesParser>(state, data, text_frames_parse);
}
BENCHMARK(BM_text_frames_parse_64k);

// Beast records pushed into a listen: input over loopback, as fast as the input thread
// reads, parses and hands them on (to a callback that only counts).
void BM_input_thread_beast_loopback(benchmark::State& state) {
    const size_t frames = 200000;
    std::vector<uint8_t> data = beast_records(frames);
    for (auto _ : state) {
        InputSource source;
        std::string err;
        input_source_parse("beast,listen:0", &source, &err);
        Inputs* in = inputs_create({source}, &err);
        std::atomic<size_t> got{0};
        inputs_start(
            in,
            [](void* ctx, int, const InputFrame*, size_t n) {
                static_cast<std::atomic<size_t>*>(ctx)->fetch_add(n, std::memory_order_relaxed);
            },
            &got, &err);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(inputs_port(in, 0)));
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        for (size_t off = 0; off < data.size();) {
            ssize_t w = write(fd, data.data() + off, data.size() - off);
            if (w <= 0) break;
            off += static_cast<size_t>(w);
        }
        while (got.load() < frames) std::this_thread::yield();
        close(fd);
        inputs_destroy(in);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_input_thread_beast_loopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
