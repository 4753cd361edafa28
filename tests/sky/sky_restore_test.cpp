// A saved sky put back (sky_export, sky_restore): the restored aircraft obey the sky's
// rules as heard ones do: the shown rule, expiry in order of last heard by the time to
// live on the frames' clock, the aircraft limit, and address/parity replies taken.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "receiver/adsb_encoder.h"
#include "sky/sky.h"

namespace {

struct SkyDeleter {
    void operator()(Sky* s) const { sky_destroy(s); }
};
using SkyPtr = std::unique_ptr<Sky, SkyDeleter>;

SkyAircraft heard(uint32_t address, double last_seen, uint32_t clean_frames) {
    SkyAircraft a{};
    a.address = address;
    a.messages = clean_frames;
    a.first_seen = last_seen - 5;
    a.last_seen = last_seen;
    a.last_position = -1;
    a.clean_frames = clean_frames;
    return a;
}

std::vector<uint32_t> shown(Sky* s) {
    std::vector<SkyAircraft> v;
    sky_snapshot(s, &v);
    std::vector<uint32_t> out;
    for (const SkyAircraft& a : v) out.push_back(a.address);
    return out;
}

TEST(SkyRestore, restored_aircraft_keep_the_shown_rule_and_expire_in_order_of_last_heard) {
    SkyConfig config;
    config.ttl_s = 60;
    SkyPtr sky(sky_create(config));
    // Out of order on purpose: the sky orders them by last heard.
    std::vector<SkyAircraft> saved = {heard(0xA00003, 1030, 4), heard(0xA00001, 1010, 2),
                                      heard(0xA00002, 1020, 1), heard(0xA00001, 1000, 9),
                                      heard(0, 1040, 5)};
    EXPECT_EQ(sky_restore(sky.get(), saved), 3u);  // the second A00001 and address 0 skipped
    EXPECT_EQ(sky_stats(sky.get()).aircraft, 3u);
    // Newest first; A00002 (one clean frame) held but not shown.
    EXPECT_EQ(shown(sky.get()), (std::vector<uint32_t>{0xA00003, 0xA00001}));
    SkyAircraft a;
    ASSERT_TRUE(sky_find(sky.get(), 0xA00002, &a));
    sky_expire(sky.get(), 1075);  // 65 s after A00001: it goes, the others stay
    EXPECT_FALSE(sky_find(sky.get(), 0xA00001, &a));
    EXPECT_TRUE(sky_find(sky.get(), 0xA00002, &a));
    sky_expire(sky.get(), 1091);
    EXPECT_EQ(shown(sky.get()), (std::vector<uint32_t>{}));
    EXPECT_EQ(sky_stats(sky.get()).aircraft, 0u);
}

TEST(SkyRestore, a_restored_aircraft_takes_its_replies_and_goes_on_counting) {
    SkyPtr sky(sky_create(SkyConfig{}));
    SkyAircraft a = heard(0x4840D6, 1000, 3);
    a.messages = 40;
    sky_restore(sky.get(), {a});
    // A DF 4 reply names its aircraft through the parity alone: only one heard lately.
    AdsbFrame reply = adsb_altitude_reply(0, 0x4840D6, 0x0C38);
    EXPECT_TRUE(sky_feed(sky.get(), reply.bytes, reply.len, 1010, 0, nullptr));
    SkyAircraft after;
    ASSERT_TRUE(sky_find(sky.get(), 0x4840D6, &after));
    EXPECT_EQ(after.messages, 41u);
    EXPECT_EQ(after.first_seen, 995);
    // Who it is comes from this run's tables, as for an aircraft heard anew (a saved
    // state holds none of it).
    EXPECT_STREQ(after.identity.country, "NL");
}

TEST(SkyRestore, a_restored_aircraft_is_identified_as_a_new_one) {
    SkyPtr sky(sky_create(SkyConfig{}));
    SkyAircraft saved = heard(0xA00001, 1000, 3);
    std::strcpy(saved.identity.registration, "STALE");
    sky_restore(sky.get(), {saved});
    SkyAircraft a;
    ASSERT_TRUE(sky_find(sky.get(), 0xA00001, &a));
    EXPECT_STREQ(a.identity.country, "US");
    EXPECT_STREQ(a.identity.registration, "N1");
}

TEST(SkyRestore, more_than_the_sky_holds_keeps_the_newest) {
    SkyPtr sky(sky_create(SkyConfig{}));
    std::vector<SkyAircraft> saved;
    for (uint32_t i = 0; i < SKY_MAX_AIRCRAFT + 10; ++i)
        saved.push_back(heard(0x100000 + i, 1000 + i, 2));
    sky_restore(sky.get(), saved);
    SkyStats st = sky_stats(sky.get());
    EXPECT_EQ(st.aircraft, SKY_MAX_AIRCRAFT);
    EXPECT_EQ(st.shown, SKY_MAX_AIRCRAFT);
    SkyAircraft a;
    EXPECT_FALSE(sky_find(sky.get(), 0x100000 + 9, &a));
    EXPECT_TRUE(sky_find(sky.get(), 0x100000 + 10, &a));
    // What is exported is what was kept, oldest first, and reads back the same.
    std::vector<SkyAircraft> out;
    sky_export(sky.get(), &out);
    ASSERT_EQ(out.size(), SKY_MAX_AIRCRAFT);
    EXPECT_EQ(out.front().address, 0x100000u + 10);
    SkyPtr again(sky_create(SkyConfig{}));
    sky_restore(again.get(), out);
    EXPECT_EQ(shown(again.get()), shown(sky.get()));
}

}  // namespace
