// Altitude codes (25-ft and Gillham) and the 4096-code identity (squawk) field.
#include <bit>
#include <cstdint>

#include "modes/fields.h"

namespace {

// 13-bit AC field: C1 A1 C2 A2 C4 A4 M B1 Q B2 D2 B4 D4 (bit 12 first).
constexpr uint32_t AC13_M_BIT = 0x40;
constexpr uint32_t AC13_Q_BIT = 0x10;
// 12-bit field of an airborne position: C1 A1 C2 A2 C4 A4 B1 Q B2 D2 B4 D4.
constexpr uint32_t AC12_Q_BIT = 0x10;

uint32_t bit(uint32_t v, int from, int to) {
    return ((v >> from) & 1u) << to;
}

// With Q = 0 the Q position holds D1, which is only set above 126,700 ft and is left
// out, as every Gillham source below that height sends it as 0.
bool from_code11(uint32_t code11, bool q, int32_t* feet, bool* gillham) {
    int32_t f = 0;
    if (q) {
        f = static_cast<int32_t>(code11) * 25 - 1000;
    } else if (!modes_gillham_feet(code11, &f)) {
        return false;
    }
    *feet = f;
    if (gillham) *gillham = !q;
    return true;
}

}  // namespace

uint32_t modes_gray_to_binary(uint32_t gray) {
    for (uint32_t shift = 1; shift < 32; shift <<= 1) gray ^= gray >> shift;
    return gray;
}

bool modes_gillham_feet(uint32_t code11, int32_t* feet) {
    const uint32_t v = code11 & 0x7FF;
    // From C1 A1 C2 A2 C4 A4 B1 B2 D2 B4 D4 to D2 D4 A1 A2 A4 B1 B2 B4 C1 C2 C4: the
    // 500-ft Gray code in the top eight bits, the 100-ft code in the low three.
    const uint32_t w = bit(v, 10, 2) | bit(v, 9, 8) | bit(v, 8, 1) | bit(v, 7, 7) | bit(v, 6, 0) |
                       bit(v, 5, 6) | bit(v, 4, 5) | bit(v, 3, 4) | bit(v, 2, 10) | bit(v, 1, 3) |
                       bit(v, 0, 9);
    const uint32_t g = w >> 3;
    uint32_t k = w & 7;
    // C1 C2 C4 = 000, 101 and 111 are never sent (000 is also "no altitude"). They
    // are their own mirror images, so they can be refused before the reflection.
    if (k == 0 || k == 5 || k == 7) return false;
    // In odd 500-ft bands the 100-ft code runs backwards (the code is reflected).
    if (std::popcount(g) & 1) k = ((k & 1) << 2) | (k & 2) | ((k & 4) >> 2);
    int32_t c100 = static_cast<int32_t>(modes_gray_to_binary(k));
    if (c100 == 7) c100 = 5;  // Gray 100 (binary 7) is the fifth step
    *feet = 500 * static_cast<int32_t>(modes_gray_to_binary(g)) + 100 * (c100 - 1) - 1200;
    return true;
}

bool modes_ac13_feet(uint16_t ac13, int32_t* feet, bool* gillham) {
    const uint32_t ac = ac13 & 0x1FFF;
    // All zeros is "not available"; with M set the altitude is in metres, which no
    // airliner sends and which is kept unknown.
    if (ac == 0 || (ac & AC13_M_BIT)) return false;
    const uint32_t code11 = ((ac & 0x1F80) >> 2) | ((ac & 0x20) >> 1) | (ac & 0x0F);
    return from_code11(code11, ac & AC13_Q_BIT, feet, gillham);
}

bool modes_ac12_feet(uint16_t ac12, int32_t* feet, bool* gillham) {
    const uint32_t ac = ac12 & 0xFFF;
    if (ac == 0) return false;
    const uint32_t code11 = ((ac >> 1) & 0x7F0) | (ac & 0x0F);
    return from_code11(code11, ac & AC12_Q_BIT, feet, gillham);
}

uint16_t modes_squawk(uint16_t id13) {
    const uint32_t v = id13 & 0x1FFF;
    // Bit 12 first: C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4; each digit is 4 2 1.
    const uint32_t a = bit(v, 11, 0) | bit(v, 9, 1) | bit(v, 7, 2);
    const uint32_t b = bit(v, 5, 0) | bit(v, 3, 1) | bit(v, 1, 2);
    const uint32_t c = bit(v, 12, 0) | bit(v, 10, 1) | bit(v, 8, 2);
    const uint32_t d = bit(v, 4, 0) | bit(v, 2, 1) | bit(v, 0, 2);
    return static_cast<uint16_t>(a * 1000 + b * 100 + c * 10 + d);
}
