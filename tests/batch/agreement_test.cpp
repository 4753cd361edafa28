// modes-decode against the decoders it shares: the console's own decoder (every frame it
// accepts is a message with the same address and altitude), the sky (the aircraft list
// is sky_snapshot of the same frames fed to a sky of the same configuration) and the
// feeds (that list says what aircraft.json says of the same snapshot).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "decode/message.h"
#include "feeds/aircraft_json.h"
#include "parse/frame_text.h"
#include "sky/sky.h"
#include "state/frame.h"
#include "state/message_state.h"
#include "support/run_binary.h"
#include "support/test_frames.h"
#include "table/aircraft_table.h"

namespace {

// Runs the modes-decode program on recorded traffic and checks its output against the same frames
// decoded inside the test. frames_of reads each file with the shared parser and keeps line
// numbers, which tie a frame to its CSV row. The first test compares messages with the console's
// decoder, whose state is global and must be reset for each file. The other two feed a fresh sky
// and compare its snapshot with the program's aircraft list, directly or by way of aircraft_json,
// entry by entry in the same order.
const std::string DATA = std::string(MODES_TEST_DATA) + "/data/";
const char* const CORPUS[] = {"traffic-toulouse-2020-02-12.txt", "antirez-modes1.txt",
                              "rs1090-short-flights.txt", "rs1090-short-flights-ts.txt",
                              "traffic-toulouse-2020-02-12-ts.txt"};

// A CSV output as rows of named values (our outputs never quote).
struct Table {
    // Keyed by column name, so the checks don't depend on the order of columns. Looking up a name
    // that is not there with [] gives an empty string, the same as an unknown value.
    std::vector<std::map<std::string, std::string>> rows;
};

Table parse_csv(const std::string& text) {
    Table t;
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Starts with one empty cell and adds another at each comma, so empty values keep their
        // place: "a,,b" gives three cells and "a," gives two.
        std::vector<std::string> cells(1);
        for (char c : line) {
            if (c == ',')
                cells.emplace_back();
            else
                cells.back() += c;
        }
        // The first line names the columns and makes no row.
        if (names.empty()) {
            names = cells;
            continue;
        }
        EXPECT_EQ(cells.size(), names.size()) << line;
        std::map<std::string, std::string> row;
        // The check above does not stop the function, so the loop is bounded by the shorter of the
        // two lists.
        for (size_t i = 0; i < names.size() && i < cells.size(); ++i) row[names[i]] = cells[i];
        t.rows.push_back(row);
    }
    return t;
}

// Lower case and padded with zeros, as the program writes addresses: 0xA001 becomes "00a001".
std::string hex6(uint32_t a) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06x", a);
    return buf;
}

// One frame in the two shapes the decoders take: hex text for the console, bytes for the sky. A
// time_s of -1 means that the frame came without a clock.
struct Frame {
    std::string hex;
    uint8_t bytes[FRAME_TEXT_MAX];
    int len;
    double time_s;
    uint64_t line;
};

// The frames of a file as the parser gives them, with their lines.
std::vector<Frame> frames_of(const std::string& path) {
    std::string text = read_file(path);
    std::vector<Frame> out;
    // Holds the parser's progress between characters, so it has to live across the whole loop.
    FrameText t;
    uint64_t line = 1;
    for (char ch : text) {
        // Lines count from 1 and advance at the newline itself, so a frame completed before its
        // newline gets the number of the line it stands on.
        if (ch == '\n') ++line;
        if (frame_text_step(&t, static_cast<uint8_t>(ch)) != FrameTextStep::accepted) continue;
        // The frame is copied out on acceptance because the parser goes on using t for the
        // following ones.
        Frame f = {};
        static const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < t.len; ++i) {
            f.bytes[i] = t.bytes[i];
            // High half first: the byte 0x8D gives "8", then "D".
            f.hex += digits[t.bytes[i] >> 4];
            f.hex += digits[t.bytes[i] & 15];
        }
        f.len = t.len;
        // A recorder's time is preferred. Otherwise the 12 MHz count is turned into seconds,
        // 24000000 ticks being 2.0, without tying it to any date.
        f.time_s = t.has_time ? t.time_s : t.has_clock12 ? double(t.clock12) / 12e6 : -1;
        f.line = line;
        out.push_back(f);
    }
    return out;
}

