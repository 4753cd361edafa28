/*
 * Formats into a stack buffer, then appends: longer output is cut at 511 bytes, failure appends
 * nothing.
 */
#include "feeds/appendf.h"

#include <cstdarg>
#include <cstdio>

void appendf(std::string* s, const char* fmt, ...) {
    char buf[APPENDF_MAX];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) s->append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}
