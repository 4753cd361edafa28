// The state of an address: hand-picked addresses of known states, the first and last of
// blocks and what lies just past them, and the table's own shape.
#include "registry/country.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

namespace {

TEST(Country, addresses_of_known_states_and_block_edges) {
    const struct {
        uint32_t address;  // input
        const char* code;  // expected: ISO 3166-1 alpha-2, nullptr for none
    } cases[] = {
        {0x3C0000, "DE"},    {0x3C6586, "DE"},    {0x3FFFFF, "DE"},  // Germany, 6 bits
        {0x400000, "GB"},    {0x43FFFF, "GB"},    {0x440000, "AT"},    {0x380000, "FR"},
        {0x3981E4, "FR"},    {0x37FFFF, "ES"},    {0x4840D6, "NL"},    {0x48520A, "NL"},
        {0x448000, "BE"},    {0x4B0000, "CH"},    {0x4B7FFF, "CH"},    {0x4B8000, "TR"},
        {0xA00000, "US"},    {0xADF7C7, "US"},    {0xAFFFFF, "US"},  // 4 bits
        {0xB00000, nullptr},                                         // reserved
        {0xC00000, "CA"},    {0xC3FFFF, "CA"},    {0xC40000, nullptr}, {0x7C0000, "AU"},
        {0x7FFFFF, "AU"},    {0x800000, "IN"},    {0x840000, "JP"},    {0x780000, "CN"},
        {0x899000, "CN"},  // China's second block
        {0x8993FF, "CN"},    {0x899400, nullptr}, {0x100000, "RU"},    {0x1FFFFF, "RU"},
        {0x0FFFFF, nullptr}, {0xE40000, "BR"},    {0xE00000, "AR"},    {0x0D0000, "MX"},
        {0x501C00, "HR"},    {0x501FFF, "HR"},    {0x502000, nullptr},  // 14 bits
        {0x501BFF, nullptr}, {0x004000, "ZW"},    {0x0043FF, "ZW"},    {0x000000, nullptr},
        {0xF00000, nullptr},  // ICAO's own
        {0xFFFFFF, nullptr},
    };
    for (const auto& c : cases) {
        const RegistryState* s = registry_state(c.address);
        if (c.code == nullptr) {
            EXPECT_EQ(s, nullptr) << std::hex << c.address << " " << (s ? s->name : "");
        } else {
            ASSERT_NE(s, nullptr) << std::hex << c.address;
            EXPECT_STREQ(s->code, c.code) << std::hex << c.address << " " << s->name;
        }
    }
}

// Blocks in address order, apart, each the addresses under a prefix of 4, 6, 9, 12 or
// 14 bits, each with a two-letter code; every block's first and last address find it.
TEST(Country, blocks_are_prefixes_in_order_and_apart) {
    size_t n = 0;
    const RegistryState* t = registry_states(&n);
    ASSERT_GT(n, 180u);
    uint32_t next_free = 0;
    for (size_t i = 0; i < n; ++i) {
        const RegistryState& s = t[i];
        EXPECT_TRUE(s.bits == 4 || s.bits == 6 || s.bits == 9 || s.bits == 12 || s.bits == 14)
            << s.name;
        uint32_t size = 1u << (24 - s.bits);
        EXPECT_EQ(s.first % size, 0u) << s.name;
        EXPECT_GE(s.first, next_free) << s.name;
        next_free = s.first + size;
        EXPECT_TRUE(std::strlen(s.code) == 2 && std::isupper(s.code[0]) && std::isupper(s.code[1]))
            << s.name;
        EXPECT_EQ(registry_state(s.first), &s) << s.name;
        EXPECT_EQ(registry_state(s.first + size - 1), &s) << s.name;
    }
}

}  // namespace
