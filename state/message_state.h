// What is known about the frame being decoded. One instance for the whole run; the
// decoder resets part of it at the start of every frame (message_state_reset).
#pragma once
#include <cstdint>

// The aircraft table's size and "no record": the slot field indexes the table.
constexpr int AIRCRAFT_TABLE_SIZE = 20;
constexpr uint8_t NO_RECORD = 255;

constexpr uint8_t DF_FLAG_ADDRESS_PARITY = 0x08;  // address travels in the AP field (DF 0, 4, 5)

struct MessageState {
    uint32_t cpr_lat;
    float decoded_altitude;
    uint32_t cpr_lon;
    uint32_t msg_address;
    uint32_t identity_code;
    uint32_t crc_remainder;
    uint8_t crc_ok;
    uint8_t cpr_format;
    uint8_t slot;
    uint8_t df_flags;
    uint8_t type_code;
    uint8_t df;
    uint8_t ca_field;
    // 1 when decoded_altitude holds an altitude decoded from this frame; 0 when the code
    // said "no altitude" (all zeros, an unused Mode C pattern, or metres).
    uint8_t altitude_known;
};

extern MessageState message_state;

// df 0, msg_address 0, crc_ok 0, ca_field 255, type_code 255, cpr_lon 0, df_flags 0,
// slot 19, altitude_known 0; the other fields keep their values.
void message_state_reset();
