// The sky's rules: which frames create or update an aircraft, when one is shown, expiry,
// the aircraft limit, and the repair of a flipped bit.
#include "sky/sky.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "receiver/adsb_encoder.h"
#include "support/sky_frames.h"

namespace {

// Both addresses fit the 24 bits an address has. The test of DF 18 with another CF relies on that
// when it ORs SKY_ADDRESS_NON_ICAO onto PLANE to name a separate entry.
constexpr uint32_t PLANE = 0x4840D6;
constexpr uint32_t OTHER = 0x3C6586;

// Lets a unique_ptr own the sky, so sky_destroy runs even when a failing ASSERT returns from the
// middle of a test.
struct SkyDeleter {
    void operator()(Sky* s) const { sky_destroy(s); }
};
using SkyPtr = std::unique_ptr<Sky, SkyDeleter>;

// With no argument the sky runs on SkyConfig's own defaults. Tests whose numbers depend on the
// time to live or on repair set ttl_s or fix themselves.
SkyPtr make_sky(SkyConfig c = {}) {
    return SkyPtr(sky_create(c));
}

// Returns whether the sky accepted the frame. The input line is fixed at 0 here, so a test about
// line numbers has to call sky_feed directly.
bool feed(Sky* s, const AdsbFrame& f, double t, SkyFrameResult* r = nullptr) {
    return sky_feed(s, f.bytes, f.len, t, 0, r);
}

// Builds a DF 17 of type code 4, the entry that per_tc[4] counts in the status test. Being clean,
// it can create an aircraft and counts towards showing it.
AdsbFrame ident(uint32_t address, const char* callsign = "KLM1023") {
    return adsb_extended_squitter(5, address, adsb_me_identification(4, 0, callsign));
}

// The local record takes the result when the caller only asks whether the address is held, so
// sky_find is given a record to fill in both cases.
bool held(Sky* s, uint32_t address, SkyAircraft* a = nullptr) {
    SkyAircraft local;
    return sky_find(s, address, a ? a : &local);
}

// Address/parity replies, all to PLANE, each with a value the sky can read back.
AdsbFrame address_parity_frame(int df) {
    // Only DF 20 and 21 have room for this callsign; the short replies and DF 16 ignore it.
    AdsbMe mb = adsb_mb_identification("KLM1023");
    // An address/parity frame has the address mixed into its parity, so it cannot prove by itself
    // who sent it. DF 0, 4, 16 and 20 carry 12000 ft here, DF 5 and 21 squawk 2113. The default
    // branch is DF 21, so any df not listed above it also yields a DF 21 frame.
    switch (df) {
        case 0:
            return adsb_short_acas(PLANE, false, 7, 3, adsb_ac13(12000, false));
        case 4:
            return adsb_altitude_reply(0, PLANE, adsb_ac13(12000, false));
        case 5:
            return adsb_identity_reply(0, PLANE, adsb_identity_field(2113));
        case 16:
            return adsb_long_acas(PLANE, false, 7, 3, adsb_ac13(12000, false), AdsbMe{});
        case 20:
            return adsb_commb_altitude(0, PLANE, adsb_ac13(12000, false), mb);
        default:
            return adsb_commb_identity(0, PLANE, adsb_identity_field(2113), mb);
    }
}

TEST(Sky, only_clean_df_11_17_18_create_an_aircraft) {
    AdsbFrame bad = ident(PLANE);
    // Bit 60 lies in the message field, so the format and the address still read correctly and
    // only the parity fails.
    adsb_flip_bit(&bad, 60);
    AdsbFrame df19 = ident(PLANE);
    // Bits are counted from 1 here: five bits from bit 1 are the DF. The parity is then computed
    // again, so the frame can only be refused for its format and not for a bad checksum.
    sky_put_bits(df19.bytes, 1, 5, 19);
    sky_set_parity(&df19, 0);
    AdsbFrame df24 = ident(PLANE);
    // DF 24 is marked by the top two bits alone, both set. DF 17 is 10001, so the first five bits
    // become 11001, which would read as 25 if taken as a plain number.
    sky_put_bits(df24.bytes, 1, 2, 3);
    sky_set_parity(&df24, 0);
    // A 7-byte all-call relabelled as DF 17 with a valid parity: the format is one the sky takes,
    // but not at this length.
    AdsbFrame short17 = adsb_all_call(5, PLANE);
    sky_put_bits(short17.bytes, 1, 5, 17);
    sky_set_parity(&short17, 0);
    const struct {
        const char* name;
        AdsbFrame frame;
        bool creates;         // expected
        bool format_refused;  // expected: counted as a format the sky does not take
    } cases[] = {
        {"DF 17 identification", ident(PLANE), true, false},
        {"DF 11 interrogator code 0", adsb_all_call(5, PLANE), true, false},
        {"DF 11 interrogator code 9", adsb_all_call_ic(5, PLANE, 9), true, false},
        {"DF 11 SI code 0x45", adsb_all_call_ic(5, PLANE, 0x45), true, false},
        {"DF 18 CF 0",
         adsb_non_transponder_squitter(0, PLANE, adsb_me_identification(4, 0, "KLM1023")), true,
         false},
        {"DF 17 one flipped bit", bad, false, false},
        {"DF 0 unknown", address_parity_frame(0), false, false},
        {"DF 4 unknown", address_parity_frame(4), false, false},
        {"DF 5 unknown", address_parity_frame(5), false, false},
        {"DF 16 unknown", address_parity_frame(16), false, false},
        {"DF 20 unknown", address_parity_frame(20), false, false},
        {"DF 21 unknown", address_parity_frame(21), false, false},
        {"DF 19", df19, false, true},
        {"DF 24", df24, false, true},
        {"DF 17 in 56 bits", short17, false, true},
    };
    // A new sky for each case keeps every address unknown at the start and makes each counter
    // below the result of one frame.
    for (const auto& c : cases) {
        SkyPtr s = make_sky();
        SkyFrameResult r;
        bool accepted = feed(s.get(), c.frame, 10, &r);
        EXPECT_EQ(accepted, c.creates) << c.name;
        EXPECT_EQ(r.accepted, c.creates) << c.name;
        EXPECT_EQ(held(s.get(), PLANE), c.creates) << c.name;
        SkyStats st = sky_stats(s.get());
        EXPECT_EQ(st.frames, 1u) << c.name;
        EXPECT_EQ(st.aircraft, c.creates ? 1u : 0u) << c.name;
        EXPECT_EQ(st.refused_format, c.format_refused ? 1u : 0u) << c.name;
        // A refused frame lands in exactly one counter. An address/parity reply from an unknown
        // aircraft counts as a parity failure, since its parity matches no address the sky holds.
        EXPECT_EQ(st.refused_parity, !c.creates && !c.format_refused ? 1u : 0u) << c.name;
    }
}

TEST(Sky, a_bad_length_is_refused_as_a_format) {
    SkyPtr s = make_sky();
    AdsbFrame f = ident(PLANE);
    // The lengths surround the two valid ones, 7 and 14 bytes, and stay within the frame's buffer.
    // Each refused call still counts as a frame, which gives 5 in both counters.
    for (int len : {0, 1, 6, 8, 13}) EXPECT_FALSE(sky_feed(s.get(), f.bytes, len, 1, 0, nullptr));
    EXPECT_EQ(sky_stats(s.get()).refused_format, 5u);
    EXPECT_EQ(sky_stats(s.get()).frames, 5u);
}

TEST(Sky, address_parity_replies_update_an_aircraft_heard_in_a_df_11) {
    // Each format gets its own sky, so the all-call and the one reply make exactly 2 messages, and
    // a value in the record can only have come from that reply.
    for (int df : {0, 4, 5, 16, 20, 21}) {
        SkyPtr s = make_sky();
        ASSERT_TRUE(feed(s.get(), adsb_all_call_ic(5, PLANE, 3), 100));
        SkyFrameResult r;
        EXPECT_TRUE(feed(s.get(), address_parity_frame(df), 101, &r)) << "DF " << df;
        EXPECT_EQ(r.aircraft.address, PLANE) << "DF " << df;
        EXPECT_EQ(r.aircraft.messages, 2u) << "DF " << df;
        EXPECT_EQ(r.aircraft.last_seen, 101) << "DF " << df;
        EXPECT_EQ(sky_stats(s.get()).per_df[df], 1u) << "DF " << df;
        // The identity field 0x1234-style code of squawk 2113; the 25-ft code of 12000 ft.
        // DF 20 and 21 carry BDS 2,0: the callsign, which DF 11 never said.
        if (df == 20 || df == 21) {
            EXPECT_TRUE(r.aircraft.has & MF_CALLSIGN) << "DF " << df;
            EXPECT_STREQ(r.aircraft.callsign, "KLM1023") << "DF " << df;
        }
        if (df == 5 || df == 21) {
            EXPECT_TRUE(r.aircraft.has & MF_SQUAWK) << "DF " << df;
            EXPECT_EQ(r.aircraft.squawk, 2113) << "DF " << df;
        } else {
            EXPECT_TRUE(r.aircraft.has & MF_ALT_BARO) << "DF " << df;
            EXPECT_EQ(r.aircraft.alt_baro_ft, 12000) << "DF " << df;
        }
    }
}

// Two ages matter here: the time since any accepted frame decides whether the aircraft is held,
// and the time since its last DF 11, 17 or 18 decides whether a reply may be matched to it.
// Replies refresh only the first.
TEST(Sky, address_parity_needs_a_clean_df_11_17_18_within_the_ttl) {
    SkyConfig c;
    c.ttl_s = 60;
    SkyPtr s = make_sky(c);
    ASSERT_TRUE(feed(s.get(), ident(PLANE), 0));
    EXPECT_TRUE(feed(s.get(), address_parity_frame(4), 30));
    // The squitter at 0 is exactly 60 s old, and the limit is inclusive. This reply also moves the
    // last-heard time to 60, which keeps the aircraft held after the refusal that follows.
    EXPECT_TRUE(feed(s.get(), address_parity_frame(4), 60));
    // Heard at 60 (so still held), but its last DF 11/17/18 frame is 60.5 s old.
    EXPECT_FALSE(feed(s.get(), address_parity_frame(4), 60.5));
    EXPECT_TRUE(held(s.get(), PLANE));
    // The all-call restarts the age that replies depend on, so the reply at 62 is matched again.
    EXPECT_TRUE(feed(s.get(), adsb_all_call(5, PLANE), 61));
    EXPECT_TRUE(feed(s.get(), address_parity_frame(5), 62));
    EXPECT_EQ(sky_stats(s.get()).refused_parity, 1u);
}

TEST(Sky, an_aircraft_is_shown_after_two_clean_frames) {
    SkyConfig c;
    c.fix = true;
    SkyPtr s = make_sky(c);
    std::vector<SkyAircraft> shown;
    // The first clean frame, despite its interrogator code. The frames at 2 and 3 are accepted but
    // leave the clean count at 1; the one at 4 raises it to 2, while messages reaches 4.
    ASSERT_TRUE(feed(s.get(), adsb_all_call_ic(5, PLANE, 12), 1));
    // Address/parity replies and repaired squitters do not count as clean.
    ASSERT_TRUE(feed(s.get(), address_parity_frame(4), 2));
    AdsbFrame repaired = ident(PLANE);
    adsb_flip_bit(&repaired, 70);
    ASSERT_TRUE(feed(s.get(), repaired, 3));
    sky_snapshot(s.get(), &shown);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(sky_stats(s.get()).shown, 0u);
    ASSERT_TRUE(feed(s.get(), ident(PLANE), 4));
    sky_snapshot(s.get(), &shown);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].address, PLANE);
    EXPECT_EQ(shown[0].clean_frames, 2u);
    EXPECT_EQ(shown[0].messages, 4u);
    EXPECT_STREQ(shown[0].callsign, "KLM1023");
    EXPECT_EQ(sky_stats(s.get()).shown, 1u);
}

