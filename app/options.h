// The command line: endpoints and chips of the two ports, the built-in receiver.
#pragma once
#include "machine/machine.h"

// 0: run with *config; 1: --help or --version printed, exit 0; 2: usage error printed
// on standard error, exit 2.
int options_parse(int argc, char** argv, MachineConfig* config);
