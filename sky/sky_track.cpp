#include "sky/sky_track.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "modes/cpr.h"
#include "sky/sky_fields.h"

namespace {

// Local decodes against the receiver of surface halves: 45 NM, half of the range the
// surface zones (a quarter of the airborne ones) resolve without doubt.
constexpr double RECEIVER_LOCAL_SURFACE_NM = 45;
// What the speed checks allow beyond the distance the speed covers: two positions of the
// same instant still differ by the CPR grid (5 m airborne, 1.3 m surface) and by the
// time the frames' clock cannot tell apart.
constexpr double AIRBORNE_SLACK_NM = 0.5;
constexpr double SURFACE_SLACK_NM = 0.05;

// An airborne zone is at least 360 NM across, so a half decoded against the receiver
// lands at the right place, or at least 360 NM - d from it for an aircraft d NM away.
// With aircraft heard out to max_range, only a decode nearer than 360 - max_range is
// sure; and never past 180 NM, half a zone.
double receiver_local_nm(const SkyConfig& c) {
    if (!(c.max_range_nm > 0)) return 0;
    double sure = 2 * SKY_RECEIVER_LOCAL_NM - c.max_range_nm;
    return sure < SKY_RECEIVER_LOCAL_NM ? sure : SKY_RECEIVER_LOCAL_NM;
}

bool in_range(const SkyConfig& c, double lat, double lon) {
    if (!c.have_receiver || !(c.max_range_nm > 0)) return true;
    return modes_distance_nm(c.receiver_lat, c.receiver_lon, lat, lon) <= c.max_range_nm;
}

// Whether two positions are surely within nm of each other, without trigonometry: the
// great-circle arc is at most the latitude difference plus the longitude difference
// (the way along the parallel is longer than the arc), 60.04 NM a degree on the sphere
// modes_distance_nm uses. The margin covers its rounding; what is not sure is left to
// it.
bool surely_within(double lat1, double lon1, double lat2, double lon2, double nm) {
    constexpr double NM_PER_DEG = 6371000.0 / 1852.0 * 3.14159265358979323846 / 180.0;
    const double dlon = std::fabs(lon2 - lon1);
    const double bound = (std::fabs(lat2 - lat1) + dlon) * NM_PER_DEG;
    return dlon <= 180.0 && bound * (1 + 1e-6) + 1e-9 <= nm;
}

// The speed the new position implies from the last one. The surface limit holds only
// between two surface positions: a landing aircraft's last airborne fix is far behind.
bool plausible_speed(const SkyTrack& t, bool surface, double time_s, double lat, double lon) {
    const SkyAircraft& a = t.a;
    if (!(a.has & SKY_HAS_POSITION) || time_s < 0 || a.last_position < 0) return true;
    double hours = std::fabs(time_s - a.last_position) / 3600.0;
    bool both_surface = surface && t.position_surface;
    double limit_kt = both_surface ? SKY_MAX_SURFACE_KT : SKY_MAX_AIRBORNE_KT;
    double slack_nm = both_surface ? SURFACE_SLACK_NM : AIRBORNE_SLACK_NM;
    const double nm = limit_kt * hours + slack_nm;
    return surely_within(a.lat, a.lon, lat, lon, nm) ||
           modes_distance_nm(a.lat, a.lon, lat, lon) <= nm;
}

}  // namespace

void sky_track_weigh_ground(SkyTrack* t, ModesFields* f, double time_s) {
    const bool own_adsb = f->df == 17 || (f->df == 18 && f->ca <= 1);
    if (own_adsb) {
        const bool airborne_message = f->tc >= 9 && f->tc <= 22;  // positions, velocity
        if ((f->has & MF_ON_GROUND) && f->on_ground) {
            t->adsb_airborne = false;
        } else if (airborne_message || (f->has & MF_ON_GROUND)) {
            t->adsb_airborne = true;
            t->adsb_airborne_s = time_s;
        }
        return;
    }
    if ((f->has & MF_ON_GROUND) && f->on_ground && t->adsb_airborne &&
        sky_within(time_s, t->adsb_airborne_s, SKY_ADSB_AIRBORNE_S))
        f->has &= ~MF_ON_GROUND;
}

void sky_track_weigh_source(SkyTrack* t, ModesFields* f, double time_s) {
    if (!(f->has & MF_SOURCE)) return;
    const SkyAircraft& a = t->a;
    if ((a.has & MF_SOURCE) && a.source < f->source &&
        sky_within(time_s, t->source_s, SKY_SOURCE_S)) {
        f->has &= ~MF_SOURCE;
        return;
    }
    t->source_s = time_s;
}

