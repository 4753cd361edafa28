// The sky's instance: a fixed pool of SKY_MAX_AIRCRAFT tracks, an open-addressing index
// by address into it, and a list of the tracks by last heard (newest first), which gives
// both the oldest to drop and the order of snapshots, and lets expiry stop at the first
// track still alive.
#include "sky/sky.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#include "sky/sky_commb.h"
#include "sky/sky_track.h"

namespace {

constexpr uint32_t INDEX_SLOTS = 8192;  // twice the pool: short probe runs
constexpr uint32_t INDEX_MASK = INDEX_SLOTS - 1;
constexpr uint16_t EMPTY_SLOT = 0xFFFF;
constexpr int CLEAN_FRAMES_SHOWN = 2;
// DF 11: the parity field holds the interrogator code in its low seven bits.
constexpr uint32_t DF11_IC_BITS = 0x7F;

uint32_t index_home(uint32_t address) {
    return (address * 0x9E3779B1u) >> (32 - 13);
}

bool address_parity_format(uint8_t df) {
    return df == 0 || df == 4 || df == 5 || df == 16 || df == 20 || df == 21;
}

int expected_len(uint8_t df) {
    return df < 16 ? MODES_SHORT_BYTES : MODES_LONG_BYTES;
}

}  // namespace

struct Sky {
    std::mutex lock;
    SkyConfig config;
    SkyStats stats;
    SkyTrack tracks[SKY_MAX_AIRCRAFT];
    uint16_t index[INDEX_SLOTS];
    // Tracks free again, the last freed taken first; then those never used since the
    // sky was emptied, in order from next_unused (so emptying it touches neither).
    uint16_t free_tracks[SKY_MAX_AIRCRAFT];
    uint32_t free_count;
    uint32_t next_unused;
    uint16_t newest, oldest;
};

namespace {

// *to = from in sixteen-byte moves: compilers make a string instruction of a copy this
// size, whose start-up costs about as much as the rest of a frame's merge.
template <typename T>
void copy_by_pieces(T* to, const T& from) {
    static_assert(std::is_trivially_copyable_v<T>);
    char* d = reinterpret_cast<char*>(to);
    const char* s = reinterpret_cast<const char*>(&from);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (std::memcpy(d + 16 * I, s + 16 * I, 16), ...);
    }
    (std::make_index_sequence<sizeof(T) / 16>{});
    constexpr size_t rest = sizeof(T) % 16;
    if constexpr (rest != 0) std::memcpy(d + sizeof(T) - rest, s + sizeof(T) - rest, rest);
}

