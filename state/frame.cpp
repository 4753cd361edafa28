/*
 * Storage for the current frame, zeroed at start with length 0.
 */
#include "state/frame.h"

uint8_t frame[FRAME_MAX];
uint8_t frame_len;
