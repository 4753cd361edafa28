// The frame reader on an arbitrary input file: every call ends, each frame it accepts
// took at least "*", a digit pair and ";" of the file, nothing is stored past the frame,
// frame_len stays within the frame.
#include <cstdio>

#include "app/frame_reader.h"
#include "fuzz/input_file.h"
#include "runtime/text_file.h"
#include "state/files.h"

namespace {

constexpr size_t SHORTEST_FRAME = 4;  // "*XX;"

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (std::freopen("/dev/null", "w", stdout) != nullptr);
    (void)quiet;
    const char* path = fuzz_input_file(data, size);
    if (!path) return 0;
    input_file = text_open(path, "r");
    if (!input_file) return 0;
    size_t accepted = 0;
    while (read_file_frame()) {
        // More frames than the file can hold means a call returned 1 without reading.
        if (++accepted * SHORTEST_FRAME > size) __builtin_trap();
        if (frame_len == 0 || frame_len > FRAME_MAX) __builtin_trap();
    }
    if (frame_len > FRAME_MAX) __builtin_trap();
    // At the end of the file the reader keeps answering 0.
    if (read_file_frame()) __builtin_trap();
    text_close(input_file);
    input_file = nullptr;
    return 0;
}