TEST(Sky, snapshot_lists_the_most_recently_heard_first) {
    SkyPtr s = make_sky();
    const uint32_t addresses[] = {0x100001, 0x100002, 0x100003};
    // Two clean frames each, so that all three are shown. They share time 1, which leaves the
    // order of arrival to settle their places.
    for (uint32_t a : addresses)
        for (int i = 0; i < 2; ++i) feed(s.get(), ident(a), 1);
    // Moves the middle aircraft to the front. The other two tie at time 1, and 0x100003 comes
    // first because it was fed later.
    feed(s.get(), adsb_all_call(5, 0x100002), 2);
    std::vector<SkyAircraft> shown;
    sky_snapshot(s.get(), &shown);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].address, 0x100002u);
    EXPECT_EQ(shown[1].address, 0x100003u);
    EXPECT_EQ(shown[2].address, 0x100001u);
}

TEST(Sky, aircraft_expire_ttl_seconds_after_they_were_last_heard) {
    SkyConfig c;
    c.ttl_s = 60;
    SkyPtr s = make_sky(c);
    feed(s.get(), ident(PLANE), 100);
    feed(s.get(), ident(OTHER), 130);
    // At 160 PLANE is exactly 60 s old and stays. Feeding OTHER at 160.5 makes it 60.5 s old and
    // removes it, so expiry also happens while other aircraft are fed.
    feed(s.get(), ident(OTHER), 160);
    EXPECT_TRUE(held(s.get(), PLANE));  // exactly 60 s: still there
    feed(s.get(), ident(OTHER), 160.5);
    EXPECT_FALSE(held(s.get(), PLANE));
    EXPECT_TRUE(held(s.get(), OTHER));
    // OTHER was last heard at 160.5: it is 59.5 s old at 220 and 60.5 s old at 221.
    sky_expire(s.get(), 220);
    EXPECT_TRUE(held(s.get(), OTHER));
    sky_expire(s.get(), 221);
    EXPECT_FALSE(held(s.get(), OTHER));
    SkyStats st = sky_stats(s.get());
    EXPECT_EQ(st.aircraft_expired, 2u);
    EXPECT_EQ(st.aircraft, 0u);
    // The last time is that of the last frame fed; the later sky_expire calls do not move it.
    EXPECT_EQ(st.last_time_s, 160.5);
    // Gone for good: a reply to it is an unknown address again.
    EXPECT_FALSE(feed(s.get(), address_parity_frame(4), 222));
}

