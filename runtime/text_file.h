// Text files as the DOS run-time opened them: reading drops carriage returns and ends
// at byte 26 (Ctrl-Z); writing stores the bytes as they are (LF line ends).
// A file opened for writing is held under a POSIX record lock for as long as it is
// open, so two programs never write one file at once; writes go through the file's own
// buffer and write(2), so every byte the disk refused is known and counted.
#pragma once
#include <cstddef>
#include <cstdint>

struct TextFile;

// mode: "r", "rt", "a+t" or "w". nullptr (errno set) when the file cannot be opened.
// "a+t" and "w" open without truncating, take the lock, and only then does "w" empty
// the file. When another process holds the lock: nullptr, errno EAGAIN, and
// *lock_holder (when given) that process's pid (-1 when the system does not say).
TextFile* text_open(const char* name, const char* mode, long* lock_holder = nullptr);
// Writes out what the buffer holds and closes. Bytes that could not be written while
// the file was open are reported here, once, on standard error.
void text_close(TextFile* f);

// 1 and the byte in *byte, or 0 at the end of the file.
int text_read(TextFile* f, uint8_t* byte);
// Bytes of the file not yet read (at least 0): those read ahead, then the rest as stored.
uint64_t text_bytes_left(TextFile* f);
// The bytes read ahead, as text_read would give them one by one: a pointer and their
// count, 0 at the end of the file. text_take(f, n) takes the first n of them.
size_t text_peek(TextFile* f, const uint8_t** bytes);
void text_take(TextFile* f, size_t n);

// Queues the bytes (all of them are taken); a write that fails later is reported once
// per file on standard error and its bytes are counted.
size_t text_write(TextFile* f, const void* data, size_t n);
// Bytes that could not be written to f so far.
uint64_t text_bytes_lost(const TextFile* f);

// Writes out every open file's buffer (called whenever the main flow waits).
void text_flush_all();
// Writes out the buffers whose first byte has waited age_ms or more; returns the time
// in ms until the next of the others is due (-1: none waits). For a wait that comes
// round many times a second (live mode's look at the line): each file is written a few
// times a second instead of at every look.
int text_flush_aged(int age_ms);
