// The frame reader on an arbitrary input file: every call stops, nothing is stored past
// the frame, frame_len stays within the frame.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/files.h"
#include "app/frame_reader.h"
#include "platform/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (std::freopen("/dev/null", "w", stdout) != nullptr);
    static char path[64];
    if (!path[0]) {
        std::snprintf(path, sizeof path, "/tmp/fuzz-frames-%d.txt", static_cast<int>(getpid()));
    }
    (void)quiet;
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    input_file = text_open(path, "r");
    if (!input_file) return 0;
    // Each call takes at least one byte or ends the file, so size + 2 calls are enough.
    for (size_t calls = 0; calls < size + 2; ++calls) {
        if (!read_file_frame()) break;
        if (frame_len > FRAME_MAX) __builtin_trap();
    }
    text_close(input_file);
    input_file = nullptr;
    return 0;
}
