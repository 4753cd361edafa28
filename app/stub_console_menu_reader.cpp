// Temporary: stand-ins until the module lands.
#include "app/frame_reader.h"
#include "app/menu.h"
#include "platform/console.h"
uint8_t frame[FRAME_MAX];
uint8_t frame_len;
uint8_t read_file_frame() { return 0; }
uint8_t receiver_link(uint8_t) { return 0; }
uint32_t frames_rejected() { return 0; }
int menu_main() { return 0; }
void console_init() {}
void console_restore() {}
// The three readers report failure with -1 and leave the caller's variable or buffer untouched.
int console_read_int(int*) { return -1; }
int console_read_word(char*, size_t) { return -1; }
int console_read_float(float*) { return -1; }
// A key is always reported as waiting, so a loop that polls for one does not spin.
int kbhit() { return 1; }
int getch() { return 0; }
void delay(unsigned) {}
// Loops that poll this end at once.
bool console_quit_requested() { return true; }
bool console_is_terminal() { return false; }
void console_echo(unsigned char) {}
void console_flush() {}