TEST(Sky, frames_without_time_set_no_time_limits) {
    SkyPtr s = make_sky();
    // A negative time stands for a frame without one. Such an aircraft has no age, so neither the
    // later frames of OTHER nor sky_expire at 1e9 removes it.
    feed(s.get(), ident(PLANE), -1);
    for (int i = 0; i < 3; ++i) feed(s.get(), ident(OTHER), 1e6 * (i + 1));
    sky_expire(s.get(), 1e9);
    SkyAircraft a;
    ASSERT_TRUE(held(s.get(), PLANE, &a));
    EXPECT_EQ(a.first_seen, -1);
    EXPECT_EQ(a.last_seen, -1);
    // The limit on matching replies is a time limit too, so it does not apply when the squitter
    // had no time.
    EXPECT_TRUE(feed(s.get(), address_parity_frame(5), -1));
}

TEST(Sky, the_aircraft_heard_longest_ago_is_dropped_past_the_limit) {
    SkyPtr s = make_sky();
    // All are fed at the same time, so only the order of feeding tells which was heard longest
    // ago. The addresses 0x300000 and 0x300001 used below are new only while SKY_MAX_AIRCRAFT
    // stays at or below 0x100000.
    for (uint32_t i = 0; i < SKY_MAX_AIRCRAFT; ++i)
        ASSERT_TRUE(feed(s.get(), adsb_all_call(5, 0x200000 + i), 1)) << i;
    EXPECT_EQ(sky_stats(s.get()).aircraft, SKY_MAX_AIRCRAFT);
    // The first one heard again: the second is now the one heard longest ago.
    ASSERT_TRUE(feed(s.get(), adsb_all_call(5, 0x200000), 2));
    ASSERT_TRUE(feed(s.get(), adsb_all_call(5, 0x300000), 3));
    ASSERT_TRUE(feed(s.get(), adsb_all_call(5, 0x300001), 3));
    SkyStats st = sky_stats(s.get());
    EXPECT_EQ(st.aircraft, SKY_MAX_AIRCRAFT);
    EXPECT_EQ(st.aircraft_dropped, 2u);
    EXPECT_TRUE(held(s.get(), 0x200000));
    EXPECT_FALSE(held(s.get(), 0x200001));
    EXPECT_FALSE(held(s.get(), 0x200002));
    EXPECT_TRUE(held(s.get(), 0x200003));
    EXPECT_TRUE(held(s.get(), 0x300001));
    // Every address still held is found: the index survived the removals.
    for (uint32_t i = 3; i < SKY_MAX_AIRCRAFT; ++i) ASSERT_TRUE(held(s.get(), 0x200000 + i)) << i;
}

