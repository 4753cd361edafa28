// modes_decode_fields per frame, beside decode_message on the same frames: the mix of
// the three recordings of tests/data (DF 0, 4, 5, 11, 16, 17, 20, 21; velocities,
// positions, identifications), each frame in turn; then single message types, the
// single-bit repair of a damaged squitter and the CPR decodes. decode_message runs on
// the console's table and prints its CPR trace lines (standard output to /dev/null).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/quiet_stdout.h"
#include "decode/message.h"
#include "modes/cpr.h"
#include "modes/fields.h"
#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

// bytes is always the long size, so copying the whole array is valid for both lengths; only the
// first len bytes come from the hex, and the rest stay zero.
struct Frame {
    uint8_t bytes[MODES_LONG_BYTES];
    int len;
};

// Two digits make one byte: the 14 digits "5D3981E46DC8EB" give len 7, and 28 digits give 14. The
// division drops an odd last digit.
Frame parse(const std::string& hex) {
    Frame f{};
    f.len = static_cast<int>(hex.size() / 2);
    // Keeps a longer line from running past bytes; its extra digits are ignored.
    if (f.len > MODES_LONG_BYTES) f.len = MODES_LONG_BYTES;
    for (int i = 0; i < f.len; ++i) {
        // sscanf stores nothing when it meets no hex digit, so such a pair becomes 0.
        unsigned b = 0;
        std::sscanf(hex.c_str() + 2 * i, "%2X", &b);
        f.bytes[i] = static_cast<uint8_t>(b);
    }
    return f;
}

// Every "*HEX;" of the three recordings, in file order.
const std::vector<Frame>& recorded_mix() {
    // Built on the first call and kept. Both callers fetch it before their timed loop, so reading
    // the files is not measured.
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> out;
        for (const char* name : {"traffic-toulouse-2020-02-12.txt", "rs1090-short-flights-ts.txt",
                                 "antirez-modes1.txt"}) {
            // A recording that cannot be opened yields no lines and the others still count; the
            // list is empty only if none gives a frame.
            std::ifstream in(std::string(MODES_SOURCE_DIR) + "/tests/data/" + name);
            std::string line;
            while (std::getline(in, line)) {
                const auto star = line.find('*'), semi = line.find(';');
                if (star == std::string::npos || semi == std::string::npos || semi < star) continue;
                out.push_back(parse(line.substr(star + 1, semi - star - 1)));
            }
        }
        return out;
    }();
    return frames;
}

