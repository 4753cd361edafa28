// Text files as the DOS run-time opened them: reading drops carriage returns and ends
// at byte 26 (Ctrl-Z); writing stores the bytes as they are (LF line ends).
#pragma once
#include <cstddef>
#include <cstdint>

struct TextFile;

// mode: "r", "rt", "a+t" or "w". nullptr when the file cannot be opened.
TextFile* text_open(const char* name, const char* mode);
void text_close(TextFile* f);

// 1 and the byte in *byte, or 0 at the end of the file.
int text_read(TextFile* f, uint8_t* byte);
// The bytes read ahead, as text_read would give them one by one: a pointer and their
// count, 0 at the end of the file. text_take(f, n) takes the first n of them.
size_t text_peek(TextFile* f, const uint8_t** bytes);
void text_take(TextFile* f, size_t n);

// Number of bytes written. A failing write is reported once per file on standard error.
size_t text_write(TextFile* f, const void* data, size_t n);

// Flushes every open file (called whenever the main flow waits).
void text_flush_all();