TEST(Sky, index_holds_after_many_expiries_and_reuses) {
    SkyConfig c;
    // Waves are 20 s apart, so with a time to live of 10 s the first frame of a wave finds the
    // whole previous wave too old.
    c.ttl_s = 10;
    SkyPtr s = make_sky(c);
    // Waves of aircraft, each wave expiring the one before, with addresses that share
    // index homes (multiples of a large power of two).
    for (int wave = 0; wave < 20; ++wave) {
        double t = wave * 20.0;
        for (uint32_t i = 0; i < 3000; ++i) {
            // Multiples of 4096 leave the low 12 bits to the wave number, whose largest term is 19
            // * 7 = 133, so addresses within a wave are distinct. The largest product, 2999 * 4096
            // = 0xBB7000, fits in 24 bits and the mask cuts nothing off.
            uint32_t address = ((i * 4096u) ^ (wave * 7u) ^ 0x10000u) & 0xFFFFFF;
            // Happens once: in wave 0, i = 16 gives 0x10000, which the XOR turns into 0.
            if (address == 0) continue;
            feed(s.get(), adsb_all_call(5, address), t);
        }
        SkyStats st = sky_stats(s.get());
        ASSERT_LE(st.aircraft, SKY_MAX_AIRCRAFT);
        for (uint32_t i = 0; i < 3000; ++i) {
            // Must stay the same formula as in the feeding loop, or the lookup asks for addresses
            // never fed. The check also needs a limit of at least 3000 aircraft, since beyond it
            // the first of the wave would be dropped.
            uint32_t address = ((i * 4096u) ^ (wave * 7u) ^ 0x10000u) & 0xFFFFFF;
            if (address == 0) continue;
            ASSERT_TRUE(held(s.get(), address)) << "wave " << wave << " address " << address;
        }
    }
}

