/*
 * Runs the traffic simulator on a made-up clock and checks the text it puts out: repeatability,
 * timing, frame mix, parity errors and the sky the frames describe. The simulator keeps one global
 * state, so a test first calls traffic_sim_start and then reads with times that do not go back.
 * Most checks work on a whole run: run collects the text, lines_of cuts it up, and hear_a_minute
 * parses the frames and attributes them to senders by parity. The timing tests call the simulator
 * directly, because they care about when bytes become available.
 */
#include "receiver/traffic_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "modes/fields.h"
#include "receiver/adsb_encoder.h"
#include "support/cpr_local.h"
#include "support/hex_line.h"

namespace {

constexpr uint64_t T0 = 5000000000ull;  // an arbitrary monotonic clock reading
constexpr uint64_t MINUTE_US = 60000000ull;

// Output of a run read every step_us, in reads of at most cap bytes until nothing is
// left that is due.
std::string run(const TrafficSimConfig& cfg, uint64_t duration_us, uint64_t step_us, size_t cap) {
    std::string out;
    std::vector<uint8_t> buf(cap);
    traffic_sim_start(cfg, T0);
    // The end time is included, so ten seconds in steps of 10 ms make 1001 polls.
    for (uint64_t t = T0; t <= T0 + duration_us; t += step_us) {
        size_t n;
        while ((n = traffic_sim_read(t, buf.data(), cap)) > 0)
            out.append(reinterpret_cast<char*>(buf.data()), n);
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    // start sits just past the last newline, so it equals the size only when the text ends with a
    // complete line. Empty text passes and gives no lines.
    EXPECT_EQ(start, text.size()) << "output ends inside a line";
    return lines;
}

// Joins bytes 1 to 3, high byte first: 3C 65 86 gives 0x3C6586. Only meaningful for DF 11 and 17,
// which carry the address in clear.
uint32_t address_of(const AdsbFrame& f) {
    return static_cast<uint32_t>(f.bytes[1]) << 16 | f.bytes[2] << 8 | f.bytes[3];
}

// Reads n bits, at most 32, most significant first. Bit 22, for example, is index 21: byte 2,
// shifted right by 7 - 5 = 2.
uint32_t bits(const uint8_t* b, int first, int n) {  // 1-based first bit
    uint32_t v = 0;
    for (int i = first - 1; i < first - 1 + n; ++i) v = v << 1 | ((b[i >> 3] >> (7 - (i & 7))) & 1);
    return v;
}

// Frames of a minute, split into those that pass parity (with their sender) and the rest.
struct Minute {
    // good and sender run in parallel: sender[i] is the address that sent good[i]. frames counts
    // all lines, so it equals good.size() + bad + malformed.
    std::vector<AdsbFrame> good;
    std::vector<uint32_t> sender;
    size_t frames = 0, bad = 0, malformed = 0;
};

// Parses a minute of output and judges parity in two passes: the first collects the addresses that
// squitters and all-calls give in clear, the second accepts or rejects each frame.
Minute hear_a_minute(const TrafficSimConfig& cfg) {
    Minute m;
    std::vector<AdsbFrame> all;
    for (const std::string& line : lines_of(run(cfg, MINUTE_US, 10000, 4096))) {
        AdsbFrame f;
        ++m.frames;
        if (!parse_hex_line(line, &f)) {
            ++m.malformed;
            continue;
        }
        all.push_back(f);
    }
    // Has to be complete before any reply is judged. A reply sent ahead of its aircraft's first DF
    // 11 or 17 would otherwise be counted as bad.
    std::set<uint32_t> known;
    for (const AdsbFrame& f : all) {
        int df = f.bytes[0] >> 3;
        if ((df == 11 || df == 17) && adsb_residual(f) == 0) known.insert(address_of(f));
    }
    for (const AdsbFrame& f : all) {
        int df = f.bytes[0] >> 3;
        // For DF 11 and 17 an intact frame leaves 0. In the other formats the address is overlaid
        // on the parity, so an intact frame leaves the sender's address, and a damaged one a value
        // that should not be among the known ones.
        uint32_t r = adsb_residual(f);
        bool ok = (df == 11 || df == 17) ? r == 0 : known.count(r) > 0;
        if (!ok) {
            ++m.bad;
            continue;
        }
        m.good.push_back(f);
        m.sender.push_back((df == 11 || df == 17) ? address_of(f) : r);
    }
    return m;
}

const TrafficSimConfig paris = {48.60, 2.35, 1};

TEST(TrafficSim, same_seed_same_sky) {
    EXPECT_EQ(run(paris, 10000000, 10000, 4096), run(paris, 10000000, 10000, 4096));
    // Only the seed differs, so a difference in the output comes from the seed and not from the
    // place.
    TrafficSimConfig other = paris;
    other.seed = 2;
    EXPECT_NE(run(paris, 10000000, 10000, 4096), run(other, 10000000, 10000, 4096));
}

TEST(TrafficSim, output_does_not_depend_on_the_size_of_the_reads) {
    // Reads of 7 bytes and of a single byte cut lines at arbitrary points. The simulator has to
    // resume exactly where the last read stopped.
    EXPECT_EQ(run(paris, 10000000, 10000, 4096), run(paris, 10000000, 10000, 7));
    EXPECT_EQ(run(paris, 10000000, 10000, 4096), run(paris, 10000000, 10000, 1));
}

TEST(TrafficSim, about_a_hundred_frames_a_second) {
    Minute m = hear_a_minute(paris);
    // The bounds are 60 and 150 frames a second, that is 3600 to 9000 in the minute.
    EXPECT_GE(m.frames, 60u * 60u);
    EXPECT_LE(m.frames, 150u * 60u);
}

TEST(TrafficSim, every_line_is_a_whole_frame_of_a_known_format) {
    Minute m = hear_a_minute(paris);
    EXPECT_EQ(m.malformed, 0u);
    for (const AdsbFrame& f : m.good) {
        int df = f.bytes[0] >> 3;
        EXPECT_TRUE(df == 0 || df == 4 || df == 5 || df == 11 || df == 17 || df == 20 || df == 21)
            << hex_line(f);
        // Formats from 16 up are long frames of 112 bits, the lower ones short frames of 56 bits.
        EXPECT_EQ(f.len, df >= 16 ? 14 : 7) << hex_line(f);
    }
}

TEST(TrafficSim, about_one_frame_in_a_hundred_fails_parity) {
    Minute m = hear_a_minute(paris);
    // Whole-number form of a share between 0.3 and 3 percent. With 6000 frames, the bad ones must
    // number more than 18 and fewer than 180.
    EXPECT_GT(m.bad * 1000, m.frames * 3) << m.bad << " of " << m.frames;
    EXPECT_LT(m.bad * 1000, m.frames * 30) << m.bad << " of " << m.frames;
}

TEST(TrafficSim, twelve_aircraft_each_with_one_squawk) {
    Minute m = hear_a_minute(paris);
    std::set<uint32_t> addresses;
    std::map<uint32_t, std::set<uint32_t>> squawks;
    for (size_t i = 0; i < m.good.size(); ++i) {
        const AdsbFrame& f = m.good[i];
        int df = f.bytes[0] >> 3;
        if (df == 11 || df == 17) addresses.insert(m.sender[i]);
        // Bits 20 to 32 of a DF 5 reply are the identity field. It is kept raw, since only
        // equality within one sender matters.
        if (df == 5) squawks[m.sender[i]].insert(bits(f.bytes, 20, 13));
    }
    EXPECT_EQ(addresses.size(), 12u);
    EXPECT_EQ(squawks.size(), 12u);
    for (const auto& [address, ids] : squawks) EXPECT_EQ(ids.size(), 1u) << std::hex << address;
}

TEST(TrafficSim, the_usual_message_mix) {
    Minute m = hear_a_minute(paris);
    std::map<int, size_t> by_df;
    std::set<uint32_t> surface_senders, gillham_senders;
    size_t airborne = 0, odd = 0, ident = 0, velocity = 0, climbing = 0;
    for (size_t i = 0; i < m.good.size(); ++i) {
        const AdsbFrame& f = m.good[i];
        int df = f.bytes[0] >> 3;
        ++by_df[df];
        if (df != 17) continue;
        int tc = f.bytes[4] >> 3;
        // From here on bit numbers count within the 56-bit message field, which starts at byte 4;
        // its first five bits are the type code.
        const uint8_t* me = f.bytes + 4;
        if (tc >= 1 && tc <= 4) ++ident;
        if (tc >= 5 && tc <= 8) surface_senders.insert(m.sender[i]);
        if (tc >= 9 && tc <= 18) {
            ++airborne;
            odd += bits(me, 22, 1);
            // Bit 16 is the Q bit of the altitude field. When it is 0 the altitude is in 100-ft
            // Gillham code rather than in 25-ft steps.
            if (bits(me, 16, 1) == 0) gillham_senders.insert(m.sender[i]);
        }
        if (tc == 19) {
            ++velocity;
            // Subtype 1 is velocity over ground at subsonic speed.
            EXPECT_EQ(bits(me, 6, 3), 1u) << hex_line(f);
            // In the vertical rate field 0 means no information and 1 means a rate of zero, so
            // only larger values show an aircraft climbing or descending. The sign is a separate
            // bit.
            if (bits(me, 38, 9) > 1) ++climbing;
        }
    }
    for (int df : {0, 4, 5, 11, 17, 20, 21}) EXPECT_GT(by_df[df], 0u) << "DF " << df;
    EXPECT_EQ(surface_senders.size(), 2u);
    EXPECT_GE(gillham_senders.size(), 1u);
    EXPECT_LE(gillham_senders.size(), 2u);
    // Each parity must make up more than a third of the airborne positions, as a decoder needs
    // both halves to place an aircraft.
    EXPECT_GT(odd * 3, airborne);  // even and odd about as often
    EXPECT_GT((airborne - odd) * 3, airborne);
    // Ten aircraft in the air, each about twice a second; identification every 5 s.
    EXPECT_GT(airborne, 10u * 60u);
    EXPECT_GT(velocity, 10u * 60u);
    EXPECT_GT(ident, 12u * 6u);
    EXPECT_GT(climbing, 0u);
}

// What a decoder of the whole sky learns in the first ten seconds, read with modes/
// (written apart from the encoder): every aircraft's callsign and squawk, a velocity for
// each one in the air, both halves of a surface position and a ground speed for each
// one on the ground. Frames are taken as a careful decoder takes them: DF 11/17 with a
// clean parity, the address/parity replies of addresses already heard so.
TEST(TrafficSim, ten_seconds_tell_every_aircraft_s_callsign_squawk_and_motion) {
    std::vector<TrafficSimConfig> skies = {
        {-33.9, 151.2, 7}, {40.64, -73.78, 11}, {1.35, 103.99, 12}, {-22.8, -43.2, 9}};
    // Forty seeds over one place are added to the four other places, because a message that comes
    // too late might show up with some random schedules only.
    for (uint32_t seed = 1; seed <= 40; ++seed) skies.push_back({48.60, 2.35, seed});
    for (const TrafficSimConfig& cfg : skies) {
        SCOPED_TRACE("seed " + std::to_string(cfg.seed));
        struct Heard {
            bool callsign, squawk, velocity, surface_even, surface_odd, ground_speed, airborne;
        };
        std::map<uint32_t, Heard> heard;
        for (const std::string& line : lines_of(run(cfg, 10000000, 10000, 4096))) {
            AdsbFrame f;
            ASSERT_TRUE(parse_hex_line(line, &f));
            ModesFields m;
            ASSERT_TRUE(modes_decode_fields(f.bytes, f.len, &m));
            // Frames are judged in order of arrival here, unlike in hear_a_minute: a reply counts
            // only if its address was already heard in a clean DF 11 or 17.
            if (m.address_parity) {
                if (!heard.count(m.syndrome)) continue;
            } else if (m.syndrome != 0) {
                continue;
            }
            // For a new address the map creates an entry with its members set to false, so the
            // flags need no setup.
            Heard& h = heard[m.address];
            if (m.has & MF_CALLSIGN) h.callsign = true;
            if (m.has & MF_SQUAWK) h.squawk = true;
            if (m.df == 17 && m.tc == 19 && (m.has & MF_GS)) h.velocity = true;
            if (m.df == 17 && m.tc >= 9 && m.tc <= 18) h.airborne = true;
            if (m.df == 17 && m.tc >= 5 && m.tc <= 8) {
                (m.cpr_odd ? h.surface_odd : h.surface_even) = true;
                if (m.has & MF_GS) h.ground_speed = true;
            }
        }
        ASSERT_EQ(heard.size(), 12u);
        int on_ground = 0;
        for (const auto& [address, h] : heard) {
            SCOPED_TRACE(std::to_string(address));
            EXPECT_TRUE(h.callsign);
            EXPECT_TRUE(h.squawk);
            // An aircraft counts as on the ground when no airborne position came from it, which
            // means that a missing airborne position would also upset the count of two below.
            if (h.airborne) {
                EXPECT_TRUE(h.velocity);
            } else {
                ++on_ground;
                EXPECT_TRUE(h.surface_even && h.surface_odd);
                EXPECT_TRUE(h.ground_speed);
            }
        }
        EXPECT_EQ(on_ground, 2);
    }
}

TEST(TrafficSim, status_squitters_carry_the_squawk_and_the_version) {
    Minute m = hear_a_minute(paris);
    std::map<uint32_t, std::set<uint32_t>> squawks_by_df5, squawks_by_tc28;
    std::set<uint32_t> versioned;
    for (size_t i = 0; i < m.good.size(); ++i) {
        ModesFields f;
        ASSERT_TRUE(modes_decode_fields(m.good[i].bytes, m.good[i].len, &f));
        if (f.df == 5) squawks_by_df5[m.sender[i]].insert(f.squawk);
        if (f.df == 17 && f.tc == 28) {
            EXPECT_EQ(f.emergency, 0);
            squawks_by_tc28[m.sender[i]].insert(f.squawk);
        }
        if (f.df == 17 && f.tc == 31) {
            EXPECT_EQ(f.adsb_version, 2);
            versioned.insert(m.sender[i]);
        }
    }
    // Comparing the maps checks two things at once: the same senders appear in both, and each
    // gives the same squawk in its status squitters as in its DF 5 replies.
    EXPECT_EQ(squawks_by_tc28, squawks_by_df5);
    EXPECT_EQ(versioned.size(), 11u);  // all but the light aircraft's version 0 unit
}

// Positions decoded locally against the centre, for a few centres on every side of the
// equator and of Greenwich.
TEST(TrafficSim, aircraft_stay_around_the_centre) {
    const TrafficSimConfig centres[] = {
        paris, {-33.9, 151.2, 7}, {40.64, -73.78, 3}, {-22.8, -43.2, 9}, {1.35, 103.99, 5}};
    for (const TrafficSimConfig& cfg : centres) {
        Minute m = hear_a_minute(cfg);
        size_t positions = 0;
        for (const AdsbFrame& f : m.good) {
            int tc = f.bytes[4] >> 3;
            // Type codes 5 to 18 are the position messages, up to 8 on the surface. Byte 4 exists
            // in short frames too, so reading it before the format is checked stays inside the
            // frame.
            if ((f.bytes[0] >> 3) != 17 || tc < 5 || tc > 18) continue;
            bool surface = tc <= 8;
            const uint8_t* me = f.bytes + 4;
            double lat, lon;
            // A local decode is right only within half a zone of the reference: about 3 degrees of
            // latitude for airborne positions, 0.75 for surface ones. The distances allowed below,
            // 110 km and 3 km, lie inside that.
            cpr_local_decode(bits(me, 23, 17), bits(me, 40, 17), bits(me, 22, 1), surface,
                             cfg.center_lat, cfg.center_lon, &lat, &lon);
            double d =
                std::hypot(cpr_north_m(lat, cfg.center_lat), cpr_east_m(lat, lon, cfg.center_lon));
            EXPECT_LT(d, surface ? 3000.0 : 110000.0)
                << cfg.center_lat << ", " << cfg.center_lon << ": " << hex_line(f);
            ++positions;
        }
        // Guards against a run in which hardly any position was there to check.
        EXPECT_GT(positions, 12u * 60u);
    }
}

TEST(TrafficSim, a_line_is_there_from_its_due_time) {
    traffic_sim_start(paris, T0);
    uint8_t buf[64];
    for (int i = 0; i < 50; ++i) {
        uint64_t due = traffic_sim_next_us();
        ASSERT_GE(due, T0);
        ASSERT_LT(due, T0 + MINUTE_US);
        if (due > T0) {
            // One microsecond before the due time nothing may come out, not even the start of the
            // line.
            EXPECT_EQ(traffic_sim_read(due - 1, buf, sizeof buf), 0u);
        }
        // Takes only the first five bytes on purpose, leaving the rest of the line pending inside
        // the simulator.
        size_t n = traffic_sim_read(due, buf, 5);
        ASSERT_EQ(n, 5u);
        EXPECT_EQ(buf[0], '*');
        // What was not taken is still due now.
        EXPECT_LE(traffic_sim_next_us(), due);
        while (traffic_sim_read(due, buf, sizeof buf) > 0) {
        }
        // Once everything due has been read, the next due time must move strictly forward, or a
        // caller that sleeps until then would spin.
        EXPECT_GT(traffic_sim_next_us(), due);
    }
}

TEST(TrafficSim, a_reader_back_after_a_long_pause_gets_no_backlog) {
    traffic_sim_start(paris, T0);
    uint8_t buf[4096];
    // Plays the first second normally, so the pause begins in the middle of a running schedule.
    while (traffic_sim_read(T0 + 1000000, buf, sizeof buf) > 0) {
    }
    std::string later;
    size_t n;
    const uint64_t back = T0 + 3600ull * 1000000;
    while ((n = traffic_sim_read(back, buf, sizeof buf)) > 0)
        later.append(reinterpret_cast<char*>(buf), n);
    EXPECT_LT(lines_of(later).size(), 300u);  // at most about a second's worth
    // On whole microseconds this means not earlier than back: the schedule has moved up to the
    // present, and the next check wants the following line within a second.
    EXPECT_GT(traffic_sim_next_us(), back - 1);
    EXPECT_LT(traffic_sim_next_us(), back + 1000000);
}

TEST(TrafficSim, restart_replays_the_same_sky) {
    std::string first = run(paris, 3000000, 10000, 4096);
    std::string again;
    // Starts 777 us later than run does and polls at the same offsets, so equal text shows that
    // output depends on the time since the start and not on the clock reading.
    traffic_sim_start(paris, T0 + 777);
    uint8_t buf[4096];
    for (uint64_t t = T0 + 777; t <= T0 + 777 + 3000000; t += 10000) {
        size_t n;
        while ((n = traffic_sim_read(t, buf, sizeof buf)) > 0)
            again.append(reinterpret_cast<char*>(buf), n);
    }
    EXPECT_EQ(first, again);
}

}  // namespace
