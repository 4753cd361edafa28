// The fuzz input as a file the system can open by name: an in-memory file, named through
// /proc/self/fd, rewritten for each input (nothing is left on disk).
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The path of a file holding exactly data[0..size), or nullptr.
inline const char* fuzz_input_file(const uint8_t* data, size_t size) {
    static int fd = memfd_create("fuzz-input", 0);
    static char path[64];
    if (fd < 0) return nullptr;
    if (!path[0]) std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // Written over the last input, cut only when that was longer: emptying the file first
    // would free its pages for the next input to fault in again.
    static size_t last_size = 0;
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return nullptr;
    if (size < last_size && ftruncate(fd, static_cast<off_t>(size)) != 0) return nullptr;
    last_size = size;
    return path;
}