TEST(Sky, fix_repairs_a_squitter_of_a_known_aircraft_and_counts_it) {
    SkyConfig c;
    c.fix = true;
    SkyPtr s = make_sky(c);
    AdsbFrame good = ident(PLANE, "AFR123");
    // The positions are spread over the frame: 5 near its start, 40 and 87 in the message field,
    // 100 and 111 in the parity itself.
    for (unsigned bit : {5u, 40u, 87u, 100u, 111u}) {
        AdsbFrame damaged = good;
        adsb_flip_bit(&damaged, bit);
        // Never creates...
        SkyFrameResult r;
        EXPECT_FALSE(feed(s.get(), damaged, 1, &r)) << bit;
    }
    // A clean DF 11 makes the address known, which is all the second loop needs for the same
    // damaged frames to be accepted.
    feed(s.get(), adsb_all_call(5, PLANE), 2);
    for (unsigned bit : {5u, 40u, 87u, 100u, 111u}) {
        AdsbFrame damaged = good;
        adsb_flip_bit(&damaged, bit);
        SkyFrameResult r;
        // ...but updates, with the repaired bytes.
        ASSERT_TRUE(feed(s.get(), damaged, 3, &r)) << bit;
        EXPECT_TRUE(r.corrected) << bit;
        // The result holds the whole repaired frame of 14 bytes, so a caller can use it in place
        // of the damaged input.
        EXPECT_EQ(0, memcmp(r.bytes, good.bytes, 14)) << bit;
        EXPECT_STREQ(r.aircraft.callsign, "AFR123") << bit;
    }
    SkyStats st = sky_stats(s.get());
    EXPECT_EQ(st.corrected, 5u);
    // All five refusals come from the first loop; a repaired frame is not counted as a parity
    // failure as well.
    EXPECT_EQ(st.refused_parity, 5u);
}

