// Who each aircraft is, looked up when the sky first hears it: the test database's row
// (invented), else what the address says; nothing for an address of another plan.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "receiver/adsb_encoder.h"
#include "sky/sky.h"
#include "sky/sky_options.h"

namespace {

const std::string TEST_DB = std::string(MODES_TEST_DATA) + "/data/aircraft-db-test.csv";

struct SkyDeleter {
    void operator()(Sky* s) const { sky_destroy(s); }
};

TEST(SkyIdentity, each_aircraft_has_its_database_row_or_what_its_address_says) {
    SkyConfig c;
    c.aircraft_db_path = TEST_DB.c_str();
    ASSERT_TRUE(sky_options_open_aircraft_db(&c, "sky_tests"));
    ASSERT_NE(c.aircraft_db, nullptr);
    {
        std::unique_ptr<Sky, SkyDeleter> sky(sky_create(c));
        AdsbMe me = adsb_me_identification(4, 0, "TEST1");
        for (int i = 0; i < 2; ++i) {
            for (uint32_t address : {0xACF4E8u, 0xAB2760u, 0x4840D6u}) {
                AdsbFrame f = adsb_extended_squitter(5, address, me);
                ASSERT_TRUE(sky_feed(sky.get(), f.bytes, f.len, i, 0, nullptr));
            }
            // DF 18 CF 1: the same 24 bits from another plan.
            AdsbFrame other = adsb_non_transponder_squitter(1, 0xACF4E8, me);
            ASSERT_TRUE(sky_feed(sky.get(), other.bytes, other.len, i, 0, nullptr));
        }
        SkyAircraft a;
        ASSERT_TRUE(sky_find(sky.get(), 0xACF4E8, &a));
        EXPECT_TRUE(sky_identity_known(a));
        EXPECT_STREQ(a.identity.registration, "N1TEST");  // the file's, over N934DZ
        EXPECT_STREQ(a.identity.type, "A321");
        EXPECT_STREQ(a.identity.country, "US");
        EXPECT_EQ(a.identity.db_flags, REGISTRY_DB_MILITARY);
        ASSERT_TRUE(sky_find(sky.get(), 0xAB2760, &a));
        EXPECT_STREQ(a.identity.registration, "N818DA");  // not in the file
        EXPECT_STREQ(a.identity.type, "");
        EXPECT_FALSE(a.identity.in_db);
        ASSERT_TRUE(sky_find(sky.get(), 0x4840D6, &a));  // its row was malformed
        EXPECT_STREQ(a.identity.country, "NL");
        EXPECT_STREQ(a.identity.registration, "");
        ASSERT_TRUE(sky_find(sky.get(), 0xACF4E8 | SKY_ADDRESS_NON_ICAO, &a));
        EXPECT_FALSE(sky_identity_known(a)) << a.source;
    }
    sky_options_close_aircraft_db(&c);
    EXPECT_EQ(c.aircraft_db, nullptr);
}

}  // namespace
