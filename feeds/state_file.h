// The saved state (--state DIR): the sky's aircraft with what they know, the history and
// the range outline, in DIR/PROGRAM.state, written whole through a temporary file and a
// rename, read back at start. The file:
//   "MODESST" 0x1A, version (u32), records, CRC-32 (u32) of every byte before it
// a record: tag (u16), length (u32), that many bytes; a reader skips tags it does not
// know. Tags: 1 an aircraft: fields, each a name length (u8), the name (the modes-decode
// column, else the aircraft.json key), a value length (u8), the value (the member's
// bytes); unknown names and lengths are skipped, so fields added later read as unknown.
// 2 a history snapshot: its time (f64), then its gzip bytes. 3 an outline hour: the hour
// (i64), a sector count (u16, at most OUTLINE_SECTORS), then per sector range, lat, lon
// (f64) and altitude (i32). Numbers are little-endian (the hosts this runs on). Version 1
// is the first; a reader takes its own version and every older one.
#pragma once
#include <string>
#include <vector>

#include "feeds/history.h"
#include "feeds/outline.h"
#include "sky/sky.h"

constexpr uint32_t STATE_VERSION = 1;

struct StateContents {
    std::vector<SkyAircraft> aircraft;
    std::vector<HistorySnapshot> history;
    std::vector<OutlineBucket> outline;
};

std::string state_encode(const StateContents& c);
// false: the bytes are refused, *why one reason ("bad checksum", ...); *out is then empty.
bool state_decode(const std::string& bytes, StateContents* out, std::string* why);

// DIR/PROGRAM.state into the sky (sky_restore), the history and the outline. A missing
// file is a first run: nothing said. A damaged or foreign one is said in one line on
// standard error and the program starts empty. Returns whether a state was read.
bool state_load(const std::string& dir, const std::string& program, Sky* sky);
// Writes the sky, the history and the outline; false with *error set.
bool state_save(const std::string& dir, const std::string& program, Sky* sky, std::string* error);