void BM_FieldsRecordedMix(benchmark::State& state) {
    const auto& frames = recorded_mix();
    // The loop reads frames[0] straight away, so an empty list has to end here.
    if (frames.empty()) {
        state.SkipWithError("tests/data recordings not found");
        return;
    }
    size_t i = 0;
    ModesFields f;
    for (auto _ : state) {
        modes_decode_fields(frames[i].bytes, frames[i].len, &f);
        benchmark::DoNotOptimize(f);
        if (++i == frames.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// decode_message takes its input from the globals frame and frame_len. The table is kept between
// iterations, so later rounds of the mix meet aircraft already entered by earlier ones.
void BM_DecodeMessageRecordedMix(benchmark::State& state) {
    const auto& frames = recorded_mix();
    if (frames.empty()) {
        state.SkipWithError("tests/data recordings not found");
        return;
    }
    QuietStdout quiet;
    // The library may call this function several times while it settles the iteration count; each
    // call starts from a fresh table and state.
    aircraft_table = AircraftTable{};
    message_state = MessageState{};
    size_t i = 0;
    for (auto _ : state) {
        // Copies the full array, so a short frame also overwrites the tail of a long one before
        // it. This copy is part of the measured time.
        std::memcpy(frame, frames[i].bytes, sizeof frames[i].bytes);
        frame_len = static_cast<uint8_t>(frames[i].len);
        decode_message();
        benchmark::DoNotOptimize(message_state.crc_ok);
        if (++i == frames.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// The hex is parsed once, outside the timing; the loop then decodes the same frame each time.
void fields_of(benchmark::State& state, const char* hex) {
    const Frame fr = parse(hex);
    ModesFields f;
    for (auto _ : state) {
        modes_decode_fields(fr.bytes, fr.len, &f);
        benchmark::DoNotOptimize(f);
    }
    state.SetItemsProcessed(state.iterations());
}

// The format is the top five bits of the first byte: 0x5D >> 3 = 11.
void BM_FieldsDf11(benchmark::State& s) {
    fields_of(s, "5D3981E46DC8EB");
}
void BM_FieldsDf4(benchmark::State& s) {
    fields_of(s, "20000CA8F70AA7");
}
void BM_FieldsDf21(benchmark::State& s) {
    fields_of(s, "A80018A7F899EB30A027FF961F62");
}
// 0xA0 >> 3 = 20, and the fifth byte, 0x20, is the register number.
void BM_FieldsDf20Bds20(benchmark::State& s) {
    fields_of(s, "A0000D912004D0F4CB1820CC1BB2");
}
// DF 17 (0x8D >> 3); the type code is the top five bits of the fifth byte, here 0x20 >> 3 = 4.
void BM_FieldsIdentification(benchmark::State& s) {
    fields_of(s, "8D4840D6202CC371C32CE0576098");
}
// Type code 0x58 >> 3 = 11, an airborne position.
void BM_FieldsPosition(benchmark::State& s) {
    fields_of(s, "8D40621D58C382D690C8AC2863A7");
}
void BM_FieldsVelocity(benchmark::State& s) {
    fields_of(s, "8D48520A990C2C3158040B8EA54D");
}

// One flipped bit in the middle of the ME: the syndrome, the table search, the repair.
void BM_FixSingleBit(benchmark::State& state) {
    const Frame clean = parse("8D48520A990C2C3158040B8EA54D");
    for (auto _ : state) {
        // A new copy each time, so exactly one bit is wrong whatever the last repair left. The
        // copy and the flip are timed too.
        Frame f = clean;
        // Byte 7 goes from 0x31 to 0x21.
        f.bytes[7] ^= 0x10;
        benchmark::DoNotOptimize(modes_fix_single_bit(f.bytes, f.len));
        benchmark::DoNotOptimize(f);
    }
    state.SetItemsProcessed(state.iterations());
}

// An even and odd pair fixes an airborne position by itself, so the reference is left at 0, 0.
void BM_CprGlobalAirborne(benchmark::State& state) {
    double lat = 0, lon = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            modes_cpr_global(93000, 51372, 74158, 50194, false, false, 0, 0, &lat, &lon));
        benchmark::DoNotOptimize(lat);
    }
    state.SetItemsProcessed(state.iterations());
}

// Surface CPR zones span a quarter of the airborne ones, so a pair fits several places and a
// nearby reference has to choose between them.
void BM_CprGlobalSurface(benchmark::State& state) {
    double lat = 0, lon = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            modes_cpr_global(76450, 13216, 27116, 4921, true, true, 33.64, -84.43, &lat, &lon));
        benchmark::DoNotOptimize(lat);
    }
    state.SetItemsProcessed(state.iterations());
}

// One message and a nearby reference position, with no partner message to pair.
void BM_CprLocal(benchmark::State& state) {
    double lat = 0, lon = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(modes_cpr_local(20067, 18828, true, false, 43.5, 1.5, &lat, &lon));
        benchmark::DoNotOptimize(lat);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Benchmarks run in the order registered, so unless a filter skips this one, its first call loads
// the recordings for the next.
BENCHMARK(BM_FieldsRecordedMix);
BENCHMARK(BM_DecodeMessageRecordedMix);
BENCHMARK(BM_FieldsDf11);
BENCHMARK(BM_FieldsDf4);
BENCHMARK(BM_FieldsDf21);
BENCHMARK(BM_FieldsDf20Bds20);
BENCHMARK(BM_FieldsIdentification);
BENCHMARK(BM_FieldsPosition);
BENCHMARK(BM_FieldsVelocity);
BENCHMARK(BM_FixSingleBit);
BENCHMARK(BM_CprGlobalAirborne);
BENCHMARK(BM_CprGlobalSurface);
BENCHMARK(BM_CprLocal);
