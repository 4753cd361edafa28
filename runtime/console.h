// The operator's console as the DOS run-time gave it, over standard input/output.
// Two layers share standard input: formatted reads take whole lines into a line buffer
// and parse from it (what a read leaves stays for the next read); kbhit/getch see only
// the keystrokes not yet taken into a line. On a terminal getch takes one key without
// echo or Enter; on a pipe or file both layers read the same byte stream in order.
// At end of input (or after SIGINT/SIGTERM) every read behaves as at end of input.
// Inside: the key layer (runtime/console_keys.cpp), the line layer (console_lines.cpp),
// the terminal modes (console_terminal.cpp), the signals (console_signals.cpp) and the
// start, end and output (console.cpp).
#pragma once
#include <cstddef>

struct pollfd;

void console_init();     // terminal detection, signal handlers
void console_restore();  // puts the terminal back as it was (also at exit)
// SIGINT, SIGTERM and SIGHUP end the program with status 0. SIGQUIT, and a standard
// output whose reader has gone (EPIPE: SIGPIPE is ignored so that the write says so),
// end it as those signals do, once the main flow has closed the files and the terminal
// is restored: call this last. Returns when neither happened.
void console_end_as_signalled();
// For fuzz targets and tests that run the menu in-process: forgets every key and line
// held and the end of input, then reads from fd (a pipe or a file, never a terminal).
// skip_delays: delay returns at once, as a scripted input does not wait on the clock.
void console_reset_for_input(int fd, bool skip_delays);

// "%d": 1 and *value; 0 when the entry was not a number (the rest of its line is
// discarded); -1 at end of input.
int console_read_int(int* value);
// "%s": 1 and a token without blanks (at most cap-1 bytes, longer tokens are cut and
// give 0); -1 at end of input.
int console_read_word(char* buf, size_t cap);
// "%f": 1 and *value; 0 when not a number (value untouched, the text stays in the
// line for the next read); -1 at end of input.
int console_read_float(float* value);

// 1 when a keystroke is waiting (it is not taken). A look that found none stands for
// 2 ms, or until the next wait (console_look_again after a wait elsewhere).
int kbhit();
void console_look_again();
int getch();              // waits for one keystroke; at end of input returns 0
void delay(unsigned ms);  // returns early once the program is asked to end
// Waits up to ms for a keystroke (or the end of input, or a signal); returns kbhit().
int console_wait_key(unsigned ms);
// Waits until a keystroke comes (unless one waits already), the input ends, a signal
// comes, fd turns readable (-1: no descriptor) or timeout_ms passes (-1: no bound).
// Returns true when fd is readable. Flushes first, as console_flush_look does (its
// files' deadline may end the wait sooner). wait stands in for
// poll(2) over those descriptors (the halt of serial/hw.h, which may serve the hardware
// meanwhile); nullptr: poll.
bool console_wait_key_or(int fd, int timeout_ms, int (*wait)(pollfd*, int, int) = nullptr);
// Called by console_flush once the output is written, as at every wait: work that waits
// for the main flow's next pause (the feeds' hand-over of the frames just decoded).
// nullptr: none. Main flow only.
void console_set_flush_hook(void (*fn)());

bool console_quit_requested();  // SIGINT/SIGTERM seen or input ended
bool console_interrupted();     // SIGINT/SIGTERM (or SIGHUP, SIGQUIT, EPIPE) seen
bool console_is_terminal();
bool console_output_is_terminal();

// Unattended running (a station with no one at the keyboard): standard input is never
// read again, kbhit reports only SIGINT/SIGTERM, and SIGHUP no longer ends the program:
// console_take_hangup() reports it, once per signal (log rotation asks for a reopen).
void console_set_unattended();
bool console_take_hangup();

// Echo of a byte received on the line: on a terminal, bytes that are not printable
// ASCII, CR, LF or TAB are shown as '.'.
void console_echo(unsigned char c);

// Flushes standard output and the open text files.
void console_flush();
// The same at live mode's look at the line, which comes twenty-odd times a second:
// standard output is written at the first look after its text has waited LOOK_OUTPUT_MS
// (every third look at the full line rate, the screen about a tenth of a second behind
// at most) or once LOOK_OUTPUT_BLOCK waits, and the text files (File.log) once their bytes
// have waited LOOK_FILE_FLUSH_MS. *timeout_ms (-1: none) comes down to LOOK_LATE_MS after
// the next such write is due, so that it waits for a look where looks come, and ends the
// wait itself where none comes.
constexpr int LOOK_OUTPUT_MS = 70;
constexpr size_t LOOK_OUTPUT_BLOCK = 32 * 1024;
constexpr int LOOK_FILE_FLUSH_MS = 250;
constexpr int LOOK_LATE_MS = 60;
void console_flush_look(int* timeout_ms);
// For whatever writes standard output: a write failed with this errno (EPIPE ends the
// program as SIGPIPE would, after the clean way out).
void console_output_failed(int error);
