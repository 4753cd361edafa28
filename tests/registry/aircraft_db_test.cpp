// The aircraft database file: the test file's rows (invented) read plain and gzip, what
// is malformed skipped and counted, files that cannot be read, and an identity built
// from the file and the address.
#include "registry/aircraft_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "registry/registry.h"
#include "support/run_binary.h"

namespace {

const std::string TEST_DB = std::string(MODES_TEST_DATA) + "/data/aircraft-db-test.csv";

// Lets the smart pointer release the database through its own free function. unique_ptr does not
// call the deleter for a null pointer, so a failed load is never passed on to it.
struct DbDeleter {
    void operator()(RegistryDb* db) const { registry_db_free(db); }
};
using DbPtr = std::unique_ptr<RegistryDb, DbDeleter>;

// Loads a file and hands over ownership of the result, which is null on failure. The buffer starts
// out empty, so err reads as an empty string when the loader wrote no message.
DbPtr load(const std::string& path, RegistryDbLoad* counts, std::string* err = nullptr) {
    char buf[512] = "";
    DbPtr db(registry_db_load(path.c_str(), counts, buf, sizeof buf));
    if (err != nullptr) *err = buf;
    return db;
}

// Writes the text as a gzip file. The assertions leave only this helper and not the calling test,
// which would go on and fail at its load.
void write_gzip(const std::string& path, const std::string& text) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    // Closing flushes the remaining data and writes the trailer, so an incomplete file may become
    // apparent only in this result.
    ASSERT_EQ(gzclose(out), Z_OK);
}

// What the test file holds, read either way.
void expect_test_rows(const RegistryDb* db) {
    // One row object is reused for the lookups, so the checks on it have to stand before the next
    // find.
    RegistryDbRow row;
    ASSERT_TRUE(registry_db_find(db, 0xACF4E8, &row));  // the first of its two rows
    EXPECT_STREQ(row.registration, "N1TEST");
    EXPECT_STREQ(row.type, "A321");
    EXPECT_STREQ(row.description, "INVENTED, TEST AIRLINER");
    EXPECT_EQ(row.flags, REGISTRY_DB_MILITARY);
    ASSERT_TRUE(registry_db_find(db, 0xA5AA20, &row));
    EXPECT_STREQ(row.registration, "");
    EXPECT_STREQ(row.type, "C172");
    EXPECT_EQ(row.flags, REGISTRY_DB_LADD);
    ASSERT_TRUE(registry_db_find(db, 0x3981E4, &row));
    EXPECT_EQ(row.flags, REGISTRY_DB_INTERESTING | REGISTRY_DB_PIA);
    EXPECT_STREQ(row.description, "");
    ASSERT_TRUE(registry_db_find(db, 0x48520A, &row));  // lower-case hex
    EXPECT_STREQ(row.registration, "XX-TST");
    EXPECT_FALSE(registry_db_find(db, 0x4840D6, &row));  // its row has two columns
    // One below an address that is present: the lookup must match exactly. The two addresses after
    // it, 0 and 0xFFFFFF, try both ends of the range.
    EXPECT_FALSE(registry_db_find(db, 0xACF4E7, &row));
    EXPECT_FALSE(registry_db_find(db, 0, &row));
    EXPECT_FALSE(registry_db_find(db, 0xFFFFFF, &row));
}

TEST(AircraftDb, reads_the_layout_plain_and_gzip_and_counts_what_it_skips) {
    RegistryDbLoad counts;
    DbPtr plain = load(TEST_DB, &counts);
    ASSERT_TRUE(plain);
    EXPECT_EQ(counts.aircraft, 4u);
    EXPECT_EQ(counts.skipped, 3u);  // bad address, a second row, two columns
    expect_test_rows(plain.get());
    TempDir dir;
    // Compresses the very bytes of the plain file, so counts and rows must come out the same and
    // only the reading path differs.
    write_gzip(dir.file("db.csv.gz"), read_file(TEST_DB));
    DbPtr gz = load(dir.file("db.csv.gz"), &counts);
    ASSERT_TRUE(gz);
    EXPECT_EQ(counts.aircraft, 4u);
    EXPECT_EQ(counts.skipped, 3u);
    expect_test_rows(gz.get());
}

