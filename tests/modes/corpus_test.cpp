// modes_decode_fields over whole recordings (tests/data): every squitter clean, and the
// identifications heard, worked from their ME bits 9-56 (6-bit characters: 1-26 A-Z,
// 32 space, 48-57 digits).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "modes/fields.h"
#include "support/hex_bytes.h"

namespace {

// The "*HEX;" of every line, with or without a leading time.
std::vector<std::string> read_frames(const char* name) {
    std::vector<std::string> frames;
    std::ifstream in(std::string(MODES_TEST_DATA) + "/data/" + name);
    std::string line;
    while (std::getline(in, line)) {
        const auto star = line.find('*');
        const auto semi = line.find(';');
        if (star == std::string::npos || semi == std::string::npos || semi < star) continue;
        frames.push_back(line.substr(star + 1, semi - star - 1));
    }
    return frames;
}

std::map<uint32_t, std::string> identifications(const std::vector<std::string>& frames) {
    std::map<uint32_t, std::string> out;
    for (const auto& hex : frames) {
        const auto b = hex_bytes(hex.c_str());
        ModesFields f;
        if (!modes_decode_fields(b.data(), static_cast<int>(b.size()), &f)) continue;
        if (f.df == 17 && (f.has & MF_CALLSIGN) && f.tc <= 4)
            out[f.address] = std::string(f.callsign) + " " + f.category;
    }
    return out;
}

TEST(ModesCorpus, every_squitter_of_the_recordings_is_clean) {
    for (const char* name :
         {"traffic-toulouse-2020-02-12.txt", "rs1090-short-flights-ts.txt", "antirez-modes1.txt"}) {
        const auto frames = read_frames(name);
        ASSERT_GT(frames.size(), 200u) << name;
        int squitters = 0;
        for (const auto& hex : frames) {
            const auto b = hex_bytes(hex.c_str());
            ModesFields f;
            ASSERT_TRUE(modes_decode_fields(b.data(), static_cast<int>(b.size()), &f)) << hex;
            if (f.df != 17) continue;
            ++squitters;
            EXPECT_EQ(f.syndrome, 0u) << name << " " << hex;
            EXPECT_NE(f.tc, 0) << name << " " << hex;
        }
        EXPECT_GT(squitters, 0) << name;
    }
}

TEST(ModesCorpus, callsigns_of_the_atlanta_recording) {
    // TC 4 with category 2 (A2) for A5AA20, 3 (A3) for the airliners:
    //   A5AA20 3B4DB4520820: 001110 110100 110110 110100 010100 100000 x3 = N 4 6 4 T
    //   A6F2B7 282575CB0820: 001010 000010 010101 110101 110010 110000 = J B U 5 2 0
    //   AB2760 101332C73DA0: 000100 000001 001100 110010 110001 110011 110110 = D A L 2 1 3 6
    //   AC5920 041332C77D20: 000001 000001 001100 110010 110001 110111 110100 = A A L 2 1 7 4
    //   ACF4E8 101332E33CE0: 000100 000001 001100 110010 111000 110011 110011 = D A L 2 8 3 3
    //   ADA526 101331DF3DE0: 000100 000001 001100 110001 110111 110011 110111 = D A L 1 7 3 7
    const std::map<uint32_t, std::string> expected = {
        {0xA5AA20, "N464T A2"},   {0xA6F2B7, "JBU520 A3"},  {0xAB2760, "DAL2136 A3"},
        {0xAC5920, "AAL2174 A3"}, {0xACF4E8, "DAL2833 A3"}, {0xADA526, "DAL1737 A3"},
    };
    EXPECT_EQ(identifications(read_frames("rs1090-short-flights-ts.txt")), expected);
}

TEST(ModesCorpus, callsigns_of_the_toulouse_and_antirez_recordings) {
    // 48520A: TRA89M A3 (fields_test); 4D2023: AMC421 A0 (2004D0F4CB1820).
    EXPECT_EQ(identifications(read_frames("traffic-toulouse-2020-02-12.txt")),
              (std::map<uint32_t, std::string>{{0x48520A, "TRA89M A3"}}));
    EXPECT_EQ(identifications(read_frames("antirez-modes1.txt")),
              (std::map<uint32_t, std::string>{{0x4D2023, "AMC421 A0"}}));
}

}  // namespace
