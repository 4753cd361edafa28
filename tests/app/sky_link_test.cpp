// The console's sky: the time each frame gets, the receiver the demo gives, and the
// listener of accepted frames.
#include "app/sky_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "receiver/adsb_encoder.h"

namespace {

// Exercises the link between received frames and the sky in three groups. The time tests pass one
// SkyClock through successive sky_link_frame_time calls, so each result depends on the calls
// before it and their order matters. The configuration test captures standard error as well as the
// returned settings, because the notice about the receiver is part of the behaviour. The last test
// takes the link's single sky from start to stop and records in heard what the listener is told.
constexpr uint64_t TICKS_PER_S = 12000000;
// The first value a 48-bit counter cannot hold; the count after CLOCK12_END - 1 is 0.
constexpr uint64_t CLOCK12_END = uint64_t{1} << 48;

FrameText clock12(uint64_t ticks) {
    FrameText t;
    t.has_clock12 = true;
    t.clock12 = ticks;
    return t;
}

TEST(SkyLinkTime, a_recorders_time_is_taken_as_written_and_no_clock_is_the_hosts) {
    SkyClock c;
    FrameText recorded;
    recorded.has_time = true;
    recorded.time_s = 1581502020.117815;
    // Exact equality: the recorded time has to come back with no arithmetic done on it.
    EXPECT_EQ(sky_link_frame_time(&c, recorded, 2e9), 1581502020.117815);
    EXPECT_EQ(sky_link_frame_time(&c, FrameText{}, 2e9), 2e9);
}

TEST(SkyLinkTime, the_12_mhz_clock_counts_from_the_host_time_of_its_first_frame) {
    SkyClock c;
    const double host = 1.7e9;
    EXPECT_EQ(sky_link_frame_time(&c, clock12(5 * TICKS_PER_S), host), host);
    // The host's clock no longer matters: the receiver's does.
    EXPECT_DOUBLE_EQ(sky_link_frame_time(&c, clock12(5 * TICKS_PER_S + TICKS_PER_S / 2), host + 9),
                     host + 0.5);
    EXPECT_DOUBLE_EQ(sky_link_frame_time(&c, clock12(65 * TICKS_PER_S), host + 9), host + 60);
}

TEST(SkyLinkTime, the_clock_wraps_at_48_bits) {
    SkyClock c;
    const double host = 1.7e9;
    // Only sets the starting point, one second before the wrap. The next count is smaller by
    // nearly 2^48, and only a difference taken modulo 2^48 gives the 24000000 ticks that make host
    // + 2.
    sky_link_frame_time(&c, clock12(CLOCK12_END - TICKS_PER_S), host);
    EXPECT_DOUBLE_EQ(sky_link_frame_time(&c, clock12(TICKS_PER_S), host), host + 2);
}

TEST(SkyLinkTime, a_clock_that_steps_back_or_leaps_an_hour_starts_again_from_the_host) {
    SkyClock c;
    sky_link_frame_time(&c, clock12(100 * TICKS_PER_S), 1000);
    EXPECT_DOUBLE_EQ(sky_link_frame_time(&c, clock12(101 * TICKS_PER_S), 1000), 1001);
    // Back by a second: another receiver, or a restart.
    EXPECT_EQ(sky_link_frame_time(&c, clock12(100 * TICKS_PER_S), 2000), 2000);
    // The restart moved the starting point too: 102 s is two seconds after the 100 s just given,
    // hence 2002. Counted from the first frame it would be 1002.
    EXPECT_DOUBLE_EQ(sky_link_frame_time(&c, clock12(102 * TICKS_PER_S), 2000), 2002);
    // More than an hour ahead.
    EXPECT_EQ(sky_link_frame_time(&c, clock12(4000 * TICKS_PER_S), 3000), 3000);
    // The leap was from 102 s to 4000 s, 3898 s and so over 3600. Time now runs from that frame.
    EXPECT_DOUBLE_EQ(sky_link_frame_time(&c, clock12(4010 * TICKS_PER_S), 3000), 3010);
}

// Standard error while a call runs.
std::string stderr_of(void (*fn)()) {
    // Text still buffered from before the call must go to the real standard error, not into the
    // capture.
    fflush(stderr);
    FILE* tmp = tmpfile();
    int saved = dup(STDERR_FILENO);
    dup2(fileno(tmp), STDERR_FILENO);
    fn();
    // Has to come before the descriptor is put back, or buffered text would miss the temporary
    // file.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its file offset with tmp, so the writes left it at the end.
    rewind(tmp);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
    fclose(tmp);
    return text;
}

// stderr_of takes a plain function pointer, so the lambdas cannot capture; their result leaves
// through this variable.
SkyConfig config_seen;

TEST(SkyLinkConfig, the_demo_centre_is_the_receiver_unless_one_is_given) {
    std::string err =
        stderr_of([] { config_seen = sky_link_config(SkyConfig{}, "demo", -33.9, 151.2); });
    EXPECT_TRUE(config_seen.have_receiver);
    EXPECT_EQ(config_seen.receiver_lat, -33.9);
    EXPECT_EQ(config_seen.receiver_lon, 151.2);
    EXPECT_EQ(err,
              "modes-console: receiver position -33.9000,151.2000 (the built-in receiver's "
              "centre)\n");

    err = stderr_of([] {
        SkyConfig o;
        o.have_receiver = true;
        o.receiver_lat = 51.47;
        o.receiver_lon = -0.46;
        config_seen = sky_link_config(o, "demo", -33.9, 151.2);
    });
    EXPECT_EQ(config_seen.receiver_lat, 51.47);
    EXPECT_EQ(err, "");

    // A position is passed here as well, but with a source other than "demo" it is neither taken
    // nor announced.
    err = stderr_of([] { config_seen = sky_link_config(SkyConfig{}, "pty", 48.6, 2.35); });
    EXPECT_FALSE(config_seen.have_receiver);
    EXPECT_EQ(err, "");
}

struct Heard {
    uint32_t address;
    uint64_t messages;
    bool has_clock12;
    uint64_t clock12;
};
std::vector<Heard> heard;

// Copies the values out, since the result comes by reference and is examined only after later
// frames.
void listen(const SkyFrameResult& r, bool has_clock12, uint64_t clock12) {
    heard.push_back({r.aircraft.address, r.aircraft.messages, has_clock12, clock12});
}

TEST(SkyLink, the_listener_hears_every_accepted_frame_with_its_clock) {
    EXPECT_EQ(sky_link_sky(), nullptr);
    sky_link_start(SkyConfig{});
    ASSERT_NE(sky_link_sky(), nullptr);
    heard.clear();
    sky_link_set_listener(listen);
    // The order matters. The all-call makes 3C6586 known; an altitude reply carries its address
    // only combined with the parity, so it can be accepted only for a known aircraft. That lets
    // the second frame in and refuses the third, from 112233.
    AdsbFrame call = adsb_all_call_ic(5, 0x3C6586, 9);
    AdsbFrame reply = adsb_altitude_reply(0, 0x3C6586, adsb_ac13(12000, false));
    AdsbFrame stranger = adsb_altitude_reply(0, 0x112233, adsb_ac13(12000, false));
    sky_link_frame(call.bytes, call.len, clock12(0x123456789ABCull));
    sky_link_frame(reply.bytes, reply.len, FrameText{});
    sky_link_frame(stranger.bytes, stranger.len, FrameText{});  // refused: not heard
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].address, 0x3C6586u);
    EXPECT_TRUE(heard[0].has_clock12);
    EXPECT_EQ(heard[0].clock12, 0x123456789ABCull);
    EXPECT_EQ(heard[1].messages, 2u);
    EXPECT_FALSE(heard[1].has_clock12);
    SkyStats st = sky_stats(sky_link_sky());
    // Refused frames are counted in the total as well: two accepted and one refused make 3.
    EXPECT_EQ(st.frames, 3u);
    EXPECT_EQ(st.refused_parity, 1u);
    // The sky's clock follows the frames: the host's, as none had a recorder's time.
    EXPECT_NEAR(sky_link_now(), sky_link_host_now(), 5);
    sky_link_stop();
    EXPECT_EQ(sky_link_sky(), nullptr);
    sky_link_frame(call.bytes, call.len, FrameText{});  // no sky: nothing, no crash
    EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
