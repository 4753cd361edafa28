// The console's key layer, for runtime/console*.cpp (runtime/console.h is the public
// face, with kbhit, getch, the waits and delay): the bytes read from standard input and
// not yet taken, which getch and kbhit see one by one and the line layer
// (runtime/console_lines.h) takes its lines from. The buffer is refilled only when
// empty, so one is enough.
#pragma once
#include <cstdint>

bool keys_empty();
// Refills the buffer from standard input when it is empty. block: wait for bytes, the
// end of input or a signal. Returns true when bytes are waiting.
bool keys_fill(bool block);
// The next byte waiting (keys_empty must be false).
uint8_t keys_take();
// The bytes waiting arrived with the terminal in key mode (the tty did not echo them).
bool keys_unechoed();
// Reads from fd from now on, with nothing held and the input not ended.
void keys_reset(int fd, bool skip_delays);
