// The real modes-decode with --aircraft-db: the test database (invented rows, gzip) on
// recordings, its registrations over those of the address, the state of each address,
// the line it says at start, and a file it cannot read.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "batch/compressed.h"
#include "support/run_binary.h"

namespace {

using nlohmann::json;

const std::string DATA = std::string(MODES_TEST_DATA) + "/data/";

RunResult decode(const std::vector<std::string>& args) {
    return run_program(MODES_DECODE_BINARY, args, "", "", 120);
}

std::map<std::string, json> aircraft_by_hex(const std::string& jsonl) {
    std::map<std::string, json> out;
    std::istringstream in(jsonl);
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line);
        out[j["hex"].get<std::string>()] = j;
    }
    return out;
}

TEST(BatchIdentity, the_database_and_the_address_name_each_aircraft) {
    TempDir dir;
    write_file(dir.file("db.csv.gz"), gzip_of(read_file(DATA + "aircraft-db-test.csv")));
    RunResult r = decode({"--aircraft", "--format", "jsonl", "--jobs", "2", "--aircraft-db",
                          dir.file("db.csv.gz"), DATA + "rs1090-short-flights.txt",
                          DATA + "traffic-toulouse-2020-02-12.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "modes-decode: aircraft database " + dir.file("db.csv.gz") +
                         ": 4 aircraft, 3 rows skipped\n");
    std::map<std::string, json> a = aircraft_by_hex(r.out);
    const struct {
        const char* hex;                     // input: an aircraft of the recordings
        const char *country, *r, *t, *desc;  // expected, "" for absent
        int db_flags;                        // 0: absent
    } cases[] = {
        {"acf4e8", "US", "N1TEST", "A321", "INVENTED, TEST AIRLINER", 1},  // the file's
        {"a5aa20", "US", "N464T", "C172", "INVENTED LIGHT AIRCRAFT", 8},   // by the address
        {"ab2760", "US", "N818DA", "", "", 0},                             // not in the file
        {"48520a", "NL", "XX-TST", "B738", "", 0},
        {"3981e4", "FR", "YY-ONE", "A20N", "", 6},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(a.count(c.hex)) << c.hex << "\n" << r.out;
        const json& j = a[c.hex];
        EXPECT_EQ(j.value("country", ""), c.country) << j;
        EXPECT_EQ(j.value("r", ""), c.r) << j;
        EXPECT_EQ(j.value("t", ""), c.t) << j;
        EXPECT_EQ(j.value("desc", ""), c.desc) << j;
        EXPECT_EQ(j.value("dbFlags", 0), c.db_flags) << j;
    }
    // Each message record of an aircraft carries the same, in the CSV's last columns.
    RunResult m =
        decode({"--aircraft-db", dir.file("db.csv.gz"), DATA + "rs1090-short-flights.txt"});
    ASSERT_EQ(m.status, 0) << m.err;
    size_t rows = 0;
    std::istringstream in(m.out);
    for (std::string line; std::getline(in, line);) {
        if (line.find(",acf4e8,") == std::string::npos) continue;
        ++rows;
        const std::string tail = ",US,N1TEST,A321,\"INVENTED, TEST AIRLINER\",1";
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    }
    EXPECT_GT(rows, 10u);
}

// An aircraft that sends an N-number as its callsign has that registration by its
// address too.
TEST(BatchIdentity, a_callsign_that_is_an_n_number_is_the_addresss_registration) {
    RunResult r = decode({"--aircraft", "--format", "jsonl", DATA + "rs1090-short-flights.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    size_t seen = 0;
    for (const auto& [hex, j] : aircraft_by_hex(r.out)) {
        EXPECT_EQ(j.value("country", ""), "US") << j;
        std::string flight = j.value("flight", "");
        if (flight.size() < 2 || flight[0] != 'N' || flight[1] < '1' || flight[1] > '9') continue;
        EXPECT_EQ(j.value("r", ""), flight) << j;
        ++seen;
    }
    EXPECT_EQ(seen, 1u);  // a5aa20, N464T
}

TEST(BatchIdentity, a_database_it_cannot_read_stops_it_with_one_line) {
    TempDir dir;
    for (const std::string& path : {dir.file("missing.csv"), dir.path}) {
        RunResult r = decode({"--aircraft-db", path, DATA + "antirez-modes1.txt"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("modes-decode: --aircraft-db: cannot ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
