// The batch decoder: frame files (plain, gzip or zstd; "-" for standard input) read with
// the console reader's rules, every frame fed to a sky of its own per file, and one
// record per accepted frame (--messages) or per aircraft shown at the end (--aircraft)
// written as CSV or JSON lines. Files may be decoded several at a time (--jobs); the
// output is always that of decoding them one after the other.
#pragma once
#include <cstdint>
#include <vector>

#include "sky/sky.h"

enum class BatchOutput : uint8_t { messages, aircraft };
enum class BatchFormat : uint8_t { csv, jsonl };

struct BatchOptions {
    BatchOutput output = BatchOutput::messages;
    BatchFormat format = BatchFormat::csv;
    bool stats = false;                 // the counts table on standard error
    const char* output_path = nullptr;  // -o FILE; standard output when null
    SkyConfig sky;                      // --receiver, --max-range, --fix, --ttl
    int jobs = 1;                       // files decoded at a time
    bool progress = true;               // when standard error is a terminal
    std::vector<const char*> inputs;    // "-" is standard input
};

// Decodes every input in order into out_fd (the CSV header first). Errors are named on
// standard error; the others go on. Returns the exit status: 1 when an input or the
// output failed, 0 otherwise.
int batch_run(const BatchOptions& options, int out_fd);
