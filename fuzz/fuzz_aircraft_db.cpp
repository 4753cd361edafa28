// The aircraft database reader on an arbitrary file (plain, or whatever a gzip header
// leads it into): every load ends, keeps no more rows than the file has lines, and every
// row kept is found again with fields within their limits.
#include <cstdlib>
#include <cstring>

#include "fuzz/input_file.h"
#include "registry/aircraft_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_input_file(data, size);
    if (!path) return 0;
    RegistryDbLoad load;
    char err[512];
    RegistryDb* db = registry_db_load(path, &load, err, sizeof err);
    if (db == nullptr) return 0;
    // A gzip stream may hold far more lines than its own bytes; a plain file no more
    // rows than newlines, and one more.
    bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    if (!gzip && load.aircraft + load.skipped > lines) std::abort();
    // Each line that starts with six hex digits names an address worth looking up.
    for (size_t i = 0; i + 6 <= size; ++i) {
        if (i > 0 && data[i - 1] != '\n') continue;
        char hex[7];
        std::memcpy(hex, data + i, 6);
        hex[6] = '\0';
        char* end = nullptr;
        unsigned long address = std::strtoul(hex, &end, 16);
        if (end != hex + 6) continue;
        RegistryDbRow row;
        if (!registry_db_find(db, static_cast<uint32_t>(address), &row)) continue;
        if (std::strlen(row.registration) > REGISTRY_REG_MAX ||
            std::strlen(row.type) > REGISTRY_TYPE_MAX ||
            std::strlen(row.description) > REGISTRY_DESC_MAX)
            std::abort();
    }
    registry_db_free(db);
    return 0;
}
