/*
 * Holds the two program-wide file handles, where null means not open, and opens and closes the
 * files behind them.
 */
#include "state/files.h"

#include <cerrno>
#include <cstdio>

TextFile* input_file = nullptr;
TextFile* log_file = nullptr;
const char* const LOG_FILE_NAME = "File.log";

TextFile* files_open_log(const char* mode) {
    long holder = 0;
    log_file = text_open(LOG_FILE_NAME, mode, &holder);
    if (!log_file && holder != 0) {
        // The flush and the message below may change errno, so the caller's value is kept across
        // them.
        int error = errno;
        std::fflush(stdout);
        if (holder > 0)
            std::fprintf(stderr, "modes-console: %s is in use by another process (pid %ld)\n",
                         LOG_FILE_NAME, holder);
        else
            std::fprintf(stderr, "modes-console: %s is in use by another process\n", LOG_FILE_NAME);
        errno = error;
    }
    return log_file;
}

void files_close_all() {
    if (input_file) text_close(input_file);
    if (log_file) text_close(log_file);
    // Cleared so that a second call closes nothing twice.
    input_file = nullptr;
    log_file = nullptr;
}