TEST(Sky, without_fix_a_damaged_squitter_is_refused_and_df_11_is_never_repaired) {
    SkyPtr plain = make_sky();
    feed(plain.get(), adsb_all_call(5, PLANE), 1);
    AdsbFrame damaged = ident(PLANE);
    adsb_flip_bit(&damaged, 50);
    // The address is known, so the refusal comes from repair being off by default.
    EXPECT_FALSE(feed(plain.get(), damaged, 2));

    SkyConfig c;
    c.fix = true;
    SkyPtr fixing = make_sky(c);
    feed(fixing.get(), ident(PLANE), 1);
    AdsbFrame call = adsb_all_call(5, PLANE);
    adsb_flip_bit(&call, 20);  // in AA: the address is wrong, and not repaired
    SkyFrameResult r;
    // PLANE is known and repair is on, yet the frame is refused: repair is for squitters. A DF
    // 11's parity may also carry an interrogator code, as codes 9 and 0x45 do in the first test.
    EXPECT_FALSE(feed(fixing.get(), call, 2, &r));
    EXPECT_FALSE(r.corrected);
    EXPECT_EQ(sky_stats(fixing.get()).corrected, 0u);
}

TEST(Sky, df_18_with_a_non_icao_cf_is_kept_apart) {
    SkyPtr s = make_sky();
    AdsbMe me = adsb_me_identification(4, 0, "TISB1");
    // CF 2, unlike the CF 0 of the first test, does not vouch for an ICAO address. The entry is
    // stored under the address with the flag bit set, so it cannot merge with a real aircraft of
    // the same 24 bits.
    ASSERT_TRUE(feed(s.get(), adsb_non_transponder_squitter(2, PLANE, me), 1));
    SkyAircraft a;
    EXPECT_FALSE(held(s.get(), PLANE));
    ASSERT_TRUE(held(s.get(), PLANE | SKY_ADDRESS_NON_ICAO, &a));
    EXPECT_STREQ(a.callsign, "TISB1");
    // An address/parity reply of those 24 bits is not its.
    EXPECT_FALSE(feed(s.get(), address_parity_frame(4), 2));
}

