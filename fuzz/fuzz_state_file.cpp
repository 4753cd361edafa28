// The saved state's reader (feeds/state_file.h) on arbitrary bytes, both as a whole file
// and as the records of one whose header and checksum are right (so that the records'
// own checks are reached). Checked beyond "no crash": what is accepted stays within the
// limits, encodes and reads back the same, and a sky restored from it keeps its limit.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "feeds/state_file.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void try_bytes(const std::string& bytes) {
    StateContents c, again;
    std::string why;
    if (!state_decode(bytes, &c, &why)) {
        check(!why.empty() && c.aircraft.empty() && c.history.empty() && c.outline.empty());
        return;
    }
    check(c.aircraft.size() <= SKY_MAX_AIRCRAFT && c.outline.size() <= OUTLINE_HOURS);
    check(state_decode(state_encode(c), &again, &why));
    check(again.aircraft.size() == c.aircraft.size() && again.history.size() == c.history.size() &&
          again.outline.size() == c.outline.size());
    Sky* sky = sky_create(SkyConfig{});
    sky_restore(sky, c.aircraft);
    check(sky_stats(sky).aircraft <= SKY_MAX_AIRCRAFT);
    sky_destroy(sky);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string raw(reinterpret_cast<const char*>(data), size);
    try_bytes(raw);
    std::string framed = state_encode(StateContents{});
    framed.resize(framed.size() - 4);
    framed += raw;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(framed.data()), static_cast<uInt>(framed.size())));
    framed.append(reinterpret_cast<const char*>(&crc), sizeof crc);
    try_bytes(framed);
    return 0;
}
