/*
 * Keeps the latest snapshots in a ring of compressed JSON documents, taken on a schedule driven by
 * the clock readings passed in. history_configure must set the size and maker first; until then
 * history_clock takes nothing. Each stored snapshot marks its slot fresh, so that
 * history_take_fresh can report just the slots changed since its last call. Export and import
 * carry the ring across in time order, and one lock guards all of it.
 */
#include "feeds/history.h"

#include <zlib.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "feeds/http_page.h"

namespace {

struct Slot {
    bool held = false;
    bool fresh = false;  // taken since history_take_fresh last looked
    HistorySnapshot snapshot;
};

struct History {
    std::mutex lock;
    size_t size = 0;
    HistoryMake make = nullptr;
    std::vector<Slot> slots;
    size_t next = 0;   // the slot the next snapshot goes to
    size_t count = 0;  // slots held
    std::vector<size_t> fresh;
    double due = -1;  // when the next is due; -1: the schedule starts at the next clock
    double last_clock = -1;
};

History h;

constexpr double NONE = std::numeric_limits<double>::infinity();

void add_locked(HistorySnapshot s) {
    Slot& slot = h.slots[h.next];
    slot.snapshot = std::move(s);
    slot.held = true;
    // A slot rewritten before anyone looked is already listed, so its index is not added twice.
    if (!slot.fresh) h.fresh.push_back(h.next);
    slot.fresh = true;
    h.next = (h.next + 1) % h.size;
    if (h.count < h.size) ++h.count;
}

}  // namespace

void history_configure(size_t size, HistoryMake make) {
    std::lock_guard<std::mutex> hold(h.lock);
    h.size = size;
    h.make = make;
    h.slots.assign(size, Slot{});
    h.next = h.count = 0;
    h.fresh.clear();
    h.due = h.last_clock = -1;
}

double history_clock(double now_s) {
    std::lock_guard<std::mutex> hold(h.lock);
    if (h.size == 0 || h.make == nullptr) return NONE;
    // Before the schedule starts, the next clock reading starts it.
    if (!(now_s >= 0) || !std::isfinite(now_s)) return h.due < 0 ? 0 : h.due;
    // A clock that falls back by more than a period starts a new schedule; a smaller step back
    // keeps the due time.
    if (h.due < 0 || now_s < h.last_clock - HISTORY_PERIOD_S) {
        h.due = now_s + HISTORY_PERIOD_S;
        h.last_clock = now_s;
        return h.due;
    }
    if (now_s > h.last_clock) h.last_clock = now_s;
    if (now_s < h.due) return h.due;
    // Called with the lock held, so make must not call any history function that takes it.
    std::string json = h.make(now_s);
    add_locked(HistorySnapshot{now_s, http_page_gzip(json)});
    h.due += HISTORY_PERIOD_S;
    // After a long gap one snapshot stands for all the missed ones. With a 30 s period, due 130
    // and a reading of 200, due becomes 160, already past, and is moved to 230.
    if (h.due <= now_s) h.due = now_s + HISTORY_PERIOD_S;
    return h.due;
}

size_t history_count() {
    std::lock_guard<std::mutex> hold(h.lock);
    return h.count;
}

bool history_get(size_t slot, HistorySnapshot* out) {
    std::lock_guard<std::mutex> hold(h.lock);
    if (slot >= h.slots.size() || !h.slots[slot].held) return false;
    *out = h.slots[slot].snapshot;
    return true;
}

std::vector<size_t> history_take_fresh() {
    std::lock_guard<std::mutex> hold(h.lock);
    std::vector<size_t> out;
    out.swap(h.fresh);
    for (size_t k : out) h.slots[k].fresh = false;
    return out;
}

std::vector<HistorySnapshot> history_export() {
    std::lock_guard<std::mutex> hold(h.lock);
    std::vector<HistorySnapshot> out;
    // Once the ring is full, the slot to be written next holds the oldest snapshot: size 4 after 6
    // additions exports slots 2, 3, 0, 1.
    size_t first = h.count < h.size ? 0 : h.next;
    for (size_t i = 0; i < h.count; ++i) out.push_back(h.slots[(first + i) % h.size].snapshot);
    return out;
}

void history_import(const std::vector<HistorySnapshot>& snapshots) {
    std::lock_guard<std::mutex> hold(h.lock);
    if (h.size == 0) return;
    // Only the newest that fit are kept: of 150 snapshots, a ring of 120 skips the first 30.
    size_t skip = snapshots.size() > h.size ? snapshots.size() - h.size : 0;
    for (size_t i = skip; i < snapshots.size(); ++i) add_locked(snapshots[i]);
    if (!snapshots.empty()) {
        h.last_clock = snapshots.back().now_s;
        // The schedule goes on from the last imported time instead of starting afresh.
        h.due = h.last_clock + HISTORY_PERIOD_S;
    }
}

bool history_gunzip(const std::string& gzip, std::string* out) {
    out->clear();
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    z.avail_in = static_cast<uInt>(gzip.size());
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out->append(buf, sizeof buf - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // Input cut short ends the loop without Z_STREAM_END and gives false, with the part already
    // decoded left in *out.
    return rc == Z_STREAM_END;
}