TEST(Sky, identification_velocity_and_squawk_are_kept_together) {
    SkyPtr s = make_sky();
    // Type code 4 with category 3 reads back as "A3". Each of the four frames supplies other
    // fields, and none may erase what an earlier one set.
    feed(s.get(), adsb_extended_squitter(5, PLANE, adsb_me_identification(4, 3, "KLM1023")), 1);
    feed(s.get(),
         adsb_extended_squitter(5, PLANE,
                                adsb_me_airborne_position(11, 38000, false, 52.25, 3.9, false)),
         2);
    // 300 kt east, 400 kt north: 500 kt on track atan2(300, 400) = 36.87 degrees.
    feed(s.get(),
         adsb_extended_squitter(5, PLANE, adsb_me_airborne_velocity(500, 36.8699, -1024, 250)), 3);
    feed(s.get(), address_parity_frame(5), 4);
    SkyAircraft a;
    ASSERT_TRUE(held(s.get(), PLANE, &a));
    EXPECT_STREQ(a.callsign, "KLM1023");
    EXPECT_STREQ(a.category, "A3");
    EXPECT_EQ(a.squawk, 2113);
    EXPECT_EQ(a.alt_baro_ft, 38000);
    EXPECT_FALSE(a.alt_gillham);
    // The tolerances leave room for the encoding in whole knots east and north: an error of 1 kt
    // across a 500 kt track turns it by about 0.11 degrees.
    EXPECT_NEAR(a.gs_kt, 500, 1);
    EXPECT_NEAR(a.track_deg, 36.87, 0.2);
    EXPECT_EQ(a.baro_rate_fpm, -1024);
    // The velocity's GNSS-minus-barometric difference on the last barometric altitude.
    EXPECT_TRUE(a.has & MF_ALT_GEOM);
    EXPECT_EQ(a.alt_geom_ft, 38000 + 250);
    EXPECT_FALSE(a.on_ground);
    EXPECT_EQ(a.messages, 4u);
    EXPECT_EQ(a.first_seen, 1);
    EXPECT_EQ(a.last_seen, 4);
    const uint32_t all =
        MF_CALLSIGN | MF_CATEGORY | MF_SQUAWK | MF_ALT_BARO | MF_GS | MF_TRACK | MF_BARO_RATE;
    // Compares with the full mask, because a plain test of the AND would pass with a single bit
    // set.
    EXPECT_EQ(a.has & all, all);
}

TEST(Sky, the_input_line_of_first_and_last_frame_is_kept) {
    SkyPtr s = make_sky();
    AdsbFrame f = ident(PLANE);
    // Calls sky_feed directly to pass a line number. The first line must stay at 7 while the last
    // one moves to 9.
    sky_feed(s.get(), f.bytes, f.len, 1, 7, nullptr);
    sky_feed(s.get(), f.bytes, f.len, 2, 9, nullptr);
    SkyAircraft a;
    ASSERT_TRUE(held(s.get(), PLANE, &a));
    EXPECT_EQ(a.first_line, 7u);
    EXPECT_EQ(a.last_line, 9u);
}

TEST(Sky, status_squitters_give_the_emergency_and_the_version) {
    SkyPtr s = make_sky();
    feed(s.get(), ident(PLANE), 1);
    // One frame sets two fields, the emergency state 5 and the squawk 7500, so no identity reply
    // is needed for the squawk.
    feed(s.get(), adsb_extended_squitter(5, PLANE, adsb_me_emergency(5, 7500)), 2);
    feed(s.get(), adsb_extended_squitter(5, PLANE, adsb_me_operational_status(false, 2)), 3);
    SkyAircraft a;
    ASSERT_TRUE(held(s.get(), PLANE, &a));
    EXPECT_TRUE(a.has & MF_EMERGENCY);
    EXPECT_EQ(a.emergency, 5);  // unlawful interference
    EXPECT_EQ(a.squawk, 7500);
    EXPECT_TRUE(a.has & MF_VERSION);
    EXPECT_EQ(a.adsb_version, 2);
    SkyStats st = sky_stats(s.get());
    EXPECT_EQ(st.per_tc[4], 1u);
    EXPECT_EQ(st.per_tc[28], 1u);
    EXPECT_EQ(st.per_tc[31], 1u);
}