void sky_track_weigh_integrity(SkyTrack* t, ModesFields* f) {
    if (!(f->has & MF_CPR)) return;
    SkyAircraft& a = t->a;
    const uint8_t version = (a.has & MF_VERSION) ? a.adsb_version : 0;
    const uint8_t nic_a = (a.has & MF_NIC_A) ? a.nic_a : 0;
    const uint8_t nic_c = (a.has & MF_NIC_C) ? a.nic_c : 0;
    uint8_t nic = 0;
    int32_t rc_m = 0;
    if (!modes_position_nic(f->tc, version, nic_a, f->nic_b, nic_c, &nic, &rc_m)) {
        a.has &= ~(MF_NIC | MF_RC);
        return;
    }
    f->nic = nic;
    f->has |= MF_NIC;
    if (rc_m > 0) {
        f->rc_m = rc_m;
        f->has |= MF_RC;
    } else {
        a.has &= ~MF_RC;
    }
}

void sky_track_merge(SkyTrack* t, const ModesFields& f) {
    SkyAircraft& a = t->a;
    uint64_t h = f.has & ~MF_CPR;
    char* to = reinterpret_cast<char*>(&a);
    const char* from = reinterpret_cast<const char*>(&f);
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((SKY_FIELDS[I].size != 0 && (h & SKY_FIELDS[I].bit)
              ? void(std::memcpy(to + SKY_FIELDS[I].aircraft_at, from + SKY_FIELDS[I].frame_at,
                                 SKY_FIELDS[I].size))
              : void()),
         ...);
    }
    (std::make_index_sequence<SKY_FIELD_COUNT>{});
    if (!(h & MF_ALT_GEOM) && (h & MF_GEOM_DELTA) && ((a.has | h) & MF_ALT_BARO)) {
        // A velocity message sends the difference only: the geometric altitude is that of
        // the last barometric one.
        a.alt_geom_ft = a.alt_baro_ft + f.geom_minus_baro_ft;
        h |= MF_ALT_GEOM;
    }
    a.has |= h;
}

SkyPosition sky_track_position(SkyTrack* t, const ModesFields& f, double time_s, const SkyConfig& c,
                               SkyCprStats* cpr) {
    SkyAircraft& a = t->a;
    const bool surface = f.cpr_surface;
    ++(surface ? cpr->surface : cpr->airborne);
    const int parity = f.cpr_odd ? 1 : 0;
    t->half[parity] = {f.cpr_lat, f.cpr_lon, time_s, true, surface};
    SkyCprHalf& other = t->half[1 - parity];

    const bool own_reference =
        (a.has & SKY_HAS_POSITION) && sky_within(time_s, a.last_position, SKY_REFERENCE_MAX_AGE_S);
    const bool have_reference = own_reference || c.have_receiver;
    const double ref_lat = own_reference ? a.lat : c.receiver_lat;
    const double ref_lon = own_reference ? a.lon : c.receiver_lon;

    double lat = 0, lon = 0;
    bool resolved = false;
    bool global = false;
    // Surface pairs still need a reference to choose among their four candidates.
    if (other.held && other.surface == surface &&
        sky_within(time_s, other.time_s, SKY_CPR_PAIR_S) && (!surface || have_reference)) {
        const SkyCprHalf& even = t->half[0];
        const SkyCprHalf& odd = t->half[1];
        resolved = modes_cpr_global(even.lat, even.lon, odd.lat, odd.lon, f.cpr_odd, surface,
                                    ref_lat, ref_lon, &lat, &lon);
        global = resolved;
        if (!resolved) ++cpr->global_bad;
    } else {
        ++cpr->global_skipped;
    }
    bool by_aircraft = false;
    if (!resolved && own_reference)
        resolved = by_aircraft =
            modes_cpr_local(f.cpr_lat, f.cpr_lon, f.cpr_odd, surface, a.lat, a.lon, &lat, &lon);
    if (!resolved && c.have_receiver) {
        double limit = surface ? RECEIVER_LOCAL_SURFACE_NM : receiver_local_nm(c);
        resolved = modes_cpr_local(f.cpr_lat, f.cpr_lon, f.cpr_odd, surface, c.receiver_lat,
                                   c.receiver_lon, &lat, &lon) &&
                   modes_distance_nm(c.receiver_lat, c.receiver_lon, lat, lon) <= limit;
    }
    if (!resolved) {
        ++cpr->local_skipped;
        return SkyPosition::none;
    }

    const bool range_ok = in_range(c, lat, lon);
    if (!range_ok || !plausible_speed(*t, surface, time_s, lat, lon)) {
        ++(global ? (range_ok ? cpr->global_speed : cpr->global_range)
                  : (range_ok ? cpr->local_speed : cpr->local_range));
        // Which of the pair was bad is not known: the next global decode needs two new
        // halves.
        if (global) t->half[0].held = t->half[1].held = false;
        return SkyPosition::discarded;
    }
    ++(global ? cpr->global_ok : by_aircraft ? cpr->local_aircraft : cpr->local_receiver);
    a.lat = lat;
    a.lon = lon;
    a.last_position = time_s;
    a.has |= SKY_HAS_POSITION | MF_ON_GROUND;
    a.on_ground = surface;
    t->position_surface = surface;
    return SkyPosition::resolved;
}
