// The frame being decoded: the bytes of the last accepted frame, which the readers fill
// and the decoder, the table and the reports read.
#pragma once
#include <cstdint>

constexpr int FRAME_MAX = 14;

extern uint8_t frame[FRAME_MAX];
extern uint8_t frame_len;
