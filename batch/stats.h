// The --stats table: what was read, refused, corrected and resolved, per DF and type
// code, over all the inputs.
#pragma once
#include <cstdio>

#include "batch/decode_file.h"

void stats_print(std::FILE* to, const DecodeCounts& c);
