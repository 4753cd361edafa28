// The output records: one per accepted frame (--messages) or per aircraft (--aircraft),
// as a CSV line (the header names the columns, an unknown value is an empty field) or a
// JSON object on one line (an unknown value's key is absent). Keys are those of the
// feeds' aircraft.json where one exists.
#pragma once
#include <cstddef>
#include <cstdint>

#include "batch/batch.h"
#include "parse/frame_text.h"
#include "sky/sky.h"

// The header line (CSV only; JSON lines have none), with its '\n'. Returns its length,
// at most OUTPUT_RECORD_MAX.
size_t record_header(char* out, BatchOutput output);

// The frame accepted in r, on input line `line`, with the clock its text carried (the
// FrameText that read it: a recorder's time is written back with its own digits, an '@'
// frame's 12 MHz clock as ticks in `clock` and as seconds in `time`). Writes at most
// OUTPUT_RECORD_MAX bytes, '\n' included; returns the end.
char* record_message(char* out, BatchFormat format, const FrameText& clock, uint64_t line,
                     const SkyFrameResult& r);
// An aircraft of sky_snapshot, the same way.
char* record_aircraft(char* out, BatchFormat format, const SkyAircraft& a);
