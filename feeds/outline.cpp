/*
 * Files each position under its hour and its bearing from the receiver, keeping the farthest one
 * per hour and sector. The hours form a ring of buckets, each stamped with the hour it holds, so a
 * slot left over from an earlier day is recognised and passed over without a timer. Reading takes
 * the current slots only, and the JSON merges them sector by sector. All state sits in one object
 * under one mutex. outline_configure must run before positions or outline_import arrive: it
 * empties the ring, and both are dropped while no receiver is set.
 */
#include "feeds/outline.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

constexpr double EARTH_RADIUS_NM = 3440.065;
constexpr double DEG = M_PI / 180;
constexpr double SECTOR_DEG = 360.0 / OUTLINE_SECTORS;

struct Outline {
    std::mutex lock;
    bool have = false;
    double lat = 0, lon = 0;
    OutlineBucket bucket[OUTLINE_HOURS];  // by hour % OUTLINE_HOURS
    int64_t newest_hour = -1;
    uint64_t generation = 0;
};

Outline o;

// The caller holds o.lock, which is not recursive. The generation goes up rather than back to 0,
// so a poller also notices an emptied outline.
void clear_locked() {
    for (OutlineBucket& b : o.bucket) b = OutlineBucket{-1, {}};
    o.newest_hour = -1;
    ++o.generation;
}

// With newest hour 100, hours 77 to 100 count. If hour 99 was silent, its slot may still hold hour
// 75, which is refused here.
bool current(const OutlineBucket& b) {
    return b.hour >= 0 && b.hour > o.newest_hour - OUTLINE_HOURS && b.hour <= o.newest_hour;
}

}  // namespace

double outline_bearing(double from_lat, double from_lon, double to_lat, double to_lon) {
    double p1 = from_lat * DEG, p2 = to_lat * DEG, dl = (to_lon - from_lon) * DEG;
    double y = std::sin(dl) * std::cos(p2);
    double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    double b = std::atan2(y, x) / DEG;
    // atan2 gives -180 to 180: due west comes out as -90 and becomes 270.
    return b < 0 ? b + 360 : b;
}

double outline_range_nm(double from_lat, double from_lon, double to_lat, double to_lon) {
    double p1 = from_lat * DEG, p2 = to_lat * DEG;
    double dp = p2 - p1, dl = (to_lon - from_lon) * DEG;
    double h = std::sin(dp / 2) * std::sin(dp / 2) +
               std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    // Rounding can lift h just over 1 for opposite points of the globe, where asin would give NaN.
    return 2 * EARTH_RADIUS_NM * std::asin(std::sqrt(std::fmin(1.0, h)));
}

int outline_sector(double bearing_deg) {
    double b = std::fmod(bearing_deg, 360.0);
    if (b < 0) b += 360;
    int s = static_cast<int>(b / SECTOR_DEG);
    return s >= OUTLINE_SECTORS ? 0 : s;  // a bearing a hair under 360 rounds to it
}

void outline_configure(bool have_receiver, double lat, double lon) {
    std::lock_guard<std::mutex> hold(o.lock);
    o.have = have_receiver && std::isfinite(lat) && std::isfinite(lon);
    o.lat = lat;
    o.lon = lon;
    // Ranges measured from the former position mean nothing from the new one.
    clear_locked();
}

bool outline_kept() {
    std::lock_guard<std::mutex> hold(o.lock);
    return o.have;
}

void outline_add(double time_s, double lat, double lon, int32_t alt_ft) {
    if (!(time_s >= 0) || !std::isfinite(time_s) || !std::isfinite(lat) || !std::isfinite(lon) ||
        std::fabs(lat) > 90 || std::fabs(lon) > 180)
        return;
    std::lock_guard<std::mutex> hold(o.lock);
    if (!o.have) return;
    int64_t hour = static_cast<int64_t>(time_s / 3600);
    // A clock that went back a day or more (another recording) starts the outline anew.
    if (o.newest_hour >= 0 && hour <= o.newest_hour - OUTLINE_HOURS) clear_locked();
    if (hour > o.newest_hour) o.newest_hour = hour;
    OutlineBucket& b = o.bucket[hour % OUTLINE_HOURS];
    // The slot is unused, holds this hour, or holds one a whole number of days older: hour 100
    // clears what hour 76 left in slot 4.
    if (b.hour != hour) b = OutlineBucket{hour, {}};
    double range = outline_range_nm(o.lat, o.lon, lat, lon);
    OutlinePoint& p = b.sector[outline_sector(outline_bearing(o.lat, o.lon, lat, lon))];
    // An empty sector has range 0, so any greater distance fills it. A tie changes nothing and
    // leaves the generation alone.
    if (range <= p.range_nm) return;
    p = OutlinePoint{range, lat, lon, alt_ft};
    ++o.generation;
}

void outline_take(const SkyFrameResult& r) {
    if (!r.accepted || !r.position) return;
    const SkyAircraft& a = r.aircraft;
    bool ground = (a.has & MF_ON_GROUND) && a.on_ground;
    int32_t alt = (a.has & MF_ALT_BARO) && !ground ? a.alt_baro_ft : 0;
    outline_add(a.last_position, a.lat, a.lon, alt);
}

std::string outline_json() {
    OutlinePoint best[OUTLINE_SECTORS] = {};
    {
        // The lock covers the merge alone; the text is built from the copy.
        std::lock_guard<std::mutex> hold(o.lock);
        for (const OutlineBucket& b : o.bucket) {
            if (!current(b)) continue;
            for (int s = 0; s < OUTLINE_SECTORS; ++s)
                if (b.sector[s].range_nm > best[s].range_nm) best[s] = b.sector[s];
        }
    }
    std::string s = "{\"actualRange\":{\"last24h\":{\"points\":[";
    bool first = true;
    for (const OutlinePoint& p : best) {
        if (p.range_nm <= 0) continue;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s[%.4f,%.4f,%d]", first ? "" : ",", p.lat, p.lon,
                      static_cast<int>(p.alt_ft));
        s += buf;
        first = false;
    }
    return s + "]}}}\n";
}

uint64_t outline_generation() {
    std::lock_guard<std::mutex> hold(o.lock);
    return o.generation;
}

std::vector<OutlineBucket> outline_export() {
    std::vector<OutlineBucket> out;
    std::lock_guard<std::mutex> hold(o.lock);
    for (const OutlineBucket& b : o.bucket)
        if (current(b)) out.push_back(b);
    return out;
}

void outline_import(const std::vector<OutlineBucket>& buckets) {
    std::lock_guard<std::mutex> hold(o.lock);
    clear_locked();
    if (!o.have) return;
    // The newest hour is found first, so what is dropped below does not depend on the order of the
    // input.
    for (const OutlineBucket& b : buckets)
        if (b.hour >= 0 && b.hour > o.newest_hour) o.newest_hour = b.hour;
    for (const OutlineBucket& b : buckets) {
        if (b.hour < 0 || b.hour <= o.newest_hour - OUTLINE_HOURS) continue;
        OutlineBucket& slot = o.bucket[b.hour % OUTLINE_HOURS];
        slot = b;
        for (OutlinePoint& p : slot.sector)
            if (!(p.range_nm > 0) || !std::isfinite(p.lat) || !std::isfinite(p.lon))
                p = OutlinePoint{};
    }
}
