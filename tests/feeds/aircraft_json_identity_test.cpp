// Who an aircraft is in aircraft.json: readsb's r, t, desc and dbFlags, and the state's
// code, written only for an address of ICAO's plan.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "feeds/aircraft_json.h"

namespace {

using nlohmann::json;

// An aircraft heard once, with no time, and all of its identity known.
SkyAircraft identified(uint32_t address) {
    SkyAircraft a{};
    a.address = address;
    a.first_seen = a.last_seen = a.last_position = -1;
    std::strcpy(a.identity.country, "US");
    std::strcpy(a.identity.registration, "N1\"TEST");
    std::strcpy(a.identity.type, "A321");
    std::strcpy(a.identity.description, "INVENTED\\AIRLINER");
    a.identity.db_flags = REGISTRY_DB_INTERESTING | REGISTRY_DB_PIA;
    return a;
}

json first(const SkyAircraft& a) {
    return json::parse(aircraft_json({a}, 0, 0, 0))["aircraft"][0];
}

TEST(AircraftJsonIdentity, readsbs_keys_for_an_icao_address_and_none_for_another_plan) {
    SkyAircraft a = identified(0xACF4E8);
    json j = first(a);
    EXPECT_EQ(j["r"], "N1\"TEST");
    EXPECT_EQ(j["t"], "A321");
    EXPECT_EQ(j["desc"], "INVENTED\\AIRLINER");
    EXPECT_EQ(j["dbFlags"], 6);
    EXPECT_EQ(j["country"], "US");
    // What is not known is left out.
    a.identity = RegistryIdentity{};
    j = first(a);
    for (const char* key : {"r", "t", "desc", "dbFlags", "country"})
        EXPECT_FALSE(j.contains(key)) << key << " " << j;
    const struct {
        bool non_icao_key;  // input: keyed SKY_ADDRESS_NON_ICAO
        int source;         // -1: none heard
        bool shown;         // expected
    } cases[] = {
        {false, -1, true},
        {true, -1, false},
        {false, MODES_SOURCE_ADSB_ICAO, true},
        {false, MODES_SOURCE_MODE_S, true},
        {true, MODES_SOURCE_TISB_ICAO, true},
        {true, MODES_SOURCE_ADSR_ICAO, true},
        {true, MODES_SOURCE_ADSB_ICAO_NT, true},
        {true, MODES_SOURCE_ADSB_OTHER, false},
        {true, MODES_SOURCE_TISB_TRACKFILE, false},
        {false, MODES_SOURCE_TISB_OTHER, false},
    };
    for (const auto& c : cases) {
        SkyAircraft b = identified(0xACF4E8 | (c.non_icao_key ? SKY_ADDRESS_NON_ICAO : 0));
        if (c.source >= 0) {
            b.has |= MF_SOURCE;
            b.source = static_cast<uint8_t>(c.source);
        }
        EXPECT_EQ(first(b).contains("country"), c.shown) << c.non_icao_key << " " << c.source;
        EXPECT_EQ(first(b).contains("r"), c.shown) << c.non_icao_key << " " << c.source;
    }
}

}  // namespace
