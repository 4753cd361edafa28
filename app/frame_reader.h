// The current frame and its two readers: read_file_frame from the input file, and
// receiver_link for the serial ports (0 open both, 1 read a frame from COM1, 2 close
// both, 10 show a byte received on COM2).
#pragma once
#include <cstdint>

#include "parse/frame_text.h"
#include "state/frame.h"

constexpr int RING_SIZE = 1024;

// receiver_link op codes.
constexpr uint8_t LINK_OPEN = 0;        // open COM1 and COM2
constexpr uint8_t LINK_READ_FRAME = 1;  // read one frame from COM1
constexpr uint8_t LINK_CLOSE = 2;       // close both
constexpr uint8_t LINK_SHOW_COM2 = 10;  // show a byte received on COM2

// 1: a whole frame is in frame/frame_len; 0: the input file ended, or the program was
// asked to end (no new frame).
uint8_t read_file_frame();

// Op 1 returns 1 when a frame was read, 0 when it gave up because a key is waiting
// (or the port cannot deliver); the other ops return 0.
uint8_t receiver_link(uint8_t op);

// The reader as it was when it accepted the current frame: the clock its text carried
// (has_clock12, clock12, has_time, time_s).
const FrameText& frame_reader_text();

// Counts kept by the readers for the operator.
uint32_t frames_rejected();
// Bytes received from COM1 while File.log was not open (it could not be reopened) since
// the last call.
uint64_t frame_reader_take_unlogged();
