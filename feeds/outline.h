// The range outline: the farthest position heard in each 5-degree sector of bearing from
// the receiver over the last 24 hours, kept in hourly buckets (by the frames' clock) so
// that an old hour falls out whole. Served as outline.json in the layout map pages of
// this field read: {"actualRange": {"last24h": {"points": [[lat, lon, alt_ft], ...]}}},
// one point per sector heard, by bearing from north. Kept only when the receiver's
// position is known. One instance for the program, behind its own lock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sky/sky.h"

constexpr int OUTLINE_SECTORS = 72;  // of 5 degrees, the first from 0 (north) to 5
constexpr int OUTLINE_HOURS = 24;

struct OutlinePoint {
    double range_nm;  // 0: nothing heard in the sector
    double lat, lon;
    int32_t alt_ft;  // barometric, 0 on the ground or when unknown
};

struct OutlineBucket {
    int64_t hour;  // seconds / 3600 of the frames' clock; -1: unused
    OutlinePoint sector[OUTLINE_SECTORS];
};

// The initial great-circle bearing (0 to 360, north 0, east 90) and the distance (NM)
// from the first point to the second.
double outline_bearing(double from_lat, double from_lon, double to_lat, double to_lon);
double outline_range_nm(double from_lat, double from_lon, double to_lat, double to_lon);
// The sector of a bearing in degrees (any value: 360 is 0, -5 is 355).
int outline_sector(double bearing_deg);

// Starts the outline afresh, for a receiver at lat, lon (have false: none is kept).
void outline_configure(bool have_receiver, double lat, double lon);
// Whether an outline is kept (the receiver's position is known).
bool outline_kept();
// A position heard at time_s (seconds, the frames' clock; negative: none, not kept).
void outline_add(double time_s, double lat, double lon, int32_t alt_ft);
// The frame's aircraft, when the frame resolved its position.
void outline_take(const SkyFrameResult& r);
// outline.json over the 24 hours before the newest position's hour.
std::string outline_json();
// Changes with every position that moves the outline (to write the file only then).
uint64_t outline_generation();
// The buckets in use, for a saved state; and put back (those of unknown hours dropped).
std::vector<OutlineBucket> outline_export();
void outline_import(const std::vector<OutlineBucket>& buckets);
