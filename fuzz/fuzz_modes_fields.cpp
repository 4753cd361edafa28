// modes/ on arbitrary bytes: modes_decode_fields and the single-bit repair on frames of
// every length, the CPR decodes on arbitrary fields and references. Checked beyond
// "no crash": a repaired frame has a clean parity and differs from the input in one bit
// only; a decoded position is a latitude and a longitude; a callsign is NUL-terminated
// and trimmed.
//
// Input: text starting with '*' is hex frames, one a line (the sample files); anything
// else is raw: the frame bytes first (up to 14), then, for the CPR decodes, 4 x 3 bytes
// of fields, a flags byte and two references as 8-byte doubles. Missing bytes are zero.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "modes/cpr.h"
#include "modes/fields.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void frame_checks(const uint8_t* bytes, int len) {
    ModesFields f;
    const bool decoded = modes_decode_fields(bytes, len, &f);
    check(decoded == (len == MODES_SHORT_BYTES || len == MODES_LONG_BYTES));
    check(std::memchr(f.callsign, '\0', sizeof f.callsign) != nullptr);
    const size_t n = std::strlen(f.callsign);
    check(n == 0 || f.callsign[n - 1] != ' ');
    check(f.category[2] == '\0');
    if (f.has & MF_SQUAWK) check(f.squawk <= 7777);
    if (f.has & (MF_GS | MF_TRACK)) check(std::isfinite(f.gs_kt) && std::isfinite(f.track_deg));
    if (f.has & MF_TRACK) check(f.track_deg >= 0 && f.track_deg < 360);
    if (len != MODES_LONG_BYTES) return;
    uint8_t copy[MODES_LONG_BYTES];
    std::memcpy(copy, bytes, sizeof copy);
    const int bit = modes_fix_single_bit(copy, len);
    if (bit < 0) {
        check(std::memcmp(copy, bytes, sizeof copy) == 0);
        return;
    }
    check(bit >= 5 && bit < 112);
    check(modes_syndrome(copy, len) == 0);
    copy[bit >> 3] ^= static_cast<uint8_t>(0x80 >> (bit & 7));
    check(std::memcmp(copy, bytes, sizeof copy) == 0);
}

uint32_t field17(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]) & 0x1FFFF;
}

void cpr_checks(const uint8_t* p) {
    const uint8_t flags = p[12];
    double ref_lat, ref_lon;
    std::memcpy(&ref_lat, p + 13, 8);
    std::memcpy(&ref_lon, p + 21, 8);
    const bool odd = flags & 1, surface = flags & 2;
    double lat = 0, lon = 0;
    if (modes_cpr_global(field17(p), field17(p + 3), field17(p + 6), field17(p + 9), odd, surface,
                         ref_lat, ref_lon, &lat, &lon)) {
        check(lat >= -90 && lat <= 90);
        check(lon >= -180 && lon < 180);
    }
    if (modes_cpr_local(field17(p), field17(p + 3), odd, surface, ref_lat, ref_lon, &lat, &lon)) {
        check(lat >= -90 && lat <= 90);
        check(!(lon < -180) && !(lon >= 180));  // NaN for a NaN reference
    }
    check(modes_cpr_nl(ref_lat) >= 1 && modes_cpr_nl(ref_lat) <= 59);
    check(modes_cpr_nl_formula(ref_lon) >= 1 && modes_cpr_nl_formula(ref_lon) <= 59);
    (void)modes_distance_nm(ref_lat, ref_lon, lat, lon);
}

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void hex_lines(const uint8_t* data, size_t size) {
    size_t i = 0;
    while (i < size) {
        while (i < size && data[i] != '*') ++i;
        ++i;
        uint8_t bytes[MODES_LONG_BYTES] = {};
        int len = 0;
        while (i + 1 < size && len < MODES_LONG_BYTES && hex_value(data[i]) >= 0 &&
               hex_value(data[i + 1]) >= 0) {
            bytes[len++] = static_cast<uint8_t>(hex_value(data[i]) << 4 | hex_value(data[i + 1]));
            i += 2;
        }
        if (len > 0) frame_checks(bytes, len);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == '*') {
        hex_lines(data, size);
        return 0;
    }
    uint8_t buf[MODES_LONG_BYTES + 29] = {};
    std::memcpy(buf, data, size < sizeof buf ? size : sizeof buf);
    const int len = size < MODES_LONG_BYTES ? static_cast<int>(size) : MODES_LONG_BYTES;
    frame_checks(buf, len);
    cpr_checks(buf + MODES_LONG_BYTES);
    return 0;
}