TEST(BatchAgreement, every_frame_the_console_accepts_is_a_message_with_its_address_and_altitude) {
    for (const char* name : CORPUS) {
        RunResult r = run_program(MODES_DECODE_BINARY, {DATA + name}, "", "", 60);
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::map<std::string, std::string>> by_line;
        // A line with more than one message would keep only its last row here.
        for (auto& row : parse_csv(r.out).rows) by_line[row["line"]] = row;

        // Aircraft remembered from the previous file could otherwise vouch for address/parity
        // replies in this one.
        reset_decoder_state();
        testing::internal::CaptureStdout();
        int accepted = 0, with_altitude = 0;
        // Faults are gathered instead of checked on the spot: the test framework reports failures
        // on standard output, which is captured here and later thrown away.
        std::vector<std::string> faults;
        for (const Frame& f : frames_of(DATA + name)) {
            load_hex_frame(f.hex.c_str());
            decode_message();
            const MessageState& m = message_state;
            // The comparison runs one way only. A message the program reports but the console
            // refuses is not a fault.
            if (!m.crc_ok) continue;
            ++accepted;
            std::string line = std::to_string(f.line);
            // find tells a missing row from one with empty cells, which [] would not.
            auto it = by_line.find(line);
            if (it == by_line.end()) {
                faults.push_back("line " + line + " " + f.hex + ": no message");
                continue;
            }
            auto& row = it->second;
            // Address/parity replies: msg_address is the AP field as received; the address
            // is that of the record whose parity it matched.
            const bool ap = m.df == 0 || m.df == 4 || m.df == 5;
            const uint32_t address = ap ? aircraft_record(m.slot)->address : m.msg_address;
            if (row["hex"] != hex6(address))
                faults.push_back("line " + line + " " + f.hex + ": hex " + row["hex"] +
                                 ", console " + hex6(address));
            // The console's altitude of this frame: a DF 4 reply's, or the record's after
            // an airborne position whose 12-bit field is not 0 ("not available").
            bool known = false;
            float feet = 0;
            if (m.df == 4 && m.altitude_known) {
                known = true;
                feet = m.decoded_altitude;
            } else if ((m.df == 17 || m.df == 18) && m.type_code >= 9 && m.type_code <= 18 &&
                       m.slot != NO_RECORD && ((frame[5] << 4) | (frame[6] >> 4)) != 0) {
                // The 12-bit field is byte 5 followed by the high half of byte 6: C3 and 82 give
                // C38. The height itself comes from the record, which decode_message has just
                // updated, so it must be read before the next frame.
                known = true;
                feet = aircraft_record(m.slot)->altitude_ft;
            }
            if (!known) continue;
            ++with_altitude;
            // The CSV holds whole feet, so the console's float is rounded to the nearest, not cut:
            // 24.9 is compared as "25".
            if (row["alt_baro"] != std::to_string(static_cast<int>(std::lround(feet))))
                faults.push_back("line " + line + " " + f.hex + ": alt_baro '" + row["alt_baro"] +
                                 "', console " + std::to_string(feet));
        }
        // Pushes buffered text into the capture while it is still in place, so that it does not
        // turn up in the test's own output afterwards.
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        EXPECT_GT(accepted, 0) << name;
        // Without these two counts the test would pass even if no frame had been compared.
        EXPECT_GT(with_altitude, 0) << name;
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(faults.empty())
            << name << ": " << faults.size() << " faults, first " << faults.front();
    }
}

// Values of a SkyAircraft as the CSV writes them (an unknown value is "").
std::map<std::string, std::string> expected_row(const SkyAircraft& a) {
    // Holds only the values that can be compared as text. Position and last time are left to the
    // caller, which compares them as numbers.
    std::map<std::string, std::string> row;
    auto has = [&](uint64_t bit) { return (a.has & bit) != 0; };
    row["hex"] = hex6(a.address);
    row["flight"] = has(MF_CALLSIGN) ? a.callsign : "";
    char squawk[8];
    // Four digits with leading zeros: 21 is written "0021".
    std::snprintf(squawk, sizeof squawk, "%04u", a.squawk);
    row["squawk"] = has(MF_SQUAWK) ? squawk : "";
    row["alt_baro"] = has(MF_ALT_BARO) ? std::to_string(a.alt_baro_ft) : "";
    row["messages"] = std::to_string(a.messages);
    row["first_line"] = std::to_string(a.first_line);
    row["last_line"] = std::to_string(a.last_line);
    return row;
}

