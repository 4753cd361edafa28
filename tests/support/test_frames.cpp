/*
 * Fills the decoder's global frame and frame_len, either from hex text or from fields packed by
 * bit position with the parity worked out here. reference_parity serves both frame builders; the
 * two ME helpers make the 56-bit value that load_long_frame takes. Loading overwrites the previous
 * frame, so a test decodes one before it loads the next.
 */
#include "support/test_frames.h"

#include <cstdio>
#include <cstring>

#include "app/frame_reader.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

void reset_decoder_state() {
    aircraft_table = AircraftTable{};
    message_state = MessageState{};
    std::memset(frame, 0, sizeof frame);
    frame_len = 0;
}

void load_hex_frame(const char* hex) {
    std::memset(frame, 0, sizeof frame);
    // Whole bytes only: an odd last digit is dropped, and text beyond FRAME_MAX bytes is cut.
    size_t n = std::strlen(hex) / 2;
    if (n > FRAME_MAX) n = FRAME_MAX;
    for (size_t i = 0; i < n; ++i) {
        unsigned byte = 0;
        std::sscanf(hex + 2 * i, "%2X", &byte);
        frame[i] = static_cast<uint8_t>(byte);
    }
    frame_len = static_cast<uint8_t>(n);
}

// An intended third copy of the parity, bit by bit, as the tests' own oracle.
uint32_t reference_parity(const uint8_t* bytes, int data_bits) {
    // Bits of the message followed by 24 zero bits; subtract the 25-bit generator
    // wherever a leading one remains.
    uint8_t bits[112 + 24] = {};
    // Bit 0 is the top bit of bytes[0]; bit 10 is bytes[1] shifted right by 5. data_bits may be at
    // most 112, the room in bits.
    for (int i = 0; i < data_bits; ++i) bits[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
    const uint32_t generator = 0x1FFF409;
    for (int i = 0; i < data_bits; ++i) {
        if (!bits[i]) continue;
        // The generator's top bit clears bits[i] and the other 24 change only later bits, so one
        // pass from the left is enough. For a single data bit of 1 the remainder is 0xFFF409.
        for (int g = 0; g < 25; ++g) bits[i + g] ^= (generator >> (24 - g)) & 1;
    }
    uint32_t r = 0;
    for (int i = data_bits; i < data_bits + 24; ++i) r = (r << 1) | bits[i];
    return r;
}

void load_long_frame(uint8_t df, uint8_t ca, uint32_t address, uint64_t me) {
    uint8_t b[14] = {};
    b[0] = static_cast<uint8_t>(df << 3 | (ca & 7));
    b[1] = static_cast<uint8_t>(address >> 16);
    b[2] = static_cast<uint8_t>(address >> 8);
    b[3] = static_cast<uint8_t>(address);
    // Highest byte first: i = 0 takes bits 55-48 of me, and anything above bit 55 is lost.
    for (int i = 0; i < 7; ++i) b[4 + i] = static_cast<uint8_t>(me >> (8 * (6 - i)));
    const uint32_t p = reference_parity(b, 88);
    b[11] = static_cast<uint8_t>(p >> 16);
    b[12] = static_cast<uint8_t>(p >> 8);
    b[13] = static_cast<uint8_t>(p);
    std::memcpy(frame, b, sizeof b);
    frame_len = 14;
}

void load_short_frame(uint8_t df, uint8_t low3, uint32_t bytes1_3, uint32_t ap_xor) {
    uint8_t b[7] = {};
    b[0] = static_cast<uint8_t>(df << 3 | (low3 & 7));
    b[1] = static_cast<uint8_t>(bytes1_3 >> 16);
    b[2] = static_cast<uint8_t>(bytes1_3 >> 8);
    b[3] = static_cast<uint8_t>(bytes1_3);
    const uint32_t ap = reference_parity(b, 32) ^ ap_xor;
    b[4] = static_cast<uint8_t>(ap >> 16);
    b[5] = static_cast<uint8_t>(ap >> 8);
    b[6] = static_cast<uint8_t>(ap);
    // Clears what a longer frame loaded before would leave after byte 6.
    std::memset(frame, 0, sizeof frame);
    std::memcpy(frame, b, sizeof b);
    frame_len = 7;
}

void load_all_call(uint32_t address) {
    load_short_frame(11, 5, address, 0);
}

uint64_t airborne_position_me(uint8_t tc, uint32_t alt12, int odd, uint32_t lat, uint32_t lon) {
    // Type code 11 makes the first ME byte 0x58. Bits 48-50 and 35 stay 0, and wider altitude or
    // CPR values are cut to their fields.
    return static_cast<uint64_t>(tc) << 51 | static_cast<uint64_t>(alt12 & 0xFFF) << 36 |
           static_cast<uint64_t>(odd ? 1 : 0) << 34 | static_cast<uint64_t>(lat & 0x1FFFF) << 17 |
           (lon & 0x1FFFF);
}

uint64_t surface_position_me(uint8_t tc, uint32_t mov, uint32_t trk, int odd, uint32_t lat,
                             uint32_t lon) {
    // Bit 43, set for every frame, marks the track in bits 42-36 as valid; movement lies above it
    // in bits 50-44.
    return static_cast<uint64_t>(tc) << 51 | static_cast<uint64_t>(mov & 0x7F) << 44 |
           uint64_t{1} << 43 | static_cast<uint64_t>(trk & 0x7F) << 36 |
           static_cast<uint64_t>(odd ? 1 : 0) << 34 | static_cast<uint64_t>(lat & 0x1FFFF) << 17 |
           (lon & 0x1FFFF);
}

bool records_equal(const AircraftRecord& a, const AircraftRecord& b) {
    // Compares exactly, with no tolerance for latitude or longitude; a field added to
    // AircraftRecord is ignored until it is listed here.
    return a.address == b.address && a.identity == b.identity &&
           a.identity_count == b.identity_count && a.last_df == b.last_df &&
           a.even_cpr_lat == b.even_cpr_lat && a.even_cpr_lon == b.even_cpr_lon &&
           a.odd_cpr_lat == b.odd_cpr_lat && a.odd_cpr_lon == b.odd_cpr_lon &&
           a.altitude_code == b.altitude_code && a.altitude_ft == b.altitude_ft &&
           a.status_bits == b.status_bits && a.latitude == b.latitude &&
           a.longitude == b.longitude && a.track == b.track && a.speed == b.speed && a.age == b.age;
}
