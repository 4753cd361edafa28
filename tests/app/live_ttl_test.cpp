// --ttl with the frames stopped: the feeds forget an aircraft as the table view does, on
// the sky's clock (the host's between frames live).
#include <gtest/gtest.h>

#include <string>

#include "support/live_fixture.h"

namespace {

using namespace live;

size_t aircraft_in(const std::string& json_path) {
    return count_of(read_file(json_path), "\"hex\"");
}

TEST(LiveTtl, an_aircraft_no_longer_heard_leaves_aircraft_json_after_the_ttl) {
    PtyRig rig;
    ASSERT_TRUE(rig.start({"--com1", "pty", "--com2", "none", "--ttl", "2", "--json", "."}));
    ASSERT_TRUE(rig.enter_live_mode());
    ASSERT_TRUE(write_all(rig.com1, joined(tracked_frames()), BOUND_S));
    ASSERT_TRUE(rig.sync("--frames--\n"));
    std::string json = rig.dir.file("aircraft.json");
    double end = monotonic_seconds() + BOUND_S;
    while (aircraft_in(json) == 0 && monotonic_seconds() < end) usleep(20000);
    ASSERT_EQ(aircraft_in(json), 1u) << read_file(json);
    // No frame since: within a generous bound the aircraft is gone.
    end = monotonic_seconds() + BOUND_S;
    while (aircraft_in(json) != 0 && monotonic_seconds() < end) usleep(20000);
    EXPECT_EQ(aircraft_in(json), 0u) << read_file(json);
    ASSERT_TRUE(rig.leave_mode());
}

}  // namespace
