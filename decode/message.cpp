#include "decode/message.h"

#include "decode/altitude.h"
#include "decode/cpr.h"
#include "decode/crc24.h"
#include "modes/fields.h"
#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

constexpr uint8_t IDENTITY_COUNT_MAX = 100;
constexpr uint8_t IDENTITY_CONFIRMED_ABOVE = 5;
constexpr uint8_t IDENTITY_REPLACEABLE_UP_TO = 9;

uint32_t field24(int first_byte) {
    return static_cast<uint32_t>(frame[first_byte]) << 16 |
           static_cast<uint32_t>(frame[first_byte + 1]) << 8 | frame[first_byte + 2];
}

// DF 5: an identity is believed after six repeats; a well-established one (count 10
// and up) has to be worn down one differing reply at a time before it is replaced.
void apply_identity(AircraftRecord& r, uint32_t identity_code) {
    if (r.identity == identity_code) {
        if (r.identity_count < IDENTITY_COUNT_MAX) ++r.identity_count;
        if (r.identity_count > IDENTITY_CONFIRMED_ABOVE) {
            r.status_bits |= STATUS_IDENT_CONFIRMED;
        } else {
            r.status_bits &= static_cast<uint8_t>(~STATUS_IDENT_CONFIRMED);
        }
        return;
    }
    if (r.identity_count <= IDENTITY_REPLACEABLE_UP_TO) {
        r.identity = identity_code;
        r.identity_count = 0;
    } else {
        --r.identity_count;
    }
}

// Finds or creates the record of a DF 11/17/18/19 frame; NO_RECORD only if the table
// could not give one.
uint8_t find_or_create(uint32_t address, uint8_t df) {
    uint8_t slot = aircraft_table_op(TABLE_FIND, address);
    AircraftRecord* r = aircraft_record(slot);
    if (r == nullptr) {
        slot = aircraft_table_op(TABLE_ALLOCATE, 0);
        r = aircraft_record(slot);
        if (r == nullptr) return NO_RECORD;
        // The CPR halves are left from the previous occupant (the cleared status bits
        // say they are not held); altitude_ft starts at 0 as in a fresh table, so the
        // sentence never carries another aircraft's altitude.
        r->address = address;
        r->altitude_ft = 0.0f;
        r->status_bits = 0;
        r->altitude_code = 0;
        r->identity_count = 0;
        r->identity = 0;
        r->latitude = 0.0;
        r->longitude = 0.0;
        r->track = 0.0;
        r->speed = 0.0;
    }
    r->age = AGE_FRESH;
    r->last_df = df;
    return slot;
}

void decode_airborne_position() {
    store_cpr_half();
    decode_position_altitude();
    AircraftRecord* rec = aircraft_record(message_state.slot);
    if (rec == nullptr) return;
    AircraftRecord& r = *rec;
    const uint8_t both = STATUS_ODD_HELD | STATUS_EVEN_HELD;
    if ((r.status_bits & both) != both) return;
    cpr_global_decode(r.even_cpr_lat, r.even_cpr_lon, r.odd_cpr_lat, r.odd_cpr_lon);
    // Keep only the half just stored, so the next decode waits for a fresh other half.
    if (r.status_bits & STATUS_LAST_ODD) {
        r.status_bits &= static_cast<uint8_t>(~STATUS_EVEN_HELD);
    } else {
        r.status_bits &= static_cast<uint8_t>(~STATUS_ODD_HELD);
    }
}

}  // namespace

void decode_message() {
    MessageState& m = message_state;
    message_state_reset();
    m.df = frame[0] >> 3;

    if (m.df == 0 || m.df == 4 || m.df == 5) {
        m.msg_address = field24(4);  // AP: address XOR parity
        m.df_flags |= DF_FLAG_ADDRESS_PARITY;
        if (m.df != 0) {
            m.identity_code = ((static_cast<uint32_t>(frame[2]) << 8) | frame[3]) & 0x1FFF;
        }
    }
    if (m.df == 11) m.msg_address = field24(4);  // PI: parity XOR interrogator code

    check_parity();
    if (!m.crc_ok) return;

    if (m.df == 5) {
        if (AircraftRecord* r = aircraft_record(m.slot)) apply_identity(*r, m.identity_code);
        return;
    }
    if (m.df == 4) {
        decode_altitude(1);
        AircraftRecord* r = aircraft_record(m.slot);
        // An unknown altitude leaves the last known one in the record.
        if (r != nullptr && m.altitude_known) r->altitude_ft = m.decoded_altitude;
        return;
    }
    if (m.df == 0) {
        m.type_code = frame[4] >> 3;  // set as for every accepted DF past 11; not used
        return;
    }

    // DF 11, 17, 18, 19: bytes 1-3 are the aircraft address.
    m.msg_address = field24(1);
    m.ca_field = frame[0] & 7;
    if (m.df == 11 || m.df == 17 || m.ca_field == 0) {
        m.slot = find_or_create(m.msg_address, m.df);
    } else {
        // DF 18 with CF != 0 (non-ICAO or TIS-B address) and DF 19 with AF != 0: the
        // address is not an aircraft of the table, so no record is touched.
        m.slot = NO_RECORD;
    }
    if (m.df == 11) return;

    m.type_code = frame[4] >> 3;
    if (m.df != 17 && m.df != 18) return;

    // Without a record (slot NO_RECORD) the steps still fill cpr_lat, cpr_lon and
    // cpr_format of the frame, and write nothing else.
    const uint8_t tc = m.type_code;
    if (tc >= 5 && tc <= 8) {
        store_cpr_half();
        decode_ground_track();
        decode_ground_speed();
    } else if (tc >= 9 && tc <= 18) {
        decode_airborne_position();
    } else if (tc >= 20 && tc <= 22) {
        store_cpr_half();
    }
}

