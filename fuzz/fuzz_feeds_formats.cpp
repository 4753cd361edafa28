// feeds/ formats on arbitrary sky values: a SkyFrameResult and a SkyAircraft taken from
// the input bytes (strings NUL-terminated, as the sky guarantees; numbers anything,
// NaN and infinities included). Checked beyond "no crash": the SBS line has 22 fields
// and its terminator, aircraft.json is valid JSON, the raw line and the Beast record
// have their layouts.
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "feeds/aircraft_json.h"
#include "feeds/frame_formats.h"
#include "feeds/sbs.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SkyFrameResult r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(&r, data, size < sizeof r ? size : sizeof r);
    r.fields.callsign[8] = '\0';
    r.fields.category[2] = '\0';
    r.aircraft.callsign[8] = '\0';
    r.aircraft.category[2] = '\0';
    // Who it is: NUL-terminated text, as the registry writes it.
    RegistryIdentity& id = r.aircraft.identity;
    id.country[sizeof id.country - 1] = '\0';
    id.registration[sizeof id.registration - 1] = '\0';
    id.type[sizeof id.type - 1] = '\0';
    id.description[sizeof id.description - 1] = '\0';
    // bools must hold 0 or 1.
    for (bool* b :
         {&r.accepted, &r.corrected, &r.position, &r.position_discarded, &r.fields.alt_gillham,
          &r.fields.cpr_odd, &r.fields.cpr_surface, &r.fields.on_ground, &r.fields.alert,
          &r.fields.spi, &r.fields.address_parity, &r.aircraft.alt_gillham, &r.aircraft.on_ground,
          &r.aircraft.alert, &r.aircraft.spi}) {
        uint8_t v;
        std::memcpy(&v, b, 1);
        *b = (v & 1) != 0;
    }
    double unix_time = 0;
    if (size >= sizeof r + sizeof unix_time)
        std::memcpy(&unix_time, data + sizeof r, sizeof unix_time);
    if (!(unix_time > -1e10 && unix_time < 1e11)) unix_time = 0;

    char line[SBS_LINE_MAX];
    size_t n = sbs_line(r, unix_time, line);
    check(n < SBS_LINE_MAX);
    if (n > 0) {
        std::string s(line, n);
        check(s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0);
        size_t commas = 0;
        for (char c : s) commas += c == ',';
        check(commas == 21);
    }

    std::string doc = aircraft_json({r.aircraft}, unix_time, r.aircraft.first_seen, 7);
    check(nlohmann::json::accept(doc));
    check(nlohmann::json::accept(receiver_json("x", 1000, true, r.aircraft.lat, r.aircraft.lon)));

    int len = (r.bytes[0] & 1) ? MODES_LONG_BYTES : MODES_SHORT_BYTES;
    char raw[RAW_LINE_MAX];
    size_t rn = raw_line(r.bytes, len, r.accepted, r.aircraft.messages, raw);
    check(rn == static_cast<size_t>((r.accepted ? 13 : 1) + 2 * len + 2));
    uint8_t rec[BEAST_RECORD_MAX];
    size_t bn = beast_record(r.bytes, len, r.accepted, r.aircraft.messages, rec);
    check(bn >= static_cast<size_t>(2 + 6 + 1 + len) && bn <= BEAST_RECORD_MAX);
    check(rec[0] == BEAST_ESCAPE && rec[1] == (len == 7 ? '2' : '3'));
    return 0;
}
