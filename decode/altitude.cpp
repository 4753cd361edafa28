#include "decode/altitude.h"

#include "modes/fields.h"
#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

// The codes themselves are decoded by modes/fields.h; the console keeps its float feet.

uint32_t gray_to_binary(uint32_t gray) {
    return modes_gray_to_binary(gray);
}

bool gillham_to_feet(uint32_t code11, float* feet) {
    int32_t f = 0;
    if (!modes_gillham_feet(code11, &f)) return false;
    *feet = static_cast<float>(f);
    return true;
}

// An altitude that is not there leaves decoded_altitude as it was.
void decode_altitude(uint8_t mode) {
    float feet = 0;
    bool known = false;
    if (mode == 1) {
        // AC field, bits 20-32 (frame bytes 2-3): unknown when all zeros or in metres.
        int32_t f = 0;
        const uint16_t ac = static_cast<uint16_t>(((frame[2] << 8) | frame[3]) & 0x1FFF);
        known = modes_ac13_feet(ac, &f, nullptr);
        feet = static_cast<float>(f);
    } else if (mode == 0) {
        const AircraftRecord* r = aircraft_record(message_state.slot);
        known = r != nullptr && gillham_to_feet(r->altitude_code, &feet);
    }
    message_state.altitude_known = known ? 1 : 0;
    if (known) message_state.decoded_altitude = feet;
}