// The instance's lock for the length of a call, unless one thread owns the sky.
struct Hold {
    std::mutex* held;
    explicit Hold(Sky* s) : held(s->config.one_thread ? nullptr : &s->lock) {
        if (held) held->lock();
    }
    ~Hold() {
        if (held) held->unlock();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

uint16_t index_find(const Sky* s, uint32_t address) {
    for (uint32_t i = index_home(address);; i = (i + 1) & INDEX_MASK) {
        uint16_t t = s->index[i];
        if (t == EMPTY_SLOT) return SKY_NO_TRACK;
        if (s->tracks[t].a.address == address) return t;
    }
}

void index_insert(Sky* s, uint16_t track) {
    uint32_t i = index_home(s->tracks[track].a.address);
    while (s->index[i] != EMPTY_SLOT) i = (i + 1) & INDEX_MASK;
    s->index[i] = track;
}

// Backward-shift deletion: the entries after the hole move back when their home allows,
// so no tombstones build up.
void index_remove(Sky* s, uint32_t address) {
    uint32_t hole = index_home(address);
    while (s->tracks[s->index[hole]].a.address != address) hole = (hole + 1) & INDEX_MASK;
    for (uint32_t i = (hole + 1) & INDEX_MASK;; i = (i + 1) & INDEX_MASK) {
        uint16_t t = s->index[i];
        if (t == EMPTY_SLOT) break;
        uint32_t home = index_home(s->tracks[t].a.address);
        // Movable when its home is not in (hole, i] on the ring.
        if (((i - home) & INDEX_MASK) >= ((i - hole) & INDEX_MASK)) {
            s->index[hole] = t;
            hole = i;
        }
    }
    s->index[hole] = EMPTY_SLOT;
}

void list_unlink(Sky* s, uint16_t t) {
    SkyTrack& k = s->tracks[t];
    if (k.newer != SKY_NO_TRACK)
        s->tracks[k.newer].older = k.older;
    else
        s->newest = k.older;
    if (k.older != SKY_NO_TRACK)
        s->tracks[k.older].newer = k.newer;
    else
        s->oldest = k.newer;
    k.newer = k.older = SKY_NO_TRACK;
}

void list_push_newest(Sky* s, uint16_t t) {
    SkyTrack& k = s->tracks[t];
    k.newer = SKY_NO_TRACK;
    k.older = s->newest;
    if (s->newest != SKY_NO_TRACK) s->tracks[s->newest].newer = t;
    s->newest = t;
    if (s->oldest == SKY_NO_TRACK) s->oldest = t;
}

void forget(Sky* s, uint16_t t) {
    SkyTrack& k = s->tracks[t];
    index_remove(s, k.a.address);
    list_unlink(s, t);
    if (k.a.clean_frames >= CLEAN_FRAMES_SHOWN) --s->stats.shown;
    if (k.a.messages <= 1) ++s->stats.tracks_single;
    --s->stats.aircraft;
    k.in_use = false;
    s->free_tracks[s->free_count++] = t;
}

void expire(Sky* s, double now_s) {
    while (s->oldest != SKY_NO_TRACK) {
        double last = s->tracks[s->oldest].a.last_seen;
        if (last < 0 || !(now_s - last > s->config.ttl_s)) return;
        forget(s, s->oldest);
        ++s->stats.aircraft_expired;
    }
}

uint16_t create(Sky* s, uint32_t address, double time_s) {
    if (s->free_count == 0 && s->next_unused == SKY_MAX_AIRCRAFT) {
        forget(s, s->oldest);
        ++s->stats.aircraft_dropped;
    }
    uint16_t t = s->free_count > 0 ? s->free_tracks[--s->free_count]
                                   : static_cast<uint16_t>(s->next_unused++);
    SkyTrack& k = s->tracks[t];
    std::memset(&k, 0, sizeof k);
    k.in_use = true;
    k.a.address = address;
    registry_identify(s->config.aircraft_db, address & 0xFFFFFF, &k.a.identity);
    k.a.first_seen = time_s;
    k.a.last_position = -1;
    k.half[0].time_s = k.half[1].time_s = -1;
    k.last_clean_s = -1;
    k.adsb_airborne_s = -1;
    k.source_s = -1;
    k.tas_s = k.mach_s = -1;
    index_insert(s, t);
    list_push_newest(s, t);
    ++s->stats.aircraft;
    ++s->stats.tracks;
    return t;
}

void reset(Sky* s) {
    std::memset(&s->stats, 0, sizeof s->stats);
    s->stats.last_time_s = -1;
    static_assert(EMPTY_SLOT == 0xFFFF, "an empty slot is all ones, byte by byte");
    std::memset(s->index, 0xFF, sizeof s->index);
    // The tracks themselves are left alone until used (create clears each): a sky of a
    // few hundred aircraft keeps the rest of its memory untouched.
    s->free_count = 0;
    s->next_unused = 0;
    s->newest = s->oldest = SKY_NO_TRACK;
}

bool trusted(const SkyConfig& c, uint32_t address) {
    return c.trust_all_addresses ||
           std::binary_search(c.trusted_addresses.begin(), c.trusted_addresses.end(), address);
}

// The parity decision, taken on the frame's format and parity (r->fields holds only its
// header on entry): the rest of the fields are decoded for a frame taken, so the many
// replies naming no aircraft heard cost no more than their parity. Returns the track to
// update (SKY_NO_TRACK: refused) and whether the frame counts as clean.
uint16_t admit(Sky* s, SkyFrameResult* r, int len, double time_s, bool* clean) {
    ModesFields& f = r->fields;
    *clean = false;
    if (len != expected_len(f.df)) {
        ++s->stats.refused_format;
        return SKY_NO_TRACK;
    }
    if (address_parity_format(f.df)) {
        uint16_t t = f.syndrome == 0 ? SKY_NO_TRACK : index_find(s, f.syndrome);
        if (f.syndrome != 0 && trusted(s->config, f.syndrome)) {
            *clean = true;
            modes_decode_rest(r->bytes, &f);
            return t != SKY_NO_TRACK ? t : create(s, f.syndrome, time_s);
        }
        if (t == SKY_NO_TRACK || !sky_within(time_s, s->tracks[t].last_clean_s, s->config.ttl_s)) {
            ++s->stats.refused_parity;
            ++s->stats.refused_unknown;
            return SKY_NO_TRACK;
        }
        modes_decode_rest(r->bytes, &f);
        return t;
    }
    if (f.df != 11 && f.df != 17 && f.df != 18) {
        ++s->stats.refused_format;
        return SKY_NO_TRACK;
    }
    if (f.df == 11) {
        *clean = (f.syndrome & ~DF11_IC_BITS) == 0;
    } else if (f.syndrome == 0) {
        *clean = true;
    } else if (s->config.fix) {
        uint8_t received[MODES_LONG_BYTES];
        std::memcpy(received, r->bytes, len);
        if (modes_fix_single_bit(r->bytes, len) >= 0) {
            uint8_t df = f.df;
            modes_decode_fields(r->bytes, len, &f);
            // A repair of the format bits would make another kind of frame of it.
            r->corrected = f.df == df;
            if (!r->corrected) {
                std::memcpy(r->bytes, received, len);
                modes_decode_fields(r->bytes, len, &f);
            }
        }
    }
    if (!*clean && !r->corrected) {
        ++s->stats.refused_parity;
        return SKY_NO_TRACK;
    }
    if (*clean) modes_decode_rest(r->bytes, &f);  // a repaired frame was decoded whole
    uint32_t address = f.address;
    if (f.df == 18 && f.ca != 0) address |= SKY_ADDRESS_NON_ICAO;
    uint16_t t = address == 0 ? SKY_NO_TRACK : index_find(s, address);
    if (t != SKY_NO_TRACK) return t;
    if (!*clean || address == 0) {
        ++s->stats.refused_parity;
        ++s->stats.refused_unknown;
        return SKY_NO_TRACK;
    }
    return create(s, address, time_s);
}

// The aircraft's level from its last frames with a signal.
void take_signal(SkyTrack* k, uint8_t signal) {
    k->signal_power[k->signal_next] = static_cast<float>(sky_signal_power(signal));
    k->signal_next = static_cast<uint8_t>((k->signal_next + 1) % SKY_SIGNAL_FRAMES);
    if (k->signal_count < SKY_SIGNAL_FRAMES) ++k->signal_count;
    double sum = 0;
    for (int i = 0; i < k->signal_count; ++i) sum += k->signal_power[i];
    k->a.signal_dbfs = sky_power_dbfs(sum / k->signal_count);
    k->a.has |= SKY_HAS_SIGNAL;
}

// sky_feed with the lock held (or none, when one thread owns the sky). The aircraft is
// copied into the result only for a caller that asked for one.
bool feed_locked(Sky* sky, const uint8_t* bytes, int len, uint8_t signal, double time_s,
                 const SkyStamp& stamp, uint64_t line, SkyFrameResult* r, bool wanted) {
    r->accepted = r->corrected = r->position = r->position_discarded = false;
    SkyStats& st = sky->stats;
    ++st.frames;
    if (time_s >= 0) {
        expire(sky, time_s);
        if (time_s > st.last_time_s) st.last_time_s = time_s;
    }
    if (len != MODES_SHORT_BYTES && len != MODES_LONG_BYTES) {
        std::memset(&r->fields, 0, sizeof r->fields);
        ++st.refused_format;
        return false;
    }
    std::memcpy(r->bytes, bytes, len);
    modes_decode_header(r->bytes, len, &r->fields);
    bool clean = false;
    uint16_t t = admit(sky, r, len, time_s, &clean);
    if (t == SKY_NO_TRACK) return false;

    SkyTrack& k = sky->tracks[t];
    SkyAircraft& a = k.a;
    if (r->fields.df == 20 || r->fields.df == 21) {
        const int row = sky_commb_read(k, r->bytes + 4, &r->fields);
        if (row >= 0)
            ++st.commb_per_register[row];
        else if (row == SKY_COMMB_AMBIGUOUS)
            ++st.commb_ambiguous;
        else
            ++st.commb_none;
    }
    sky_track_weigh_ground(&k, &r->fields, time_s);
    sky_track_weigh_source(&k, &r->fields, time_s);
    sky_track_weigh_integrity(&k, &r->fields);
    const ModesFields& f = r->fields;
    if (a.messages == 0 || a.first_seen < 0) a.first_stamp = stamp;
    ++a.messages;
    a.last_seen = time_s;
    a.last_stamp = stamp;
    if (a.first_seen < 0) a.first_seen = time_s;
    if (a.first_line == 0) a.first_line = line;
    a.last_line = line;
    if (clean) {
        k.last_clean_s = time_s;
        if (++a.clean_frames == CLEAN_FRAMES_SHOWN) ++st.shown;
    }
    sky_track_merge(&k, f);
    sky_commb_temperatures(&k, f, time_s);
    if (signal != 0) take_signal(&k, signal);
    if (f.has & MF_CPR) {
        SkyPosition p = sky_track_position(&k, f, time_s, sky->config, &st.cpr);
        r->position = p == SkyPosition::resolved;
        if (r->position) a.position_stamp = stamp;
        r->position_discarded = p == SkyPosition::discarded;
        if (r->position) ++st.positions;
        if (r->position_discarded) ++st.positions_discarded;
    }
    if (t != sky->newest) {
        list_unlink(sky, t);
        list_push_newest(sky, t);
    }
    ++st.accepted;
    ++st.per_df[f.df & 31];
    if (f.tc != 0) ++st.per_tc[f.tc & 31];
    if (r->corrected) ++st.corrected;
    r->accepted = true;
    if (wanted) copy_by_pieces(&r->aircraft, a);
    return true;
}

}  // namespace

double sky_signal_power(uint8_t signal) {
    double amplitude = signal / 255.0;
    return amplitude * amplitude;
}

double sky_power_dbfs(double power) {
    return 10 * std::log10(power);
}

Sky* sky_create(const SkyConfig& config) {
    Sky* s = new Sky;
    s->config = config;
    reset(s);
    return s;
}

void sky_destroy(Sky* sky) {
    delete sky;
}

void sky_clear(Sky* sky, const SkyConfig& config) {
    std::lock_guard<std::mutex> hold(sky->lock);
    sky->config = config;
    reset(sky);
}

bool sky_feed(Sky* sky, const uint8_t* bytes, int len, double time_s, uint64_t line,
              SkyFrameResult* result) {
    SkyFrameResult own;
    Hold hold(sky);
    return feed_locked(sky, bytes, len, 0, time_s, SkyStamp{}, line, result ? result : &own,
                       result != nullptr);
}

bool sky_feed_stamped(Sky* sky, const uint8_t* bytes, int len, double time_s, const SkyStamp& stamp,
                      uint64_t line, SkyFrameResult* result) {
    SkyFrameResult own;
    Hold hold(sky);
    return feed_locked(sky, bytes, len, 0, time_s, stamp, line, result ? result : &own,
                       result != nullptr);
}

size_t sky_feed_block(Sky* sky, const SkyInputFrame* frames, size_t n, SkyFrameResult* results) {
    SkyFrameResult own;
    size_t accepted = 0;
    Hold hold(sky);
    for (size_t i = 0; i < n; ++i) {
        const SkyInputFrame& in = frames[i];
        SkyFrameResult* r = results ? &results[i] : &own;
        if (feed_locked(sky, in.bytes, in.len, in.signal, in.time_s, SkyStamp{}, in.line, r,
                        results != nullptr))
            ++accepted;
    }
    return accepted;
}

void sky_expire(Sky* sky, double now_s) {
    if (now_s < 0) return;
    Hold hold(sky);
    expire(sky, now_s);
}

void sky_snapshot(Sky* sky, std::vector<SkyAircraft>* out) {
    out->clear();
    Hold hold(sky);
    out->reserve(sky->stats.shown);
    for (uint16_t t = sky->newest; t != SKY_NO_TRACK; t = sky->tracks[t].older) {
        const SkyAircraft& a = sky->tracks[t].a;
        if (a.clean_frames >= CLEAN_FRAMES_SHOWN) out->push_back(a);
    }
}

SkyStats sky_stats(Sky* sky) {
    Hold hold(sky);
    return sky->stats;
}

bool sky_find(Sky* sky, uint32_t address, SkyAircraft* out) {
    Hold hold(sky);
    uint16_t t = index_find(sky, address);
    if (t == SKY_NO_TRACK) return false;
    *out = sky->tracks[t].a;
    return true;
}

void sky_export(Sky* sky, std::vector<SkyAircraft>* out) {
    out->clear();
    Hold hold(sky);
    out->reserve(sky->stats.aircraft);
    for (uint16_t t = sky->oldest; t != SKY_NO_TRACK; t = sky->tracks[t].newer)
        out->push_back(sky->tracks[t].a);
}

size_t sky_restore(Sky* sky, const std::vector<SkyAircraft>& aircraft) {
    // Oldest first, so that each goes to the newest end of the list by last heard and
    // the list stays in order (an unknown time, -1, counts as the oldest).
    std::vector<const SkyAircraft*> order;
    order.reserve(aircraft.size());
    for (const SkyAircraft& a : aircraft) order.push_back(&a);
    std::stable_sort(order.begin(), order.end(), [](const SkyAircraft* x, const SkyAircraft* y) {
        return x->last_seen < y->last_seen;
    });
    Hold hold(sky);
    size_t restored = 0;
    for (const SkyAircraft* a : order) {
        if (a->address == 0 || index_find(sky, a->address) != SKY_NO_TRACK) continue;
        uint16_t t = create(sky, a->address, a->first_seen);
        SkyTrack& k = sky->tracks[t];
        // Who it is comes from this run's tables and database, as for a new aircraft.
        const RegistryIdentity identity = k.a.identity;
        k.a = *a;
        k.a.identity = identity;
        // What the track keeps beside the aircraft starts afresh: no CPR half waiting,
        // the last clean frame and the source as of the last heard.
        k.last_clean_s = a->last_seen;
        k.source_s = a->last_seen;
        if (k.a.clean_frames >= CLEAN_FRAMES_SHOWN) ++sky->stats.shown;
        if (a->last_seen > sky->stats.last_time_s) sky->stats.last_time_s = a->last_seen;
        ++restored;
    }
    return restored;
}