// ME bits 23-39 (frame bytes 6-10): F, then the 17-bit CPR latitude and longitude.
void store_cpr_half() {
    MessageState& m = message_state;
    m.cpr_lat = static_cast<uint32_t>(frame[6] & 0x03) << 15 |
                static_cast<uint32_t>(frame[7]) << 7 | frame[8] >> 1;
    m.cpr_lon = static_cast<uint32_t>(frame[8] & 0x01) << 16 |
                static_cast<uint32_t>(frame[9]) << 8 | frame[10];
    m.cpr_format = (frame[6] & 0x0C) >> 2;  // bit 0 F, bit 1 T
    AircraftRecord* r = aircraft_record(m.slot);
    if (r == nullptr) return;
    if (m.cpr_format & 1) {
        r->status_bits |= STATUS_ODD_HELD | STATUS_LAST_ODD;
        r->odd_cpr_lat = m.cpr_lat;
        r->odd_cpr_lon = m.cpr_lon;
    } else {
        r->status_bits |= STATUS_EVEN_HELD;
        r->status_bits &= static_cast<uint8_t>(~STATUS_LAST_ODD);
        r->even_cpr_lat = m.cpr_lat;
        r->even_cpr_lon = m.cpr_lon;
    }
}

// ME bits 9-20: C1 A1 C2 A2 C4 A4 B1 Q B2 D2 B4 D4. altitude_code keeps the eleven
// bits without Q: the 25-ft count when Q is 1, the Gillham bits when Q is 0. A 25-ft
// count of 0 (-1000 ft) is stored as ALTITUDE_CODE_25FT_ZERO so that the code still
// says an altitude is known.
void decode_position_altitude() {
    MessageState& m = message_state;
    AircraftRecord* r = aircraft_record(m.slot);
    if (r == nullptr) return;
    const uint32_t field = (static_cast<uint32_t>(frame[5]) << 4) | (frame[6] >> 4);
    if (field == 0) return;  // altitude not available
    const uint32_t code11 = ((field >> 1) & 0x7F0) | (field & 0x0F);
    if (frame[5] & 0x01) {
        r->altitude_code = code11 != 0 ? code11 : ALTITUDE_CODE_25FT_ZERO;
        int32_t feet = 0;
        modes_ac12_feet(static_cast<uint16_t>(field), &feet, nullptr);  // Q set: always known
        r->altitude_ft = static_cast<float>(feet);
        return;
    }
    const uint32_t previous = r->altitude_code;
    r->altitude_code = code11;
    decode_altitude(0);
    if (m.altitude_known) {
        r->altitude_ft = m.decoded_altitude;
    } else {
        r->altitude_code = previous;
    }
}

// Surface position, ME bits 14-20 (bit 13 its status): ground track in steps of 360/128 degrees.
void decode_ground_track() {
    AircraftRecord* r = aircraft_record(message_state.slot);
    if (r == nullptr) return;
    const uint32_t trk = ((static_cast<uint32_t>(frame[5]) << 4) | (frame[6] >> 4)) & 0x7F;
    r->track = trk * 2.8125;
}

// Surface position, ME bits 6-12: movement, knot bands converted at 1.852 km/h per kt.
void decode_ground_speed() {
    AircraftRecord* r = aircraft_record(message_state.slot);
    if (r == nullptr) return;
    const uint32_t mov = ((static_cast<uint32_t>(frame[4]) << 4) | (frame[5] >> 4)) & 0x7F;
    double speed = 0.0;
    if (mov <= 38) {
        speed = 10.0;
    } else if (mov <= 93) {
        speed = (mov - 39) * 1.852 + 27.78;
    } else if (mov <= 108) {
        speed = (mov - 94) * 3.704 + 129.64;
    } else if (mov <= 123) {
        speed = (mov - 109) * 9.26 + 185.2;
    }
    r->speed = speed;
}
