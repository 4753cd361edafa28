/*
 * Keeps the terminal settings found at start, derives a line and a key variant from them, and
 * switches standard input between the two. terminal_init must come first: until it has found a
 * terminal, the mode switches do nothing. They go through set_terminal, which raises the flag that
 * both restore calls test.
 */
#include "runtime/console_terminal.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "runtime/console.h"

namespace {

bool in_terminal = false;
bool out_terminal = false;
// The terminal as found, and the two modes the console switches between.
termios found_termios;
termios line_termios;
termios key_termios;
std::atomic<bool> terminal_changed{false};
bool key_mode = false;

void set_terminal(const termios& t, bool keys) {
    // Once a quit is signalled a switch is refused, leaving the settings the handler put back.
    if (!in_terminal || console_interrupted()) return;
    // Raised before the change, so a signal arriving just after tcsetattr already finds it set.
    terminal_changed.store(true);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    key_mode = keys;
}

}  // namespace

void terminal_init() {
    out_terminal = isatty(STDOUT_FILENO);
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &found_termios) == 0) {
        in_terminal = true;
        line_termios = found_termios;
        line_termios.c_lflag |= ICANON | ECHO;
        key_termios = found_termios;
        key_termios.c_lflag &= ~(ICANON | ECHO);
        key_termios.c_lflag |= ISIG;
        key_termios.c_cc[VMIN] = 1;
        key_termios.c_cc[VTIME] = 0;
        // One missing bit is enough: a terminal found with ICANON but without ECHO is switched
        // here.
        if ((found_termios.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO))
            set_terminal(line_termios, false);
    }
}

void terminal_enter_key_mode() {
    if (in_terminal && !key_mode) set_terminal(key_termios, true);
}

void terminal_enter_line_mode() {
    if (in_terminal && key_mode) set_terminal(line_termios, false);
}

bool terminal_in_key_mode() {
    return key_mode;
}

void terminal_restore() {
    if (in_terminal && terminal_changed.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &found_termios);
        key_mode = false;
    }
}

void terminal_restore_in_handler() {
    if (terminal_changed.load()) tcsetattr(STDIN_FILENO, TCSANOW, &found_termios);
}

void terminal_forget() {
    in_terminal = false;
    key_mode = false;
}

bool console_is_terminal() {
    return in_terminal;
}

bool console_output_is_terminal() {
    return out_terminal;
}
