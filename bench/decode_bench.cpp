// decode_message per frame on a table that holds a dozen aircraft, as in busy traffic.
// The CPR trace line is printed on every decoded pair; its printf would dominate, so
// standard output goes to /dev/null (at file-descriptor level) while a benchmark runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "app/frame_reader.h"
#include "bench/quiet_stdout.h"
#include "decode/crc24.h"
#include "decode/message.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

struct HexFrame {
    uint8_t bytes[FRAME_MAX];
    uint8_t len;
};

HexFrame parse(const char* hex) {
    HexFrame f{};
    f.len = static_cast<uint8_t>(std::strlen(hex) / 2);
    for (int i = 0; i < f.len; ++i) {
        unsigned b = 0;
        std::sscanf(hex + 2 * i, "%2X", &b);
        f.bytes[i] = static_cast<uint8_t>(b);
    }
    return f;
}

void load(const HexFrame& f) {
    std::memcpy(frame, f.bytes, sizeof f.bytes);
    frame_len = f.len;
}

// Records for eleven other aircraft ahead of the benchmarked ones, so every search
// walks a realistically filled table.
void fill_table() {
    aircraft_table = AircraftTable{};
    message_state = MessageState{};
    for (int i = 0; i < 11; ++i) {
        aircraft_table.records[i].address = 0xA00000 + static_cast<uint32_t>(i);
        aircraft_table.records[i].age = 200;
    }
}

// The sender of a DF 0/4/5 reply, recovered from its address/parity field, is put in
// the table so the reply is accepted.
void know_sender(const HexFrame& f) {
    load(f);
    const uint32_t ap =
        static_cast<uint32_t>(frame[4]) << 16 | static_cast<uint32_t>(frame[5]) << 8 | frame[6];
    aircraft_table.records[11].address = crc24(0, 0) ^ ap;
    aircraft_table.records[11].age = 200;
}

// Decodes setup (untimed) and then frames once, untimed, before timing frames in turn.
void run(benchmark::State& state, const HexFrame* frames, int count,
         const HexFrame* setup = nullptr, int setup_count = 0, bool refused_expected = false) {
    QuietStdout quiet;
    fill_table();
    for (int i = 0; i < count; ++i) {
        const uint8_t df = frames[i].bytes[0] >> 3;
        if (df == 0 || df == 4 || df == 5) know_sender(frames[i]);
    }
    for (int i = 0; i < setup_count; ++i) {
        load(setup[i]);
        decode_message();
    }
    for (int i = 0; i < count; ++i) {
        load(frames[i]);
        decode_message();
    }
    int i = 0;
    for (auto _ : state) {
        load(frames[i]);
        decode_message();
        benchmark::DoNotOptimize(message_state.crc_ok);
        if (++i == count) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    if (!message_state.crc_ok && !refused_expected) state.SkipWithError("frame refused");
}

// DF 11 all-call reply of 4D2023, interrogator code 0.
void BM_DecodeDf11(benchmark::State& state) {
    const HexFrame f[] = {parse("5D4D20237A55A6")};
    run(state, f, 1);
}

// DF 17 airborne positions, even and odd in turn: every frame decodes a pair.
void BM_DecodeDf17PositionPair(benchmark::State& state) {
    const HexFrame f[] = {parse("8D40621D58C382D690C8AC2863A7"),
                          parse("8D40621D58C386435CC412692AD6")};
    run(state, f, 2);
}

// DF 17 airborne position, the same even half again: no pair decode.
void BM_DecodeDf17PositionEvenOnly(benchmark::State& state) {
    const HexFrame f[] = {parse("8D40621D58C382D690C8AC2863A7")};
    run(state, f, 1);
}

// DF 4 altitude reply of 4D2023, known through its all-call reply.
void BM_DecodeDf4(benchmark::State& state) {
    const HexFrame all_call[] = {parse("5D4D20237A55A6")};
    const HexFrame f[] = {parse("20000F1F684A6C")};
    run(state, f, 1, all_call, 1);
}

// DF 0 short air-air surveillance (recorded near Toulouse).
void BM_DecodeDf0(benchmark::State& state) {
    const HexFrame f[] = {parse("02E18CA8F1D2ED")};
    run(state, f, 1);
}

// DF 5 identity reply: the identity repeat count runs on every frame.
void BM_DecodeDf5(benchmark::State& state) {
    const HexFrame f[] = {parse("2800080069952A")};
    run(state, f, 1);
}

// DF 17 identification (type code 4): record found, nothing else decoded.
void BM_DecodeDf17Identification(benchmark::State& state) {
    const HexFrame f[] = {parse("8D48520A23512078E4D820574B39")};
    run(state, f, 1);
}

// DF 17 airborne velocity (type code 19).
void BM_DecodeDf17Velocity(benchmark::State& state) {
    const HexFrame f[] = {parse("8D48520A990C2C3158040B8EA54D")};
    run(state, f, 1);
}

// A DF 17 frame with one bit flipped: the parity check is all the work.
void BM_DecodeDf17Refused(benchmark::State& state) {
    const HexFrame f[] = {parse("8D48520A990C2C3158040B8EA54C")};
    run(state, f, 1, nullptr, 0, true);
}

}  // namespace

BENCHMARK(BM_DecodeDf0);
BENCHMARK(BM_DecodeDf5);
BENCHMARK(BM_DecodeDf11);
BENCHMARK(BM_DecodeDf17PositionPair);
BENCHMARK(BM_DecodeDf17PositionEvenOnly);
BENCHMARK(BM_DecodeDf4);
BENCHMARK(BM_DecodeDf17Identification);
BENCHMARK(BM_DecodeDf17Velocity);
BENCHMARK(BM_DecodeDf17Refused);
