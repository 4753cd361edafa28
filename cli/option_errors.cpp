/*
 * Turns a word getopt_long refused into a one-line reason in the caller's buffer, keeping no state
 * between calls. Long names are cut at '=' before use, then looked up again in the option table to
 * tell an unknown name from an ambiguous one.
 */
#include "cli/option_errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

const char* cli_option_text(const char* word, char* buf, size_t cap) {
    size_t n = std::strcspn(word, "=");
    // cap must be at least 1, or cap - 1 wraps round; "--com1=x" gives n = 6.
    if (n >= cap) n = cap - 1;
    std::memcpy(buf, word, n);
    buf[n] = '\0';
    return buf;
}

void cli_missing_value(const char* word, char* line, size_t cap) {
    char name[64];
    std::snprintf(line, cap, "option '%s' needs a value", cli_option_text(word, name, sizeof name));
}

void cli_refused_option(const char* word, int optopt, const option* table, char* line, size_t cap) {
    // A short option none has leaves optopt on its letter (and optind on its word when
    // more letters follow).
    if (optopt > ' ' && optopt < 127) {
        std::snprintf(line, cap, "unknown option '-%c'", optopt);
        return;
    }
    char name[64];
    cli_option_text(word, name, sizeof name);
    // A bare "--" stops here too: its empty name would be a prefix of every table entry.
    if (std::strncmp(name, "--", 2) != 0 || name[2] == '\0') {
        std::snprintf(line, cap, "unknown option '%s'", name);
        return;
    }
    const char* given = name + 2;
    int matches = 0;
    const option* match = nullptr;
    for (const option* o = table; o->name != nullptr; ++o) {
        if (std::strncmp(o->name, given, std::strlen(given)) != 0) continue;
        ++matches;
        match = o;
        // An exact name beats longer ones it begins: with "com" and "com1" in the table, "--com"
        // counts as one match.
        if (std::strcmp(o->name, given) == 0) {
            matches = 1;
            break;
        }
    }
    if (matches > 1)
        std::snprintf(line, cap, "ambiguous option '%s'", name);
    else if (matches == 1 && match->has_arg == no_argument)
        std::snprintf(line, cap, "option '--%s' takes no value", match->name);
    else
        std::snprintf(line, cap, "unknown option '%s'", name);
}

int cli_usage_error(const char* program, const char* fmt, ...) {
    std::fprintf(stderr, "%s: ", program);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fprintf(stderr, "\n%s: try '%s --help' for the options\n", program, program);
    return 2;
}
