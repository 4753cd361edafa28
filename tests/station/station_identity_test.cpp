// Identity through the real programs: modes-station's aircraft.json with the test
// database (invented rows), and every program stopped at start by a database it cannot
// read.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/run_binary.h"
#include "support/station_run.h"

namespace {

using nlohmann::json;

const std::string DATA = std::string(MODES_TEST_DATA) + "/data/";

TEST(StationIdentity, aircraft_json_names_each_aircraft_with_readsbs_keys) {
    TempDir dir;
    StationRun s;
    // A file input ends, so the station is expected to stop by itself. The long --ttl, in seconds,
    // is there to keep aircraft listed until then, however early they were last heard.
    ASSERT_TRUE(station_start(&s, MODES_STATION_BINARY,
                              {"raw,file:" + DATA + "rs1090-short-flights-ts.txt", "--ttl", "3600",
                               "--aircraft-db", DATA + "aircraft-db-test.csv", "--json", dir.path},
                              dir.path));
    EXPECT_TRUE(wait_until([&] { return !station_running(&s); }, 60)) << station_err(&s);
    // The run should be over here, so the status wanted is the program's own 0; the SIGKILL is for
    // a run that hangs.
    EXPECT_EQ(station_stop(&s, SIGKILL), 0) << station_err(&s);
    EXPECT_NE(station_err(&s).find("modes-station: aircraft database " + DATA +
                                   "aircraft-db-test.csv: 4 aircraft, 3 rows skipped\n"),
              std::string::npos)
        << station_err(&s);
    // Exceptions are off: broken text gives a discarded value, which fails the is_object() test
    // with the text shown instead of throwing.
    json doc = json::parse(read_file(dir.file("aircraft.json")), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << read_file(dir.file("aircraft.json"));
    std::map<std::string, json> by_hex;
    for (const json& a : doc["aircraft"]) by_hex[a["hex"].get<std::string>()] = a;
    ASSERT_EQ(by_hex.size(), 7u) << doc;
    const struct {
        const char* hex;           // input
        const char *r, *t, *desc;  // expected, "" for absent
        int db_flags;              // 0: absent
    } cases[] = {
        {"acf4e8", "N1TEST", "A321", "INVENTED, TEST AIRLINER", 1},
        {"a5aa20", "N464T", "C172", "INVENTED LIGHT AIRCRAFT", 8},
        {"ac5920", "N895NN", "", "", 0},
    };
    for (const auto& c : cases) {
        // operator[] adds a null for an address that is not there, and value() throws on a null,
        // so a row above must name an address the recording holds.
        const json& a = by_hex[c.hex];
        // A missing key reads as the default, here the same as an empty value. With a literal
        // default value() returns a std::string, so the two are compared by content.
        EXPECT_EQ(a.value("r", ""), c.r) << a;
        EXPECT_EQ(a.value("t", ""), c.t) << a;
        EXPECT_EQ(a.value("desc", ""), c.desc) << a;
        EXPECT_EQ(a.value("dbFlags", 0), c.db_flags) << a;
    }
    for (const auto& [hex, a] : by_hex) EXPECT_EQ(a.value("country", ""), "US") << a;
}

TEST(StationIdentity, a_database_that_cannot_be_read_stops_each_program_with_one_line) {
    TempDir dir;
    const struct {
        std::string binary, program;  // input
        std::vector<std::string> args;
    } cases[] = {
        {MODES_STATION_BINARY, "modes-station", {"raw,-"}},
        {modes_binary(), "modes-console", {"--com1", "none"}},
    };
    for (const auto& c : cases) {
        // One file that does not exist, and a folder, which exists but cannot be read as a file.
        for (const std::string& db : {dir.file("missing.csv.gz"), dir.path}) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--aircraft-db", db});
            RunResult r = run_program(c.binary, args, "", dir.path, 30);
            EXPECT_EQ(r.status, 2) << c.program << r.err;
            EXPECT_EQ(r.out, "") << c.program;
            // rfind from position 0 accepts the text at the very start and nowhere else.
            EXPECT_EQ(r.err.rfind(c.program + ": --aircraft-db: cannot ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

}  // namespace