TEST(AircraftDb, malformed_rows_are_skipped_one_by_one) {
    const struct {
        const char* line;  // input: one row
        bool kept;         // expected
    } cases[] = {
        {"ABCDEF;R;T", true},  // three columns are enough
        {"ABCDEF;R;T;1;D\r", true},
        {"ABCDEF;;;;", true},
        {"ABCDE;R;T", false},  // five digits
        {"ABCDEF0;R;T", false},
        {"ABCDEG;R;T", false},
        {"ABCDEF;R", false},
        {"ABCDEF;0123456789ABCDEF;T", false},  // registration of 16
        {"ABCDEF;R;TOOLONG8", false},
        {"ABCDEF;R;T;2", false},  // flags are 0 and 1
        {"ABCDEF;R;T;101010101", false},
        {"ABCDEF;R\x01;T", false},
        {"ABCDEF;R;T;;desc\x7f", false},
        {";;;", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The extra empty line must count neither as an aircraft nor as skipped, which is why the
        // two counts expected below add up to one.
        write_file(dir.file("one.csv"), std::string(c.line) + "\n\n");
        RegistryDbLoad counts;
        DbPtr db = load(dir.file("one.csv"), &counts);
        ASSERT_TRUE(db) << c.line;
        EXPECT_EQ(counts.aircraft, c.kept ? 1u : 0u) << c.line;
        EXPECT_EQ(counts.skipped, c.kept ? 0u : 1u) << c.line;
    }
    // A line too long for any row, between two good ones.
    write_file(dir.file("long.csv"),
               "000001;A;B\n000003;" + std::string(200000, 'x') + "\n000002;C;D\n");
    RegistryDbLoad long_counts;
    DbPtr long_db = load(dir.file("long.csv"), &long_counts);
    ASSERT_TRUE(long_db);
    EXPECT_EQ(long_counts.aircraft, 2u);
    // The overlong line is one skipped row, however many pieces it is read in, and reading has to
    // pick up again at the start of the next line.
    EXPECT_EQ(long_counts.skipped, 1u);
    // A last line without its newline, and a long description.
    write_file(dir.file("end.csv"),
               "000001;A;B\n000002;C;D;;" + std::string(REGISTRY_DESC_MAX, 'x'));
    RegistryDbLoad counts;
    DbPtr db = load(dir.file("end.csv"), &counts);
    ASSERT_TRUE(db);
    // The second row ends at the end of the file without a newline and still has to count.
    EXPECT_EQ(counts.aircraft, 2u);
    RegistryDbRow row;
    ASSERT_TRUE(registry_db_find(db.get(), 2, &row));
    // A description of exactly REGISTRY_DESC_MAX characters is kept whole, which pins the limit as
    // inclusive.
    EXPECT_EQ(std::string(row.description), std::string(REGISTRY_DESC_MAX, 'x'));
}

TEST(AircraftDb, a_file_that_cannot_be_read_is_an_error_of_one_line) {
    TempDir dir;
    // A directory can be opened for reading and fails only at the first read, hence the expected
    // wording "cannot read" and not "cannot open".
    mkdir(dir.file("folder").c_str(), 0755);
    // The length is given explicitly because the header contains zero bytes, at which a plain C
    // string would end. The header is valid gzip, so the failure comes from the data after it.
    write_file(dir.file("broken.gz"), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) +
                                          "not deflate data at all");
    write_gzip(dir.file("whole.gz"), read_file(TEST_DB));
    std::string whole = read_file(dir.file("whole.gz"));
    // The gzip trailer is 8 bytes, a checksum and a length. Cutting 12 removes it together with
    // the last 4 bytes of compressed data.
    write_file(dir.file("cut.gz"), whole.substr(0, whole.size() - 12));  // no trailer
    const struct {
        std::string path;  // input
        std::string err;   // expected start of the line
    } cases[] = {
        {dir.file("missing.csv"), "cannot open '" + dir.file("missing.csv") + "': No such file"},
        {dir.file("folder"), "cannot read '" + dir.file("folder") + "': "},
        {dir.file("broken.gz"), "cannot read '" + dir.file("broken.gz") + "': "},
        {dir.file("cut.gz"), "cannot read '" + dir.file("cut.gz") + "': "},
    };
    for (const auto& c : cases) {
        RegistryDbLoad counts;
        std::string err;
        EXPECT_FALSE(load(c.path, &counts, &err)) << c.path;
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // rest of the message is left open, as it may depend on the system or on zlib.
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
        // Searches for the path again after its first occurrence. zlib puts the path in front of
        // its own error text, so passing that text on unchanged would name the file twice.
        EXPECT_EQ(err.find(c.path, err.find(c.path) + 1), std::string::npos) << "twice: " << err;
    }
}

TEST(Registry, the_files_registration_wins_over_the_computed_one) {
    RegistryDbLoad counts;
    DbPtr db = load(TEST_DB, &counts);
    ASSERT_TRUE(db);
    RegistryIdentity id;
    registry_identify(db.get(), 0xACF4E8, &id);  // N934DZ by the rule, N1TEST by the file
    EXPECT_STREQ(id.country, "US");
    EXPECT_STREQ(id.registration, "N1TEST");
    EXPECT_STREQ(id.type, "A321");
    EXPECT_STREQ(id.description, "INVENTED, TEST AIRLINER");
    EXPECT_EQ(id.db_flags, REGISTRY_DB_MILITARY);
    EXPECT_TRUE(id.in_db);
    // An empty field in the file does not hide the computed value: the registration comes from the
    // address while type and description come from the row.
    registry_identify(db.get(), 0xA5AA20, &id);  // no registration in the file
    EXPECT_STREQ(id.registration, "N464T");
    EXPECT_STREQ(id.type, "C172");
    EXPECT_STREQ(id.description, "INVENTED LIGHT AIRCRAFT");
    // The country still follows from the address, although the registration in the file does not
    // look French.
    registry_identify(db.get(), 0x3981E4, &id);
    EXPECT_STREQ(id.country, "FR");
    EXPECT_STREQ(id.registration, "YY-ONE");
    EXPECT_STREQ(id.description, "");
    // No database at all is a valid argument: country and registration are then worked out from
    // the address alone, and in_db stays false.
    registry_identify(nullptr, 0xACF4E8, &id);
    EXPECT_STREQ(id.registration, "N934DZ");
    EXPECT_STREQ(id.type, "");
    EXPECT_FALSE(id.in_db);
    // With neither source knowing the address the strings must be empty. The object still held
    // another aircraft's values, so this also shows that they are overwritten.
    registry_identify(db.get(), 0xB00000, &id);  // no state, not in the file
    EXPECT_STREQ(id.country, "");
    EXPECT_STREQ(id.registration, "");
}

}  // namespace
