/*
 * Replays a recorded session through the decoder and checks the aircraft table it leaves behind.
 * The frames are decoded in file order with a single reset before the first, because position
 * pairs and address matching depend on records left by earlier frames. Output is captured over the
 * whole run and searched afterwards for the zone mismatch message.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "decode/message.h"
#include "state/frame.h"
#include "state/message_state.h"
#include "support/test_frames.h"
#include "table/aircraft_table.h"

namespace {

std::vector<std::string> read_hex_frames(const std::string& path) {
    std::vector<std::string> frames;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto star = line.find('*');
        const auto semi = line.find(';');
        // A line counts only if a '*' comes before a ';', and the hex digits between them are the
        // frame. Other lines are skipped.
        if (star == std::string::npos || semi == std::string::npos || semi < star) continue;
        frames.push_back(line.substr(star + 1, semi - star - 1));
    }
    return frames;
}

TEST(RecordedTraffic, replay_accepts_every_squitter_and_fills_the_table) {
    const auto frames =
        read_hex_frames(std::string(MODES_TEST_DATA) + "/data/traffic-toulouse-2020-02-12.txt");
    // A file that cannot be opened yields no frames, so this stops the test before the loop could
    // pass on nothing.
    ASSERT_EQ(frames.size(), 239u);
    reset_decoder_state();
    testing::internal::CaptureStdout();
    std::vector<std::string> refused_squitters;
    for (const auto& hex : frames) {
        load_hex_frame(hex.c_str());
        decode_message();
        if (message_state.df == 17 && !message_state.crc_ok) refused_squitters.push_back(hex);
    }
    fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    // gtest evaluates the streamed text only on failure, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(refused_squitters.empty()) << refused_squitters.front();
    EXPECT_EQ(printed.find("erreur NL"), std::string::npos) << printed;

    std::set<uint32_t> held;
    for (const auto& r : aircraft_table.records) {
        if (r.address != 0) held.insert(r.address);
    }
    // The fourth aircraft of the recording, 440062, is heard only in DF 11 replies to an
    // interrogator other than 0, which are not accepted.
    EXPECT_EQ(held, (std::set<uint32_t>{0x3981E4, 0x48520A, 0x44CE69}));
    // The recording was made near Toulouse (43.6 N, 1.4 E).
    int positions = 0;
    for (const auto& r : aircraft_table.records) {
        if (r.address == 0 || (r.latitude == 0.0 && r.longitude == 0.0)) continue;
        ++positions;
        EXPECT_NEAR(r.latitude, 43.6, 1.0) << std::hex << r.address;
        EXPECT_NEAR(r.longitude, 1.4, 1.0) << std::hex << r.address;
    }
    // Without this the range checks above would pass if no aircraft had got a position.
    EXPECT_GT(positions, 0);
}

}  // namespace
