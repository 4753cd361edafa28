// Before a program opens anything: a standard input, output or error closed by whoever
// started it (`<&-`, `>&-`, `2>&-`) is opened on /dev/null, so that no socket, device or
// file takes its number (a closed input then reads as empty, a closed output writes
// nowhere).
#pragma once

void cli_hold_standard_descriptors();
