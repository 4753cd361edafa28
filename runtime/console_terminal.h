// The console's terminal modes, for runtime/console*.cpp (runtime/console.h is the
// public face). On a terminal the console switches between line mode (canonical, echo:
// the tty edits the line) for the formatted reads and key mode (one key at a time, no
// echo, signals still on so Ctrl-C works) for getch and kbhit, and puts the terminal
// back as it found it. Off a terminal every call here does nothing.
#pragma once

// Which of standard input and output are terminals; a terminal found in neither mode
// is put in line mode.
void terminal_init();
void terminal_enter_key_mode();
void terminal_enter_line_mode();
// The mode bytes read now arrive in: true in key mode (the tty did not echo them).
bool terminal_in_key_mode();
// The terminal as found (console_restore).
void terminal_restore();
// The same from a signal handler: async-signal-safe.
void terminal_restore_in_handler();
// Input comes from elsewhere now (console_reset_for_input): no terminal to switch.
void terminal_forget();
