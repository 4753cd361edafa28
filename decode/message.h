// The decoder of one frame: classify by DF, check parity, update the aircraft's record.
#pragma once

void decode_message();

// Steps of decode_message on the current frame and the record at slot.
void store_cpr_half();
void decode_position_altitude();
void decode_ground_track();
void decode_ground_speed();
