// What a program says when getopt_long refuses a word of its command line, one line
// without the program's name (each program adds its own, and its hint):
//   option '--com1' needs a value       (getopt_long answered ':')
//   unknown option '--bogus'            (answered '?': no option has that name)
//   unknown option '-x'                 (a short option none has)
//   ambiguous option '--com'            (the start of more than one name)
//   option '--help' takes no value      (--help=yes)
// Pure but for cli_usage_error, which writes the line, and the hint under it, to standard
// error.
#pragma once
#include <getopt.h>

#include <cstddef>

// The option as written, without any "=VALUE", into buf (cut to cap - 1 characters).
const char* cli_option_text(const char* word, char* buf, size_t cap);

// getopt_long answered ':' for word (argv[optind - 1]): "option '--x' needs a value".
void cli_missing_value(const char* word, char* line, size_t cap);

// getopt_long answered '?' with optopt for word (argv[optind - 1]) over table (ended by
// an entry whose name is null): the line that says why.
void cli_refused_option(const char* word, int optopt, const option* table, char* line, size_t cap);

// Says "PROGRAM: " and the line fmt makes, then "PROGRAM: try 'PROGRAM --help' for the
// options", on standard error. Returns 2, the exit status of a usage error.
int cli_usage_error(const char* program, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
