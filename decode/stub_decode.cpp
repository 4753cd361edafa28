// Temporary: stand-ins until the module lands.
#include "decode/altitude.h"
#include "decode/cpr.h"
#include "decode/crc24.h"
#include "decode/message.h"
#include "decode/message_state.h"
#include "table/aircraft_table.h"
// Gives the decoder and aircraft-table calls definitions that do no work: the void functions
// return at once, so none of them changes message_state or aircraft_table, and the others return a
// constant or their first argument.
MessageState message_state;
void message_state_reset() {}
uint32_t crc24(uint8_t, uint8_t) { return 0; }
void check_parity() {}
void decode_altitude(uint8_t) {}
uint32_t gray_to_binary(uint32_t g) { return g; }
bool gillham_to_feet(uint32_t, float*) { return false; }
double cpr_mod(double x, double) { return x; }
double cpr_nl(double) { return 1; }
void cpr_global_decode(uint32_t, uint32_t, uint32_t, uint32_t) {}
void decode_message() {}
void store_cpr_half() {}
void decode_position_altitude() {}
void decode_ground_track() {}
void decode_ground_speed() {}
AircraftTable aircraft_table;
uint8_t aircraft_table_op(uint8_t, uint32_t) { return 255; }
// No slot has a record here, so a caller that tests for nullptr skips its update.
AircraftRecord* aircraft_record(uint8_t) { return nullptr; }
