// One input through the reader and a sky of its own: its records into an Output, its
// counts for the statistics.
#pragma once
#include <cstddef>
#include <cstdint>

#include "batch/batch.h"
#include "batch/output.h"
#include "batch/progress.h"
#include "sky/sky.h"

struct DecodeCounts {
    uint64_t files = 0;
    uint64_t files_failed = 0;
    uint64_t bytes = 0;  // decompressed
    uint64_t lines = 0;
    uint64_t frames = 0;        // whole frames read (a '*' ... ';' of hex digits)
    uint64_t rejected = 0;      // frame texts spoilt (bad character, odd digits, too long)
                                // or cut short by the end of the input
    uint64_t noise_lines = 0;   // lines with text and no frame on them
    uint64_t wrong_length = 0;  // whole frames neither 56 nor 112 bits long
    SkyStats sky = {};
};

// Adds b's counts to a's.
void decode_counts_add(DecodeCounts* a, const DecodeCounts& b);

// Called after each block with the bytes of the file itself still to read (-1 when its
// size is unknown): --jobs moves the job furthest from its end to a core set free.
struct BlockHook {
    void (*after_block)(void* owner, int64_t left) = nullptr;
    void* owner = nullptr;
};

// Decodes path ("-": standard input) into out. draw_progress: this thread draws the
// progress line (it always adds to progress's counts). hook may be null. False when the
// input could not be read whole; error then holds the reason. What was decoded before it
// is written.
bool decode_file(const char* path, const BatchOptions& options, Output* out, Progress* progress,
                 bool draw_progress, const BlockHook* hook, DecodeCounts* counts, char* error,
                 size_t error_cap);
