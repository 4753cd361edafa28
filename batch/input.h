// An input file's bytes, decompressed: plain text, gzip (any number of members) or zstd
// (any number of frames), told apart by their first bytes, never by the name. "-" is
// standard input. Reads are large blocks; a corrupt or truncated stream is an error
// with a message, after every byte decoded before it (a checksum that fails at the end
// of a stream comes after the whole stream's bytes).
#pragma once
#include <cstddef>
#include <cstdint>

struct Input;

enum class InputKind : uint8_t { plain, gzip, zstd };

// Null when the file cannot be opened; err then holds the reason ("No such file ...").
Input* input_open(const char* path, char* err, size_t err_cap);
void input_close(Input* in);

// Up to cap decompressed bytes: the count, 0 at the end, -1 on an error (message in err).
long input_read(Input* in, uint8_t* buf, size_t cap, char* err, size_t err_cap);

InputKind input_kind(const Input* in);
// Bytes of the file itself consumed so far, and its size (-1 for a pipe or a terminal).
uint64_t input_raw_done(const Input* in);
int64_t input_raw_size(const Input* in);
