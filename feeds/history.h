// The history: a snapshot of aircraft.json every HISTORY_PERIOD_S seconds of the sky's
// clock (the host's live, the frames' own times in a timed recording replayed), the last
// `size` of them kept in a ring (slot k is history_k.json; receiver.json's "history"
// says how many are held). Each is kept gzip-compressed, so memory is at most `size`
// times one compressed aircraft.json. One instance for the program, behind its own lock;
// the clock may be moved from any thread (history_clock).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr double HISTORY_PERIOD_S = 30;
constexpr size_t HISTORY_DEFAULT = 120;  // an hour
constexpr size_t HISTORY_MAX = 1440;     // the option's limit: half a day

// Makes aircraft.json as of now_s (the snapshot's "now"), on the caller's thread.
using HistoryMake = std::string (*)(double now_s);

// Empties the history and keeps `size` snapshots from now on (0: none).
void history_configure(size_t size, HistoryMake make);
// The sky's clock reads now_s: the snapshots due by then are taken. A clock that goes
// back more than a period (a recording replayed after the host's clock) starts the
// schedule afresh; one that leaps past several periods takes one snapshot, not one for
// each. Returns when the next is due (infinity with no history, 0 before the first
// reading); a negative now_s only asks that.
double history_clock(double now_s);

struct HistorySnapshot {
    double now_s;
    std::string gzip;  // aircraft.json, gzip-compressed
};
size_t history_count();  // snapshots held (receiver.json's "history")
// Slot k's snapshot; false when it holds none.
bool history_get(size_t slot, HistorySnapshot* out);
// The slots taken since the last call (to write their files), in the order taken.
std::vector<size_t> history_take_fresh();
// Oldest first, for a saved state; and put back (the newest `size` kept, the schedule
// going on from the newest).
std::vector<HistorySnapshot> history_export();
void history_import(const std::vector<HistorySnapshot>& snapshots);
// gzip-compressed text back to text; false when it is not a whole gzip stream.
bool history_gunzip(const std::string& gzip, std::string* out);
