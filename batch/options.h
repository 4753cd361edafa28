// The batch decoder's command line: getopt-style long options (--jobs N and --jobs=N
// alike), -o and -j as short ones, file names anywhere, "--" before a name that starts
// with '-'. Usage errors are one "modes-decode: ..." line and a hint on standard error.
#pragma once
#include "batch/batch.h"

// 0: run with *options; 1: --help or --version printed, exit 0; 2: usage error, exit 2.
int batch_options_parse(int argc, char** argv, BatchOptions* options);
