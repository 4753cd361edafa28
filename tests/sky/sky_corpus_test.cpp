// The sky over a real recording with its times (tests/data/traffic-toulouse-2020-02-12-ts
// .txt: 239 frames, 24 s). What the recording holds, counted from its frames:
//   DF 11 (clean, 72 of 90 with a nonzero interrogator code): 48520A 59, 3981E4 29,
//     440062 1 (line 97), 44CE69 1 (line 196);
//   DF 17: 48520A 23, from line 15;
//   address/parity replies (DF 0, 4, 5, 16, 20, 21) of 3981E4 from line 1, its first
//     DF 11 on line 5; of 48520A on line 14, its first DF 17 on line 15; of 44CE69 on
//     line 194, its only DF 11 on line 196; 3981E4 has 59 replies after line 5.
// So six replies come before their aircraft is heard (lines 1-4, 14 and 194) and every
// other frame is taken; 440062 and 44CE69 are heard in one clean frame each and are not
// shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "parse/frame_text.h"
#include "sky/sky.h"

namespace {

TEST(SkyCorpus, the_toulouse_recording_gives_its_four_aircraft_and_takes_every_heard_reply) {
    FILE* f = std::fopen(MODES_TEST_DATA "/data/traffic-toulouse-2020-02-12-ts.txt", "r");
    ASSERT_NE(f, nullptr);
    Sky* s = sky_create(SkyConfig{});
    FrameText t;
    uint64_t line = 1;
    std::vector<uint64_t> refused_lines;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (frame_text_step(&t, static_cast<uint8_t>(c)) == FrameTextStep::accepted) {
            ASSERT_TRUE(t.has_time) << line;
            if (!sky_feed(s, t.bytes, t.len, t.time_s, line, nullptr))
                refused_lines.push_back(line);
        }
        if (c == '\n') ++line;
    }
    std::fclose(f);
    EXPECT_EQ(refused_lines, (std::vector<uint64_t>{1, 2, 3, 4, 14, 194}));
    SkyStats st = sky_stats(s);
    EXPECT_EQ(st.frames, 239u);
    EXPECT_EQ(st.accepted, 233u);
    EXPECT_EQ(st.refused_parity, 6u);
    EXPECT_EQ(st.per_df[11], 90u);
    EXPECT_EQ(st.per_df[16], 1u);
    EXPECT_EQ(st.per_df[17], 23u);
    EXPECT_EQ(st.per_df[20], 16u);
    EXPECT_EQ(st.per_df[21], 14u);
    EXPECT_EQ(st.aircraft, 4u);
    EXPECT_EQ(st.shown, 2u);
    EXPECT_EQ(st.aircraft_expired, 0u);  // 24 s: none is silent for 60
    std::vector<SkyAircraft> shown;
    sky_snapshot(s, &shown);
    ASSERT_EQ(shown.size(), 2u);
    // Most recently heard first: 48520A's last frame is line 239, 3981E4's line 236.
    EXPECT_EQ(shown[0].address, 0x48520Au);
    EXPECT_EQ(shown[0].first_line, 15u);
    EXPECT_EQ(shown[0].last_line, 239u);
    EXPECT_EQ(shown[0].first_seen, 1581502022.545231);
    EXPECT_TRUE(shown[0].has & SKY_HAS_POSITION);
    EXPECT_EQ(shown[1].address, 0x3981E4u);
    EXPECT_EQ(shown[1].first_line, 5u);
    EXPECT_EQ(shown[1].messages, 29u + 59u);
    SkyAircraft one;
    ASSERT_TRUE(sky_find(s, 0x44CE69, &one));
    EXPECT_EQ(one.clean_frames, 1u);
    sky_destroy(s);
}

}  // namespace