// A real DF 21 reply of 42460C, flight status 3 (alert, on the ground), heard a few
// seconds after its ADS-B said airborne at 34,000 ft.
AdsbFrame ground_reply() {
    // 28 digits for 14 bytes. The address is recovered from the parity over the whole frame, so
    // changing any digit makes the reply belong to another address.
    const char* hex = "AB2F8306E80E084B715DA4C24BD3";
    AdsbFrame f{};
    f.len = MODES_LONG_BYTES;
    for (int i = 0; i < MODES_LONG_BYTES; ++i)
        f.bytes[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return f;
}

TEST(Sky, a_mode_s_ground_flag_does_not_override_recent_adsb_airborne) {
    constexpr uint32_t HEARD = 0x42460C;
    const AdsbFrame even = adsb_extended_squitter(
        5, HEARD, adsb_me_airborne_position(11, 34000, false, 52.1, 4.9, false));
    const AdsbFrame odd = adsb_extended_squitter(
        5, HEARD, adsb_me_airborne_position(11, 34000, false, 52.1, 4.9, true));
    const AdsbFrame velocity =
        adsb_extended_squitter(5, HEARD, adsb_me_airborne_velocity(418, 95, 0, 200));
    const AdsbFrame surface =
        adsb_extended_squitter(5, HEARD, adsb_me_surface_position(7, 12, 270, 52.1, 4.9, false));
    struct Step {
        AdsbFrame frame;
        double t;
    };
    struct Case {
        const char* name;
        std::vector<Step> before;
        double reply_t;
        bool ground;
    };
    // The reply's ground flag is ignored for 30 s after the last airborne squitter, limit
    // included: from 100.6 that is up to 130.6, and at 131.6 the flag counts again. A velocity
    // squitter renews the period, 107 - 101.2 = 5.8 s, and a surface position ends it at once.
    const Case cases[] = {
        {"ADS-B airborne 5.8 s before", {{even, 100}, {odd, 100.6}, {velocity, 101.2}}, 107, false},
        {"ADS-B airborne 30 s before", {{even, 100}, {odd, 100.6}}, 130.6, false},
        {"ADS-B airborne 31 s before", {{even, 100}, {odd, 100.6}}, 131.6, true},
        {"ADS-B surface after airborne", {{even, 100}, {odd, 100.6}, {surface, 102}}, 104, true},
        {"no ADS-B airborne state",
         {{adsb_all_call(5, HEARD), 100}, {adsb_all_call(5, HEARD), 101}},
         103,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkyPtr s = make_sky();
        // Each row begins with clean frames of this address, without which the DF 21 reply would
        // be refused as unknown.
        for (const Step& st : c.before) ASSERT_TRUE(feed(s.get(), st.frame, st.t));
        SkyFrameResult r;
        ASSERT_TRUE(feed(s.get(), ground_reply(), c.reply_t, &r));
        EXPECT_EQ(r.fields.address, HEARD);
        // When the flag is overruled, it is left out of the reply's own fields, while the
        // aircraft's record below still has the on-ground state that ADS-B gave it.
        EXPECT_EQ((r.fields.has & MF_ON_GROUND) != 0, c.ground);
        SkyAircraft a;
        ASSERT_TRUE(held(s.get(), HEARD, &a));
        ASSERT_TRUE(a.has & MF_ON_GROUND);
        EXPECT_EQ(a.on_ground, c.ground);
        // Only the ground part of the flight status is held back; the alert and the squawk are
        // taken from the reply in every row.
        EXPECT_TRUE(a.alert);
        EXPECT_EQ(a.squawk, r.fields.squawk);
        // The first byte holds the DF, so this picks the rows that began with a position squitter.
        // The row of all-calls never received an altitude, and a DF 21 brings none.
        if (c.before[0].frame.bytes[0] == even.bytes[0]) {
            EXPECT_EQ(a.alt_baro_ft, 34000);
        }
    }
}

}  // namespace
