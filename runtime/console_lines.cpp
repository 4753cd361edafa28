#include "runtime/console_lines.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdlib>

#include "runtime/console.h"
#include "runtime/console_keys.h"
#include "runtime/console_terminal.h"

namespace {

// The line the formatted reads parse from, NUL-terminated. A line longer than this is
// taken in pieces, which the character-by-character parsing joins up again.
constexpr size_t LINE_CAP = PATH_MAX + 256;
char line[LINE_CAP + 1];
size_t line_pos = 0;
size_t line_len = 0;

// Takes the next line, through its line feed (or as much as fits), into the line
// buffer. Keys typed ahead in key mode come first, as the DOS keyboard buffer gave
// them to the next entry; on a terminal they are echoed here, since the tty did not.
bool fetch_line() {
    line_pos = line_len = 0;
    line[0] = '\0';
    for (;;) {
        if (keys_empty()) {
            terminal_enter_line_mode();
            console_flush();
            if (!keys_fill(true)) {
                line[line_len] = '\0';
                return line_len > 0;
            }
        }
        bool echo = console_is_terminal() && console_output_is_terminal() && keys_unechoed();
        while (!keys_empty() && line_len < LINE_CAP) {
            char c = static_cast<char>(keys_take());
            line[line_len++] = c;
            if (echo) console_echo(static_cast<unsigned char>(c));
            if (c == '\n') {
                line[line_len] = '\0';
                return true;
            }
        }
        if (line_len == LINE_CAP) {
            line[line_len] = '\0';
            return true;
        }
    }
}

int line_peek() {
    if (console_interrupted()) return -1;
    if (line_pos == line_len && !fetch_line()) return -1;
    return static_cast<unsigned char>(line[line_pos]);
}

void line_take() {
    ++line_pos;
}

int skip_blanks() {
    int c;
    while ((c = line_peek()) >= 0 && std::isspace(c)) line_take();
    return c;
}

void discard_rest_of_line() {
    int c;
    while ((c = line_peek()) >= 0) {
        line_take();
        if (c == '\n') return;
    }
}

}  // namespace

void lines_reset() {
    line_pos = line_len = 0;
    line[0] = '\0';
}

int console_read_int(int* value) {
    console_flush();
    int c = skip_blanks();
    if (c < 0) return -1;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        line_take();
        c = line_peek();
    }
    if (c < 0 || !std::isdigit(c)) {
        discard_rest_of_line();
        return 0;
    }
    long long n = 0;
    while ((c = line_peek()) >= 0 && std::isdigit(c)) {
        if (n <= static_cast<long long>(INT_MAX) + 1) n = n * 10 + (c - '0');
        line_take();
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    *value = static_cast<int>(n);
    return 1;
}

int console_read_word(char* buf, size_t cap) {
    console_flush();
    int c = skip_blanks();
    if (c < 0) return -1;
    size_t n = 0;
    bool cut = false;
    while ((c = line_peek()) >= 0 && !std::isspace(c)) {
        if (n + 1 < cap)
            buf[n++] = static_cast<char>(c);
        else
            cut = true;
        line_take();
    }
    if (cap > 0) buf[n] = '\0';
    return cut || cap == 0 ? 0 : 1;
}

int console_read_float(float* value) {
    console_flush();
    int c = skip_blanks();
    if (c < 0) return -1;
    const char* start = line + line_pos;
    char* end = nullptr;
    float f = std::strtof(start, &end);
    if (end == start) return 0;
    line_pos += static_cast<size_t>(end - start);
    *value = f;
    return 1;
}
