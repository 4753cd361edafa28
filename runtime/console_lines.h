// The console's line layer, for runtime/console*.cpp (runtime/console.h is the public
// face, with console_read_int, _word and _float): the formatted reads take whole lines
// from the key layer (runtime/console_keys.h) into a line buffer and parse from it
// character by character, as scanf reads its stream; what a read leaves stays for the
// next read.
#pragma once

// Forgets the line held (console_reset_for_input).
void lines_reset();
