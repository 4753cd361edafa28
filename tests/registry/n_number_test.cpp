// United States N-numbers from addresses: pairs worked by hand from the rule (marks,
// then their letter suffixes, then their digit extensions), both ends of the range and
// the edges between subtrees, and the whole range one to one.
#include "registry/n_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(NNumber, pairs_worked_from_the_rule) {
    const struct {
        uint32_t address;  // input
        const char* n;     // expected
    } cases[] = {
        {0xA00001, "N1"},   // first of the range
        {0xA00002, "N1A"},  // a mark's letters come before its digits
        {0xA00003, "N1AA"},
        {0xA0001A, "N1AZ"},  // 24 letters: no I, no O
        {0xA0001B, "N1B"},
        {0xA00241, "N1Z"},
        {0xA00259, "N1ZZ"},  // the last of N1's 600 suffixes
        {0xA0025A, "N10"},   // then N1's digit extensions
        {0xA0025B, "N10A"},
        {0xA0070C, "N1000"},  // four digits: one character more, a letter or a digit
        {0xA0070D, "N1000A"},
        {0xA00724, "N1000Z"},
        {0xA00725, "N10000"},
        {0xA0072E, "N10009"},
        {0xA0072F, "N1001"},  // the next four-digit mark, 35 on
        {0xA0085F, "N1009Z"},
        {0xA00869, "N10099"},
        {0xA0086A, "N101"},
        {0xA18D4F, "N19999"},  // the last under N1 (101711 addresses from A00001)
        {0xA18D50, "N2"},
        {0xAC6A79, "N9"},
        {0xAC6CD1, "N9ZZ"},
        {0xA835AF, "N628TS"},
        {0xADF7C7, "N99999"},  // last of the range
    };
    for (const auto& c : cases) {
        char out[7] = "";
        ASSERT_TRUE(registry_n_number(c.address, out)) << std::hex << c.address;
        EXPECT_STREQ(out, c.n) << std::hex << c.address;
        EXPECT_EQ(registry_n_number_address(c.n), c.address) << c.n;
    }
}

TEST(NNumber, addresses_outside_the_range_have_none) {
    for (uint32_t address : {0xA00000u, 0xADF7C8u, 0xAFFFFFu, 0x9FFFFFu, 0u}) {
        char out[7] = "keep";
        EXPECT_FALSE(registry_n_number(address, out)) << std::hex << address;
        EXPECT_STREQ(out, "keep");
    }
    for (const char* n :
         {"", "N", "N0", "N1I", "N1O", "N1AAA", "N10000A", "N100000", "N1A1", "X1", "N1a"})
        EXPECT_EQ(registry_n_number_address(n), 0u) << n;
}

// Every address of the range names a different, well-formed N-number, which names it
// back.
TEST(NNumber, the_whole_range_maps_one_to_one) {
    for (uint32_t a = REGISTRY_N_FIRST; a <= REGISTRY_N_LAST; ++a) {
        char out[7];
        ASSERT_TRUE(registry_n_number(a, out));
        size_t n = std::strlen(out);
        ASSERT_TRUE(n >= 2 && n <= 6 && out[0] == 'N' && out[1] >= '1' && out[1] <= '9') << out;
        ASSERT_EQ(registry_n_number_address(out), a) << out;
    }
}

}  // namespace
