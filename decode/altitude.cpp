#include "decode/altitude.h"

#include <bit>

#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

// AC field of DF 4, bits 12..0: C1 A1 C2 A2 C4 A4 M B1 Q B2 D2 B4 D4.
constexpr uint32_t AC_M_BIT = 0x40;
constexpr uint32_t AC_Q_BIT = 0x10;

// Squeezes M and Q out of the 13-bit AC field: C1 A1 C2 A2 C4 A4 B1 B2 D2 B4 D4.
uint32_t ac_without_m_and_q(uint32_t ac) {
    return ((ac & 0x1F80) >> 2) | ((ac & 0x20) >> 1) | (ac & 0x0F);
}

uint32_t bit(uint32_t v, int from, int to) {
    return ((v >> from) & 1u) << to;
}

// From C1 A1 C2 A2 C4 A4 B1 B2 D2 B4 D4 to D2 D4 A1 A2 A4 B1 B2 B4 C1 C2 C4, so the
// 500-ft Gray code is the top eight bits and the 100-ft code the low three.
uint32_t gillham_reorder(uint32_t v) {
    return bit(v, 10, 2) | bit(v, 9, 8) | bit(v, 8, 1) | bit(v, 7, 7) | bit(v, 6, 0) |
           bit(v, 5, 6) | bit(v, 4, 5) | bit(v, 3, 4) | bit(v, 2, 10) | bit(v, 1, 3) | bit(v, 0, 9);
}

// The 13-bit AC field in feet; false when it holds none: all zeros is "not
// available", and with M set the altitude is in metres.
bool ac_to_feet(uint32_t ac, float* feet) {
    if (ac == 0 || (ac & AC_M_BIT)) return false;
    const uint32_t v = ac_without_m_and_q(ac);
    if (ac & AC_Q_BIT) {
        *feet = static_cast<float>(static_cast<int32_t>(v) * 25 - 1000);
        return true;
    }
    return gillham_to_feet(v, feet);
}

}  // namespace

uint32_t gray_to_binary(uint32_t gray) {
    uint32_t v = gray;
    v ^= v >> 1;
    v ^= v >> 2;
    v ^= v >> 4;
    v ^= v >> 8;
    v ^= v >> 16;
    return v;
}

bool gillham_to_feet(uint32_t code11, float* feet) {
    const uint32_t w = gillham_reorder(code11 & 0x7FF);
    const uint32_t g = w >> 3;
    uint32_t k = w & 7;
    // Mode C never sends C1 C2 C4 = 000, 101 or 111; 000 is also the all-zero
    // "no altitude" field. These patterns are symmetric, so test before the reversal.
    if (k == 0 || k == 5 || k == 7) return false;
    // The 100-ft code counts down in odd 500-ft bands (the code is reflected).
    if (std::popcount(g) & 1) k = ((k & 1) << 2) | (k & 2) | ((k & 4) >> 2);
    const int32_t g500 = static_cast<int32_t>(gray_to_binary(g));
    int32_t c100 = static_cast<int32_t>(gray_to_binary(k));
    if (c100 == 7) c100 = 5;
    c100 -= 1;
    *feet = static_cast<float>(500 * g500 + 100 * c100 - 1200);
    return true;
}

// An altitude that is not there leaves decoded_altitude as it was.
void decode_altitude(uint8_t mode) {
    float feet = 0;
    bool known = false;
    if (mode == 1) {
        known = ac_to_feet(((static_cast<uint32_t>(frame[2]) << 8) | frame[3]) & 0x1FFF, &feet);
    } else if (mode == 0) {
        const AircraftRecord* r = aircraft_record(message_state.slot);
        known = r != nullptr && gillham_to_feet(r->altitude_code, &feet);
    }
    message_state.altitude_known = known ? 1 : 0;
    if (known) message_state.decoded_altitude = feet;
}
