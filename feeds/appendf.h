// printf onto the end of a std::string, for the JSON and text documents the feeds build:
// at most APPENDF_MAX bytes a call (room for any double "%.6f" gives, so a document is
// never cut mid-number).
#pragma once
#include <cstddef>
#include <string>

constexpr size_t APPENDF_MAX = 512;

__attribute__((format(printf, 2, 3))) void appendf(std::string* s, const char* fmt, ...);
