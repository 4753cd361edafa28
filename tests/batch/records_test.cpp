/*
 * Checks, byte for byte, what the batch writers put in a caller's buffer: first numbers as text,
 * then whole message and aircraft records. Small helpers build a frame result and a clock, run a
 * writer and turn its buffer into a string, so a test can change a field or two and compare the
 * outcome. CSV keeps an empty place for an unknown value so that columns stay aligned with the
 * header, while JSON leaves the key out. Later tests cover quoting, the size limit of a record and
 * the rules for writing an aircraft's identity.
 */
#include "batch/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch/number_text.h"
#include "batch/output.h"

namespace {

// The value text_fixed returns marks where the text ends, so the string does not depend on a
// terminator in buf. The helpers below rely on the same convention.
std::string fixed(double v, int decimals) {
    char buf[64];
    return std::string(buf, text_fixed(buf, v, decimals));
}

TEST(NumberText, fixed_point_rounds_half_away_from_zero_and_never_writes_minus_zero) {
    // 0.125 is exact in binary and so a true tie: half away from zero gives 0.13, where half to
    // even would give 0.12. The sign is settled after rounding: -0.0000004 at six decimals becomes
    // 0.000000, but -0.5 at none becomes -1 and keeps its minus.
    struct {
        double v;          // input
        int decimals;      // input
        const char* text;  // expected
    } cases[] = {
        {0, 0, "0"},
        {0, 2, "0.00"},
        {43.123456749, 6, "43.123457"},
        {-1.0000004, 6, "-1.000000"},
        {-0.0000004, 6, "0.000000"},
        {-0.5, 0, "-1"},
        {0.125, 2, "0.13"},
        {1753827785.8086092, 6, "1753827785.808609"},
        {-179.999999, 6, "-179.999999"},
        {12.05, 1, "12.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed(c.v, c.decimals), c.text) << c.v;
}

// INT64_MIN has no positive counterpart in 64 bits, so simply negating it before writing digits
// would overflow. A squawk is held as a number whose decimal digits are the code, hence 377 must
// regain its leading zero as 0377.
TEST(NumberText, integers_hex_and_squawks) {
    char buf[64];
    EXPECT_EQ(std::string(buf, text_int(buf, INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(std::string(buf, text_int(buf, -640)), "-640");
    EXPECT_EQ(std::string(buf, text_uint(buf, UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(std::string(buf, text_hex(buf, 0x04840D6, 6)), "4840d6");
    EXPECT_EQ(std::string(buf, text_squawk(buf, 377)), "0377");
}

// Starts with one empty field, so the result has one more entry than there are separators and
// trailing empty fields are counted. It knows nothing of CSV quotes, and a line's newline stays in
// the last field.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::string header(BatchOutput o) {
    char buf[OUTPUT_RECORD_MAX];
    return std::string(buf, record_header(buf, o));
}

// A frame's result with every field the records write.
SkyFrameResult full_result() {
    // Zeroed first, so the clock-independent parts a test does not set, such as the identity, stay
    // empty.
    SkyFrameResult r = {};
    r.accepted = true;
    r.position = true;
    ModesFields& f = r.fields;
    f.df = 17;
    f.tc = 11;
    // A value is written because its bit is set here, not because it is non-zero; that is how
    // on_ground can be known and false. Latitude and longitude have no bit in this mask:
    // r.position above stands for them.
    f.has = MF_CALLSIGN | MF_CATEGORY | MF_SQUAWK | MF_ALT_BARO | MF_ALT_GEOM | MF_GS | MF_TRACK |
            MF_IAS | MF_TAS | MF_HEADING | MF_BARO_RATE | MF_GEOM_RATE | MF_ON_GROUND |
            MF_EMERGENCY | MF_VERSION | MF_NAV_ALT_MCP | MF_NAV_ALT_FMS | MF_NAV_QNH |
            MF_NAV_HEADING | MF_SOURCE | MF_NAV_MODES | MF_NIC | MF_RC | MF_NIC_BARO | MF_NAC_P |
            MF_NAC_V | MF_SIL | MF_SIL_TYPE | MF_GVA | MF_SDA | MF_MACH | MF_ROLL | MF_TRACK_RATE |
            MF_WIND | MF_OAT | MF_TAT;
    f.bds = 0x50;
    std::strcpy(f.callsign, "KLM1023");
    std::strcpy(f.category, "A3");
    f.squawk = 7700;
    f.alt_baro_ft = 38000;
    f.alt_geom_ft = 38525;
    // Several values carry more digits than the record keeps, so rounding is tested too: 432.46 is
    // written as 432.5, 12.3456 as 12.3 and the wind direction 274.21875 as 274.
    f.gs_kt = 432.46;
    f.track_deg = 12.3456;
    f.ias_kt = 250;
    f.tas_kt = 410;
    f.heading_deg = 270.5;
    f.baro_rate_fpm = -640;
    f.geom_rate_fpm = -704;
    f.on_ground = false;
    f.emergency = 1;
    f.adsb_version = 2;
    f.nav_altitude_mcp_ft = 36992;
    f.nav_altitude_fms_ft = 37008;
    f.nav_qnh_hpa = 1013.6;
    f.nav_heading_deg = 90.703125;
    f.source = MODES_SOURCE_ADSR_OTHER;
    f.nav_modes = MODES_NAV_AUTOPILOT | MODES_NAV_APPROACH | MODES_NAV_TCAS;
    f.nic = 8;
    f.rc_m = 186;
    f.nic_baro = 1;
    f.nac_p = 10;
    f.nac_v = 2;
    f.sil = 3;
    f.sil_type = MODES_SIL_PER_SAMPLE;
    f.gva = 2;
    f.sda = 3;
    f.mach = 0.784;
    f.roll_deg = -12.3046875;
    f.track_rate_dps = 0.5;
    f.wind_dir_deg = 274.21875;
    f.wind_kt = 38;
    f.oat_c = -52;
    f.tat_c = -20.4;
    r.aircraft.address = 0x4840D6;
    r.aircraft.lat = 52.2572;
    r.aircraft.lon = -3.9193;
    return r;
}

// A recorder's time as the parser gives it (1581502020.117815 is 1581502020, 117815, 6).
FrameText recorded(uint64_t whole, uint64_t fraction, uint8_t digits) {
    // The time stays as integers instead of a double, so the recorder's digits can be written back
    // exactly. has_clock12 is left unset, which is why the clock column is empty in the tests
    // using this unchanged.
    FrameText t;
    t.has_time = true;
    t.time_whole = whole;
    t.time_fraction = fraction;
    t.time_fraction_digits = digits;
    return t;
}

std::string message(BatchFormat f, const SkyFrameResult& r, const FrameText& clock = FrameText{},
                    uint64_t line = 7) {
    char buf[OUTPUT_RECORD_MAX];
    return std::string(buf, record_message(buf, f, clock, line, r));
}

TEST(Records, message_csv_has_every_header_column_in_order) {
    EXPECT_EQ(
        header(BatchOutput::messages),
        "time,clock,line,df,tc,bds,hex,flight,category,squawk,alt_baro,alt_geom,gs,track,ias,tas,"
        "mag_heading,baro_rate,geom_rate,lat,lon,ground,emergency,version,type,"
        "nav_altitude_mcp,nav_altitude_fms,nav_qnh,nav_heading,nav_modes,nic,rc,nic_baro,"
        "nac_p,nac_v,sil,sil_type,gva,sda,mach,roll,track_rate,wd,ws,oat,tat,country,r,t,desc,"
        "dbFlags\n");
    // The gap after the time is the unset clock, and the five commas at the end are the empty
    // identity columns. Modes share one column, separated by spaces.
    EXPECT_EQ(
        message(BatchFormat::csv, full_result(), recorded(1581502020, 117815, 6), 42),
        "1581502020.117815,,42,17,11,50,4840d6,KLM1023,A3,7700,38000,38525,432.5,12.3,250,410,"
        "270.5,-640,-704,52.257200,-3.919300,false,general,2,adsr_other,36992,37008,1013.6,"
        "90.7,autopilot approach "
        "tcas,8,186,1,10,2,3,persample,2,3,0.784,-12.30,0.50,274,38,-52.0,-20.4,,,,,\n");
}

TEST(Records, message_json_has_the_same_keys_in_the_same_order) {
    // Codes such as hex, bds and squawk are quoted although they may look like numbers, since a
    // JSON number could not keep a leading zero. The modes become an array, and the unset clock
    // has no key.
    EXPECT_EQ(message(BatchFormat::jsonl, full_result(), recorded(1581502020, 117815, 6), 42),
              "{\"time\":1581502020.117815,\"line\":42,\"df\":17,\"tc\":11,\"bds\":\"50\","
              "\"hex\":\"4840d6\","
              "\"flight\":\"KLM1023\",\"category\":\"A3\",\"squawk\":\"7700\",\"alt_baro\":38000,"
              "\"alt_geom\":38525,\"gs\":432.5,\"track\":12.3,\"ias\":250,\"tas\":410,"
              "\"mag_heading\":270.5,\"baro_rate\":-640,\"geom_rate\":-704,\"lat\":52.257200,"
              "\"lon\":-3.919300,\"ground\":false,\"emergency\":\"general\",\"version\":2,"
              "\"type\":\"adsr_other\",\"nav_altitude_mcp\":36992,\"nav_altitude_fms\":37008,"
              "\"nav_qnh\":1013.6,\"nav_heading\":90.7,"
              "\"nav_modes\":[\"autopilot\",\"approach\",\"tcas\"],\"nic\":8,\"rc\":186,"
              "\"nic_baro\":1,\"nac_p\":10,\"nac_v\":2,\"sil\":3,\"sil_type\":\"persample\","
              "\"gva\":2,\"sda\":3,\"mach\":0.784,\"roll\":-12.30,\"track_rate\":0.50,"
              "\"wd\":274,\"ws\":38,\"oat\":-52.0,\"tat\":-20.4}\n");
}

TEST(Records, unknown_values_are_empty_in_csv_and_absent_in_json) {
    SkyFrameResult r = {};
    r.accepted = true;
    r.fields.df = 11;
    r.aircraft.address = 0x3981E4;
    std::string csv = message(BatchFormat::csv, r);
    // tc and bds have no bit in the mask; their zeros are what leave those columns empty.
    EXPECT_EQ(csv, ",,7,11,,,3981e4,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\n");
    // Splitting on bare commas is valid here because no value in this record is quoted.
    EXPECT_EQ(split(csv, ',').size(), split(header(BatchOutput::messages), ',').size());
    EXPECT_EQ(message(BatchFormat::jsonl, r), "{\"line\":7,\"df\":11,\"hex\":\"3981e4\"}\n");
    // Only the last frame column known: every column before it is there, empty.
    r.fields.has = MF_TAT;
    r.fields.tat_c = 1;
    EXPECT_EQ(message(BatchFormat::csv, r),
              ",,7,11,,,3981e4,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,1.0,,,,,\n");
    // Modes known to be none: an empty array, not an absent key.
    r.fields.has = MF_NAV_MODES;
    r.fields.nav_modes = 0;
    EXPECT_EQ(message(BatchFormat::jsonl, r),
              "{\"line\":7,\"df\":11,\"hex\":\"3981e4\",\"nav_modes\":[]}\n");
}

TEST(Records, aircraft_csv_and_json_cover_the_header) {
    SkyAircraft a = {};
    a.address = 0x44CE69;
    // In an aircraft record the position is announced by a bit in has, unlike a message, where the
    // frame result's own flag does it.
    a.has = MF_CALLSIGN | MF_ALT_BARO | SKY_HAS_POSITION;
    std::strcpy(a.callsign, "EZY12AB");
    a.alt_baro_ft = 36975;
    a.lat = 43.5;
    a.lon = 1.25;
    a.messages = 17;
    a.first_seen = 1581502020.0;
    a.last_seen = 1581502043.5;
    a.last_position = 1581502040.25;
    a.first_line = 3;
    a.last_line = 230;
    char buf[OUTPUT_RECORD_MAX];
    // The text is copied out of buf at once, which lets the JSON record reuse the same buffer.
    std::string csv(buf, record_aircraft(buf, BatchFormat::csv, a));
    EXPECT_EQ(header(BatchOutput::aircraft),
              "hex,flight,category,squawk,alt_baro,alt_geom,gs,track,ias,tas,mag_heading,"
              "baro_rate,geom_rate,lat,lon,ground,emergency,version,type,nav_altitude_mcp,"
              "nav_altitude_fms,nav_qnh,nav_heading,nav_modes,nic,rc,nic_baro,nac_p,nac_v,sil,"
              "sil_type,gva,sda,mach,roll,track_rate,wd,ws,oat,tat,messages,first_time,last_time,"
              "position_time,first_line,"
              "last_line,country,r,t,desc,dbFlags\n");
    EXPECT_EQ(csv,
              "44ce69,EZY12AB,,,36975,,,,,,,,,43.500000,1.250000,,,,,,,,,,,,,,,,,,,,,,,,,,17,"
              "1581502020.000000,1581502043.500000,1581502040.250000,3,230,,,,,\n");
    std::string json(buf, record_aircraft(buf, BatchFormat::jsonl, a));
    EXPECT_EQ(json,
              "{\"hex\":\"44ce69\",\"flight\":\"EZY12AB\",\"alt_baro\":36975,\"lat\":43.500000,"
              "\"lon\":1.250000,\"messages\":17,\"first_time\":1581502020.000000,"
              "\"last_time\":1581502043.500000,\"position_time\":1581502040.250000,"
              "\"first_line\":3,\"last_line\":230}\n");
    // No clock: no times.
    a.first_seen = a.last_seen = a.last_position = -1;
    json = std::string(buf, record_aircraft(buf, BatchFormat::jsonl, a));
    // The three time keys all contain "time" and no other key does, so one search covers them. The
    // value -1 means unknown; zero would not say that.
    EXPECT_EQ(json.find("time"), std::string::npos) << json;
}

TEST(Records, text_outside_the_frames_character_set_is_quoted_or_escaped) {
    SkyFrameResult r = full_result();
    std::strcpy(r.fields.callsign, "A,\"B\\");
    std::string csv = message(BatchFormat::csv, r);
    // CSV wraps the field in quotes and doubles the inner quote, leaving the backslash alone. JSON
    // below leaves the comma alone and puts a backslash before both the quote and the backslash.
    EXPECT_NE(csv.find(",\"A,\"\"B\\\","), std::string::npos) << csv;
    std::string json = message(BatchFormat::jsonl, r);
    EXPECT_NE(json.find("\"flight\":\"A,\\\"B\\\\\""), std::string::npos) << json;
}

TEST(Records, the_longest_record_fits_its_room) {
    SkyFrameResult r = full_result();
    r.fields.gs_kt = -8.9e9;
    r.fields.alt_baro_ft = INT32_MIN;
    // A quote takes two characters in either format, so eight of them fill sixteen. memset writes
    // no terminator, hence the line after it.
    std::memset(r.fields.callsign, '"', 8);
    r.fields.callsign[8] = '\0';
    r.fields.nav_modes = 0x3F;
    r.fields.sil_type = 200;  // an unknown name is as long as "unknown"
    // Twenty digits of whole seconds and nineteen nines, the longest run of nines that fits in 64
    // bits; the 12-digit clock below has its 48 bits all set.
    FrameText clock = recorded(UINT64_MAX, 9999999999999999999u, 19);
    clock.has_clock12 = true;
    clock.clock12 = (uint64_t{1} << 48) - 1;
    EXPECT_LT(message(BatchFormat::jsonl, r, clock, UINT64_MAX).size(), OUTPUT_RECORD_MAX);
    // With the longest identity, every character escaped.
    std::memset(r.aircraft.identity.registration, '"', REGISTRY_REG_MAX);
    // These fills add no terminator. Where an array is longer than its limit, the byte after them
    // is still the zero from full_result.
    std::memset(r.aircraft.identity.type, '"', REGISTRY_TYPE_MAX);
    std::strcpy(r.aircraft.identity.country, "\"\"");
    std::memset(r.aircraft.identity.description, '"', REGISTRY_DESC_MAX);
    r.aircraft.identity.db_flags = 255;
    EXPECT_LT(message(BatchFormat::jsonl, r, clock, UINT64_MAX).size(), OUTPUT_RECORD_MAX);
    EXPECT_LT(message(BatchFormat::csv, r, clock, UINT64_MAX).size(), OUTPUT_RECORD_MAX);
}

// Who the aircraft is, last in both kinds of record; none for an address of another
// plan.
TEST(Records, identity_columns_come_last_in_both_kinds) {
    SkyFrameResult r = {};
    r.accepted = true;
    r.fields.df = 17;
    r.aircraft.address = 0xACF4E8;
    RegistryIdentity& id = r.aircraft.identity;
    std::strcpy(id.country, "US");
    std::strcpy(id.registration, "N1TEST");
    std::strcpy(id.type, "A321");
    std::strcpy(id.description, "INVENTED, \"TEST\"");
    id.db_flags = REGISTRY_DB_MILITARY | REGISTRY_DB_LADD;
    const std::string csv_line = message(BatchFormat::csv, r);
    const std::string tail = ",US,N1TEST,A321,\"INVENTED, \"\"TEST\"\"\",9\n";
    // Stops the test here if the line is too short; otherwise the unsigned subtraction below would
    // wrap around.
    ASSERT_GT(csv_line.size(), tail.size());
    EXPECT_EQ(csv_line.substr(csv_line.size() - tail.size()), tail);
    // Every frame column before it empty.
    EXPECT_EQ(csv_line.substr(0, 16), ",,7,17,,,acf4e8,");
    // The prefix checked above is 16 characters long. From there the first character that is not a
    // comma must be the U of US, one past the comma that opens the tail.
    EXPECT_EQ(csv_line.find_first_not_of(',', 16), csv_line.size() - tail.size() + 1);
    EXPECT_EQ(message(BatchFormat::jsonl, r),
              "{\"line\":7,\"df\":17,\"hex\":\"acf4e8\",\"country\":\"US\",\"r\":\"N1TEST\","
              "\"t\":\"A321\",\"desc\":\"INVENTED, \\\"TEST\\\"\",\"dbFlags\":9}\n");
    char buf[OUTPUT_RECORD_MAX];
    r.aircraft.first_seen = r.aircraft.last_seen = r.aircraft.last_position = -1;
    std::string csv(buf, record_aircraft(buf, BatchFormat::csv, r.aircraft));
    // The search lands on the two line numbers, both zero. The message count is zero too, but the
    // three empty times after it keep it from matching.
    EXPECT_EQ(csv.substr(csv.find(",0,0,")), ",0,0,US,N1TEST,A321,\"INVENTED, \"\"TEST\"\"\",9\n");
    // A non-ICAO address (DF 18, CF 1) has no state nor registration of its own.
    r.aircraft.address |= SKY_ADDRESS_NON_ICAO;
    // The identity is still filled in, so it is the address flag that suppresses it. The flag
    // itself does not show in the hex digits.
    EXPECT_EQ(message(BatchFormat::jsonl, r), "{\"line\":7,\"df\":17,\"hex\":\"acf4e8\"}\n");
    r.aircraft.has = MF_SOURCE;
    r.aircraft.source = MODES_SOURCE_TISB_ICAO;  // unless its source says it is ICAO's
    EXPECT_NE(message(BatchFormat::jsonl, r).find("\"r\":\"N1TEST\""), std::string::npos);
    // A frame the sky refused belongs to no aircraft.
    r.accepted = false;
    // The address and source are as in the step before, which did write the identity, so the
    // refusal alone removes it. The frame's own values and its hex address are still written.
    EXPECT_EQ(message(BatchFormat::jsonl, r), "{\"line\":7,\"df\":17,\"hex\":\"acf4e8\"}\n");
}

}  // namespace
