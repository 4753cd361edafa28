// modes-decode: the batch decoder's program (see batch/batch.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch/batch.h"
#include "batch/options.h"
#include "cli/standard_descriptors.h"
#include "sky/sky_options.h"

// The steps are ordered so that the output file is opened, and emptied by O_TRUNC, only once the
// options and the aircraft database have been accepted. Exits after the database is opened close
// it first.
int main(int argc, char** argv) {
    cli_hold_standard_descriptors();
    BatchOptions options;
    int parsed = batch_options_parse(argc, argv, &options);
    // 1 means help or version text was printed, which counts as success.
    if (parsed == 1) return 0;
    if (parsed == 2) return 2;
    if (!sky_options_open_aircraft_db(&options.sky, "modes-decode")) return 2;
    int out_fd = 1;
    if (options.output_path) {
        out_fd = open(options.output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out_fd < 0) {
            std::fprintf(stderr, "modes-decode: cannot open %s: %s\n", options.output_path,
                         std::strerror(errno));
            sky_options_close_aircraft_db(&options.sky);
            return 1;
        }
    }
    int status = batch_run(options, out_fd);
    sky_options_close_aircraft_db(&options.sky);
    // A delayed write error may surface only at close, so its result can still turn a good status
    // into 1. Standard output is not closed here.
    if (options.output_path && close(out_fd) != 0) {
        std::fprintf(stderr, "modes-decode: cannot write %s: %s\n", options.output_path,
                     std::strerror(errno));
        status = 1;
    }
    return status;
}
