// Mode S parity: the remainder of the data bits times x^24 modulo the generator
// 0x1FFF409, a byte at a time through a table; and the single-bit repair, which relies
// on every one of the 112 bit positions of a long frame having its own syndrome.
#include <cstdint>

#include "modes/fields.h"

namespace {

constexpr uint32_t GENERATOR_LOW = 0xFFF409;  // 0x1FFF409 without its x^24 term
constexpr int LONG_BITS = MODES_LONG_BYTES * 8;
constexpr int DF_BITS = 5;

constexpr uint32_t shift_one(uint32_t r) {
    const bool top = r & 0x800000;
    r = (r << 1) & 0xFFFFFF;
    return top ? r ^ GENERATOR_LOW : r;
}

struct ParityTable {
    uint32_t entry[256];
};

constexpr ParityTable make_parity_table() {
    ParityTable t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b << 16;
        for (int i = 0; i < 8; ++i) r = shift_one(r);
        t.entry[b] = r;
    }
    return t;
}

constexpr ParityTable parity_table = make_parity_table();

// The same remainder a frame at a time: the parity is linear in the data bytes, so each
// byte's share, that of the byte followed by d zero bytes, comes from its own table and
// the shares are XORed, with no byte waiting for the one before (slicing by 11).
constexpr int DATA_BYTES_MAX = MODES_LONG_BYTES - 3;

struct SlicedTables {
    uint32_t after[DATA_BYTES_MAX][256];  // after[d][b]: byte b with d data bytes after it
};

constexpr SlicedTables make_sliced_tables() {
    SlicedTables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = parity_table.entry[b];
        for (int d = 0; d < DATA_BYTES_MAX; ++d) {
            t.after[d][b] = r;
            r = ((r << 8) & 0xFFFFFF) ^ parity_table.entry[r >> 16];
        }
    }
    return t;
}

constexpr SlicedTables sliced = make_sliced_tables();

// The syndrome of a long frame whose only error is bit i (0 = first on the air):
// x^(111 - i) modulo the generator, bits 88-111 being the parity field itself.
struct SyndromeTable {
    uint32_t of_bit[LONG_BITS];
};

constexpr SyndromeTable make_syndrome_table() {
    SyndromeTable t{};
    uint32_t s = 1;
    for (int i = LONG_BITS - 1; i >= 0; --i) {
        t.of_bit[i] = s;
        s = shift_one(s);
    }
    return t;
}

constexpr SyndromeTable syndrome_table = make_syndrome_table();

}  // namespace

uint32_t modes_parity(const uint8_t* bytes, int nbits) {
    uint32_t r = 0;
    const int whole = nbits / 8;
    for (int i = 0; i < whole; ++i)
        r = ((r << 8) & 0xFFFFFF) ^ parity_table.entry[((r >> 16) ^ bytes[i]) & 0xFF];
    for (int k = 0; k < nbits % 8; ++k) {
        const uint32_t bit = (bytes[whole] >> (7 - k)) & 1u;
        r = shift_one(r ^ (bit << 23));
    }
    return r;
}

uint32_t modes_syndrome(const uint8_t* bytes, int len) {
    if (len < 3) return 0;
    const uint32_t field = static_cast<uint32_t>(bytes[len - 3]) << 16 |
                           static_cast<uint32_t>(bytes[len - 2]) << 8 | bytes[len - 1];
    const int data = len - 3;
    if (data == DATA_BYTES_MAX) {
        uint32_t a = 0, b = 0;
        for (int i = 0; i < DATA_BYTES_MAX - 1; i += 2) {
            a ^= sliced.after[DATA_BYTES_MAX - 1 - i][bytes[i]];
            b ^= sliced.after[DATA_BYTES_MAX - 2 - i][bytes[i + 1]];
        }
        return field ^ a ^ b ^ sliced.after[0][bytes[DATA_BYTES_MAX - 1]];
    }
    if (data > DATA_BYTES_MAX) return field ^ modes_parity(bytes, data * 8);
    uint32_t r = 0;
    for (int i = 0; i < data; ++i) r ^= sliced.after[data - 1 - i][bytes[i]];
    return field ^ r;
}

// The DF bits are never repaired: a flipped DF bit of a frame received as DF 17 or 18
// would make it another format, and the repair must leave the format as received.
int modes_fix_single_bit(uint8_t* bytes, int len) {
    if (len != MODES_LONG_BYTES) return -1;
    const int df = bytes[0] >> 3;
    if (df != 17 && df != 18) return -1;
    const uint32_t s = modes_syndrome(bytes, len);
    if (s == 0) return -1;
    for (int i = DF_BITS; i < LONG_BITS; ++i) {
        if (syndrome_table.of_bit[i] != s) continue;
        bytes[i >> 3] ^= static_cast<uint8_t>(0x80 >> (i & 7));
        return i;
    }
    return -1;
}
