#include "state/message_state.h"

MessageState message_state;

void message_state_reset() {
    message_state.df = 0;
    message_state.msg_address = 0;
    message_state.crc_ok = 0;
    message_state.ca_field = 255;
    message_state.type_code = 255;
    message_state.cpr_lon = 0;
    message_state.df_flags = 0;
    // The last record, not NO_RECORD: a DF 0/4/5 reply that fails keeps this value.
    message_state.slot = AIRCRAFT_TABLE_SIZE - 1;
    message_state.altitude_known = 0;
}
