// The batch decoder's reader on an arbitrary file (plain, or whatever a gzip or zstd
// header leads it into): every run ends, never counts more frames than the file could
// hold, and writes records that fit their room.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "batch/decode_file.h"
#include "fuzz/input_file.h"

namespace {

constexpr size_t SHORTEST_FRAME = 4;  // "*XX;"

// How many times c occurs in data[0..size), by memchr (not instrumented: a counting loop
// here would cost the fuzzer a comparison callback per byte).
size_t count_byte(const uint8_t* data, size_t size, uint8_t c) {
    size_t n = 0;
    const uint8_t* end = data + size;
    for (const uint8_t* p = data; (p = static_cast<const uint8_t*>(std::memchr(p, c, end - p)));
         ++p)
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const char* path = fuzz_input_file(data, size);
    if (!path || null_fd < 0) return 0;
    BatchOptions options;
    // The input's last byte picks the output and the sky's options, so every path is met.
    uint8_t pick = size > 0 ? data[size - 1] : 0;
    options.output = pick & 1 ? BatchOutput::aircraft : BatchOutput::messages;
    options.format = pick & 2 ? BatchFormat::jsonl : BatchFormat::csv;
    options.sky.fix = pick & 4;
    options.sky.have_receiver = pick & 8;
    options.sky.receiver_lat = 43.6;
    options.sky.receiver_lon = 1.4;
    // One output for the run (its 1 MiB buffer would otherwise be most of each input's
    // time), written out after each input.
    static Output out;
    if (!out.buf) output_open(&out, null_fd);
    Progress progress;
    DecodeCounts counts;
    char error[256];
    bool ok =
        decode_file(path, options, &out, &progress, false, nullptr, &counts, error, sizeof error);
    output_flush(&out);
    const bool plain =
        size < 2 ||
        !((data[0] == 0x1F && data[1] == 0x8B) ||
          (size >= 4 && data[0] == 0x28 && data[1] == 0xB5 && data[2] == 0x2F && data[3] == 0xFD));
    if (plain && !ok) __builtin_trap();  // only a compressed stream can fail
    if (plain && counts.bytes > size) __builtin_trap();
    // Each frame, accepted or rejected, began at a '*' or an '@' of its own ("*0;*0;*" is
    // three rejections in seven bytes, "@C;" one), and one accepted holds at least "*XX;".
    if (plain &&
        counts.frames + counts.rejected > count_byte(data, size, '*') + count_byte(data, size, '@'))
        __builtin_trap();
    if (plain && counts.frames * SHORTEST_FRAME > size) __builtin_trap();
    if (counts.sky.accepted > counts.frames || counts.sky.frames > counts.frames) __builtin_trap();
    return 0;
}
