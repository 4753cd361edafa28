// Parity, syndromes and single-bit repair on recorded frames. A DF 17 frame's last 24
// bits are its parity, so its syndrome is 0; an address/parity reply's syndrome is its
// sender's address; a DF 11 reply's is the interrogator code.
#include <gtest/gtest.h>

#include <cstring>

#include "modes/fields.h"
#include "support/hex_bytes.h"

namespace {

TEST(ModesParity, a_squitter_carries_the_parity_of_its_first_88_bits) {
    const auto f = hex_bytes("8D4840D6202CC371C32CE0576098");
    EXPECT_EQ(modes_parity(f.data(), 88), 0x576098u);
}

TEST(ModesParity, parity_of_a_bit_count_not_on_a_byte_boundary) {
    // One bit 1 then nothing: x^(0) * x^24 mod G, with G's x^24 term removed:
    // 0xFFF409 is x^24 mod G.
    const uint8_t one[] = {0x80};
    EXPECT_EQ(modes_parity(one, 1), 0xFFF409u);
    // The first 12 bits of 0xABC0 equal the byte-aligned 0x0ABC: leading zeros add
    // nothing to a remainder.
    const uint8_t a[] = {0xAB, 0xC0};
    const uint8_t b[] = {0x0A, 0xBC};
    EXPECT_EQ(modes_parity(a, 12), modes_parity(b, 16));
}

TEST(ModesParity, syndromes_of_recorded_frames) {
    const struct {
        const char* hex;    // input
        uint32_t syndrome;  // expected
    } cases[] = {
        {"8D4840D6202CC371C32CE0576098", 0},         // DF 17, clean
        {"20000CA8F70AA7", 0x3981E4},                // DF 4: the address
        {"2800080069952A", 0x3981E4},                // DF 5
        {"02E18CA8F1D2ED", 0x3981E4},                // DF 0
        {"80E1983858C3849C88498F37F445", 0x48520A},  // DF 16
        {"A0000D912004D0F4CB1820CC1BB2", 0x4D2023},  // DF 20
        {"A80018A7F899EB30A027FF961F62", 0x48520A},  // DF 21
        {"5D3981E46DC8E0", 0},                       // DF 11, interrogator code 0
        {"5D3981E46DC8EB", 0x0B},                    // DF 11, interrogator code 11
    };
    for (const auto& c : cases) {
        const auto f = hex_bytes(c.hex);
        EXPECT_EQ(modes_syndrome(f.data(), static_cast<int>(f.size())), c.syndrome) << c.hex;
    }
}

// The syndrome sums each data byte's share: every value at every place of every length
// (with a parity field that is not 0) matches the remainder worked a bit at a time.
TEST(ModesParity, the_syndrome_matches_the_remainder_for_every_byte_at_every_place) {
    for (int len = 3; len <= MODES_LONG_BYTES; ++len) {
        for (int at = 0; at < len - 3; ++at) {
            for (int v = 0; v < 256; ++v) {
                uint8_t f[MODES_LONG_BYTES] = {};
                f[at] = static_cast<uint8_t>(v);
                f[len - 3] = 0x12, f[len - 2] = 0x34, f[len - 1] = 0x56;
                uint32_t r = 0;
                for (int bit = 0; bit < (len - 3) * 8; ++bit) {
                    bool top = ((r >> 23) & 1) != ((f[bit / 8] >> (7 - bit % 8)) & 1);
                    r = (r << 1) & 0xFFFFFF;
                    if (top) r ^= 0xFFF409;
                }
                ASSERT_EQ(modes_syndrome(f, len), r ^ 0x123456u) << len << " " << at << " " << v;
            }
        }
    }
}

TEST(ModesFix, every_single_flipped_bit_past_the_df_is_repaired) {
    const auto clean = hex_bytes("8D4840D6202CC371C32CE0576098");
    for (int bit = 5; bit < 112; ++bit) {
        auto f = clean;
        f[bit >> 3] ^= static_cast<uint8_t>(0x80 >> (bit & 7));
        EXPECT_EQ(modes_fix_single_bit(f.data(), 14), bit);
        EXPECT_EQ(f, clean) << "bit " << bit;
    }
}

TEST(ModesFix, df_18_is_repaired_too) {
    // A DF 18 CF 0 frame: the KLM squitter's bytes with DF 18 and its parity redone.
    auto f = hex_bytes("904840D6202CC371C32CE0000000");
    const uint32_t p = modes_parity(f.data(), 88);
    f[11] = static_cast<uint8_t>(p >> 16);
    f[12] = static_cast<uint8_t>(p >> 8);
    f[13] = static_cast<uint8_t>(p);
    const auto clean = f;
    f[6] ^= 0x10;  // bit 52
    EXPECT_EQ(modes_fix_single_bit(f.data(), 14), 51);
    EXPECT_EQ(f, clean);
}

TEST(ModesFix, a_clean_frame_and_the_df_bits_are_left_alone) {
    auto f = hex_bytes("8D4840D6202CC371C32CE0576098");
    const auto clean = f;
    EXPECT_EQ(modes_fix_single_bit(f.data(), 14), -1);
    EXPECT_EQ(f, clean);
    // DF 17 with bit 4 flipped reads as DF 16: not a squitter, not repaired.
    f[0] ^= 0x08;
    const auto damaged = f;
    EXPECT_EQ(modes_fix_single_bit(f.data(), 14), -1);
    EXPECT_EQ(f, damaged);
}

TEST(ModesFix, two_flipped_bits_are_never_taken_for_one) {
    // The code's distance is above 4 over 112 bits: no pair of errors has the syndrome
    // of a single one, so a double error is never "repaired" into a third frame.
    const auto clean = hex_bytes("8D4840D6202CC371C32CE0576098");
    for (int a = 5; a < 112; ++a)
        for (int b = a + 1; b < 112; ++b) {
            auto f = clean;
            f[a >> 3] ^= static_cast<uint8_t>(0x80 >> (a & 7));
            f[b >> 3] ^= static_cast<uint8_t>(0x80 >> (b & 7));
            ASSERT_EQ(modes_fix_single_bit(f.data(), 14), -1) << "bits " << a << " " << b;
        }
}

TEST(ModesFix, short_frames_and_df_11_are_never_repaired) {
    auto f = hex_bytes("5D3981E46DC8E1");  // DF 11 whose last bit would hide in the IC
    const auto before = f;
    EXPECT_EQ(modes_fix_single_bit(f.data(), 7), -1);
    EXPECT_EQ(f, before);
    auto g = hex_bytes("8D4840D6202CC371C32CE0576098");
    g[13] ^= 1;
    g[0] = static_cast<uint8_t>((11 << 3) | 5);  // same bytes labelled DF 11
    EXPECT_EQ(modes_fix_single_bit(g.data(), 14), -1);
}

}  // namespace