TEST(BatchAgreement, the_aircraft_list_is_the_skys_snapshot_of_the_same_frames) {
    // Each entry states one configuration twice, as program options and as a SkyConfig. The two
    // must be changed together, or the lists differ for a reason that has nothing to do with
    // decoding.
    struct {
        std::vector<std::string> options;  // input: for the program
        SkyConfig config;                  // input: the same for the sky in the test
    } configs[] = {
        {{}, SkyConfig{}},
        {{"--receiver", "43.6,1.4", "--max-range", "150", "--fix", "--ttl", "20"},
         [] {
             SkyConfig k;
             k.ttl_s = 20;
             k.have_receiver = true;
             k.receiver_lat = 43.6;
             k.receiver_lon = 1.4;
             k.max_range_nm = 150;
             k.fix = true;
             return k;
         }()},
    };
    for (const auto& c : configs) {
        for (const char* name : CORPUS) {
            std::vector<std::string> args = c.options;
            args.push_back("--aircraft");
            args.push_back(DATA + name);
            RunResult r = run_program(MODES_DECODE_BINARY, args, "", "", 60);
            ASSERT_EQ(r.status, 0) << r.err;
            Table got = parse_csv(r.out);

            Sky* sky = sky_create(c.config);
            // Frames of other lengths are not fed, but their lines have already been counted, so
            // first_line and last_line still match the file.
            for (const Frame& f : frames_of(DATA + name))
                if (f.len == MODES_SHORT_BYTES || f.len == MODES_LONG_BYTES)
                    sky_feed(sky, f.bytes, f.len, f.time_s, f.line, nullptr);
            std::vector<SkyAircraft> shown;
            // The snapshot fills a vector owned by the test, which is still used after the sky is
            // destroyed.
            sky_snapshot(sky, &shown);
            sky_destroy(sky);

            // Stops here on a mismatch, because the loop below uses one index for both lists.
            ASSERT_EQ(got.rows.size(), shown.size()) << name;
            EXPECT_GT(shown.size(), 0u) << name;
            for (size_t i = 0; i < shown.size(); ++i) {
                const SkyAircraft& a = shown[i];
                for (auto& [key, value] : expected_row(a))
                    EXPECT_EQ(got.rows[i][key], value)
                        << name << " " << hex6(a.address) << " " << key;
                if (a.has & SKY_HAS_POSITION) {
                    // Compared as numbers, with room for the rounding done when the coordinate was
                    // written as text.
                    EXPECT_NEAR(std::atof(got.rows[i]["lat"].c_str()), a.lat, 1e-6);
                    EXPECT_NEAR(std::atof(got.rows[i]["lon"].c_str()), a.lon, 1e-6);
                } else {
                    EXPECT_EQ(got.rows[i]["lat"], "");
                }
                // A negative time means that the aircraft was heard without any clock, and the
                // cell must then be empty rather than hold -1.
                if (a.last_seen >= 0)
                    EXPECT_NEAR(std::atof(got.rows[i]["last_time"].c_str()), a.last_seen, 1e-6);
                else
                    EXPECT_EQ(got.rows[i]["last_time"], "");
            }
        }
    }
}

TEST(BatchAgreement, the_aircraft_list_says_what_the_feeds_aircraft_json_says) {
    using nlohmann::json;
    for (const char* name : CORPUS) {
        RunResult r = run_program(MODES_DECODE_BINARY,
                                  {"--aircraft", "--format", "jsonl", DATA + name}, "", "", 60);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<json> ours;
        size_t start = 0;
        while (start < r.out.size()) {
            size_t end = r.out.find('\n', start);
            // Each line of the output is a complete JSON object of its own, so the lines are
            // parsed one by one.
            ours.push_back(json::parse(r.out.substr(start, end - start)));
            start = end + 1;
        }
        // The default configuration matches the program run above, which is given no receiver,
        // range or time-to-live option.
        Sky* sky = sky_create(SkyConfig{});
        for (const Frame& f : frames_of(DATA + name))
            if (f.len == MODES_SHORT_BYTES || f.len == MODES_LONG_BYTES)
                sky_feed(sky, f.bytes, f.len, f.time_s, f.line, nullptr);
        std::vector<SkyAircraft> shown;
        sky_snapshot(sky, &shown);
        sky_destroy(sky);
        json feeds = json::parse(aircraft_json(shown, 0, -1, 0))["aircraft"];
        ASSERT_EQ(ours.size(), feeds.size()) << name;
        for (size_t i = 0; i < ours.size(); ++i) {
            const json& a = ours[i];
            const json& b = feeds[i];
            std::string where = std::string(name) + " " + b.value("hex", "?");
            // A missing key is read as null on both sides: absent in both is equal, while absent
            // in one fails against the other's value.
            for (const char* key : {"hex", "flight", "squawk", "category", "emergency", "version",
                                    "messages", "alt_geom", "baro_rate", "geom_rate"})
                EXPECT_EQ(a.contains(key) ? a[key] : json(), b.contains(key) ? b[key] : json())
                    << where << " " << key;
            // aircraft.json writes "ground" in place of the altitude; ours keeps the number
            // and says ground.
            if (b.contains("alt_baro") && b["alt_baro"].is_string()) {
                EXPECT_EQ(b["alt_baro"], "ground") << where;
                EXPECT_EQ(a.value("ground", false), true) << where;
            } else {
                EXPECT_EQ(a.contains("alt_baro") ? a["alt_baro"] : json(),
                          b.contains("alt_baro") ? b["alt_baro"] : json())
                    << where;
            }
            // Numbers written to the same decimals by two writers: equal to the last one.
            for (auto [key, step] :
                 {std::pair{"gs", 0.1}, {"track", 0.1}, {"lat", 1e-6}, {"lon", 1e-6}}) {
                // Presence is settled first, so the values are read only when both objects have
                // them.
                ASSERT_EQ(a.contains(key), b.contains(key)) << where << " " << key;
                if (a.contains(key)) {
                    // Two neighbouring decimals can lie slightly more than one step apart in
                    // binary, as 450.5 - 450.4 does for 0.1. The extra one percent lets a
                    // difference of one last digit pass and still refuses two.
                    EXPECT_NEAR(a[key].get<double>(), b[key].get<double>(), step * 1.01)
                        << where << " " << key;
                }
            }
        }
    }
}

}  // namespace
