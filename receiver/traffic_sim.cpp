// Ten aircraft in the air and two taxiing, each sending what a Mode S transponder with
// ADS-B sends (or answers to ground interrogators and ACAS): extended squitters for
// position, velocity, identification, aircraft status (the squawk) and operational
// status (the ADS-B version), all-call, altitude and identity replies, some Comm-B.
// Aircraft 8 and 9 have a Gillham altitude source; 9 is a light aircraft, an ADS-B
// version 0 unit (no operational status) reporting its GNSS vertical rate.
//
// Every aircraft is heard with its callsign, squawk and (in the air) velocity, or (on
// the ground) both halves of a surface position, within the first few seconds: the
// first frames of the rarer streams are due within FIRST_DUE_MAX_US of the start, so
// that even a damaged first copy is followed by another before ten seconds.
//
// Everything runs on simulation time (microseconds since start) and a splitmix64 stream
// drawn in frame order, so the output depends only on the seed and the centre, never on
// when or in what sizes it is read. The one exception: a reader that falls more than
// MAX_LAG_US behind finds the sky paused where it left it rather than a backlog of stale
// frames.
#include "receiver/traffic_sim.h"

#include <cmath>
#include <cstring>

#include "receiver/adsb_encoder.h"

namespace {

constexpr int AIRCRAFT = 12;
constexpr int FIRST_ON_GROUND = 10;
constexpr int FIRST_GILLHAM = 8;
constexpr int LIGHT_AIRCRAFT = 9;
constexpr uint64_t MAX_LAG_US = 1000000;
constexpr uint64_t MAX_STEP_US = 1000000;  // motion is integrated in steps of at most 1 s
constexpr uint64_t FIRST_DUE_MAX_US = 2000000;
constexpr uint8_t ADSB_VERSION = 2;
constexpr double ERROR_RATE = 0.01;       // frames with one flipped bit
constexpr double AIR_RADIUS_M = 90000.0;  // beyond this an aircraft turns back
constexpr double GROUND_RADIUS_M = 1500.0;
constexpr double EARTH_RADIUS_M = 6371000.0;
constexpr double KT_TO_MS = 1852.0 / 3600.0;
constexpr double PI = 3.14159265358979323846;

enum Stream {
    POSITION,
    VELOCITY,
    IDENT,
    ALL_CALL,
    ALTITUDE_REPLY,
    IDENTITY_REPLY,
    ACAS,
    COMMB_ALTITUDE,
    COMMB_IDENTITY,
    AIRCRAFT_STATUS,
    OPERATIONAL_STATUS,
    STREAM_COUNT
};

// Mean intervals in microseconds (0: not sent), airborne and on the ground. Squitters
// follow the ADS-B rates; replies stand for a busy terminal area's interrogators.
constexpr uint32_t airborne_period[STREAM_COUNT] = {
    500000, 500000, 5000000, 1000000, 666667, 666667, 3000000, 2500000, 2500000, 5000000, 2500000};
constexpr uint32_t ground_period[STREAM_COUNT] = {500000, 0, 5000000, 1000000, 0,      666667,
                                                  0,      0, 0,       5000000, 5000000};

struct Operator {
    const char* prefix;
    uint32_t block;  // first address of the country's block
    uint32_t size;
};

constexpr Operator operators[] = {
    {"AFR", 0x380000, 0x40000}, {"TVF", 0x380000, 0x40000}, {"DLH", 0x3C0000, 0x40000},
    {"BAW", 0x400000, 0x40000}, {"EZY", 0x400000, 0x40000}, {"IBE", 0x340000, 0x40000},
    {"SWR", 0x4B0000, 0x08000}, {"KLM", 0x480000, 0x08000}, {"RYR", 0x4CA000, 0x01000},
};
constexpr int OPERATOR_COUNT = sizeof operators / sizeof operators[0];

struct Aircraft {
    uint32_t address;
    unsigned squawk;
    char callsign[9];
    uint8_t category;
    uint8_t position_tc;
    bool on_ground;
    bool gillham;
    bool odd_next;
    double x_m, y_m;  // east and north of the centre
    double alt_ft, target_alt_ft, vs_fpm;
    int gnss_minus_baro_ft;
    double speed_kt, track_deg, turn_dps;
    uint64_t t_us;  // simulation time of the state above
    uint64_t next_manoeuvre_us;
    uint32_t period[STREAM_COUNT];
    uint64_t due[STREAM_COUNT];
};

struct Sim {
    bool started;
    uint64_t base_us;  // monotonic time of simulation time 0
    uint64_t rng;
    double center_lat, center_lon;
    Aircraft aircraft[AIRCRAFT];
    int next_aircraft, next_stream;
    uint64_t next_due;
    char line[ADSB_HEX_MAX + 1];
    size_t line_len, line_off;
    uint64_t line_due;
};

Sim sim;

uint64_t next_random() {
    uint64_t z = (sim.rng += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next_random() >> 11) * 0x1.0p-53;
}

uint32_t below(uint32_t n) {
    return static_cast<uint32_t>(next_random() % n);
}

double wrap360(double d) {
    return d - 360.0 * std::floor(d / 360.0);
}

double wrap180(double d) {
    return wrap360(d + 180.0) - 180.0;
}

void make_callsign(Aircraft* a, const char* prefix, unsigned number) {
    char digits[8];
    int nd = 0;
    do {
        digits[nd++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number && nd < 4);
    int k = 0;
    for (; prefix[k] && k < 4; ++k) a->callsign[k] = prefix[k];
    while (nd) a->callsign[k++] = digits[--nd];
    a->callsign[k] = '\0';
}

bool address_taken(uint32_t address, int upto) {
    for (int i = 0; i < upto; ++i)
        if (sim.aircraft[i].address == address) return true;
    return false;
}

void new_manoeuvre(Aircraft* a) {
    a->next_manoeuvre_us = a->t_us + static_cast<uint64_t>(uniform(40e6, 120e6));
    if (a->on_ground) {
        a->speed_kt = uniform(6, 20);
        a->turn_dps = (below(2) ? 1 : -1) * uniform(0.5, 2.0);
        return;
    }
    a->turn_dps = below(2) ? 0.0 : (below(2) ? 1 : -1) * uniform(0.1, 0.6);
    if (a->vs_fpm == 0.0 && below(5) < 2) {
        bool light = a->category == 1;
        double lo = light ? 1500 : 3000, hi = light ? 6500 : 39000;
        double target = a->alt_ft + (below(2) ? 1 : -1) * uniform(2000, light ? 3000 : 8000);
        if (target < lo) target = lo;
        if (target > hi) target = hi;
        a->target_alt_ft = target;
        double rate = light ? uniform(400, 700) : uniform(800, 2500);
        a->vs_fpm = target > a->alt_ft ? rate : (target < a->alt_ft ? -rate : 0.0);
    }
}

void init_aircraft(int i) {
    Aircraft* a = &sim.aircraft[i];
    *a = Aircraft{};
    a->on_ground = i >= FIRST_ON_GROUND;
    a->gillham = i >= FIRST_GILLHAM && !a->on_ground;
    bool light = i == LIGHT_AIRCRAFT;

    const Operator& op = operators[below(OPERATOR_COUNT)];
    do {
        a->address = light ? 0x380000 + below(0x40000) : op.block + below(op.size);
    } while (a->address == 0 || address_taken(a->address, i));
    if (light) {
        a->callsign[0] = 'F';
        a->callsign[1] = 'G';
        for (int k = 2; k < 5; ++k) a->callsign[k] = static_cast<char>('A' + below(26));
        a->callsign[5] = '\0';
    } else {
        make_callsign(a, op.prefix, 10 + below(9990));
    }
    // Digit A from 1 to 6: never 0000 nor an emergency code.
    a->squawk = (1 + below(6)) * 1000 + below(8) * 100 + below(8) * 10 + below(8);
    a->category = light ? 1 : 3;
    a->position_tc = static_cast<uint8_t>(a->on_ground ? 6 + below(2) : 9 + below(4));

    double bearing = uniform(0, 2 * PI);
    double dist = a->on_ground ? uniform(100, 1200) : uniform(15000, 85000);
    a->x_m = dist * std::sin(bearing);
    a->y_m = dist * std::cos(bearing);
    a->track_deg = uniform(0, 360);
    if (a->on_ground) {
        a->alt_ft = 0;
    } else if (light) {
        a->alt_ft = uniform(2500, 5500);
        a->speed_kt = uniform(95, 130);
    } else {
        a->alt_ft = uniform(4000, 39000);
        a->speed_kt = a->alt_ft > 25000 ? uniform(400, 480) : uniform(250, 380);
    }
    a->target_alt_ft = a->alt_ft;
    a->gnss_minus_baro_ft = static_cast<int>(below(41) * 25) - 500;
    // Three of the airliners start in a climb or a descent.
    if (!a->on_ground && !light && i % 3 == 0) {
        double target =
            a->alt_ft > 20000 ? a->alt_ft - uniform(5000, 12000) : a->alt_ft + uniform(5000, 12000);
        a->target_alt_ft = target;
        double rate = light ? 500 : uniform(1000, 2500);
        a->vs_fpm = target > a->alt_ft ? rate : -rate;
    }
    new_manoeuvre(a);

    const uint32_t* period = a->on_ground ? ground_period : airborne_period;
    for (int s = 0; s < STREAM_COUNT; ++s) {
        a->period[s] = s == OPERATIONAL_STATUS && light ? 0 : period[s];
        const double first = a->period[s] < FIRST_DUE_MAX_US ? a->period[s] : FIRST_DUE_MAX_US;
        a->due[s] = a->period[s] ? static_cast<uint64_t>(uniform(0, first)) : UINT64_MAX;
    }
    a->odd_next = below(2);
}

void integrate(Aircraft* a, double dt) {
    if (a->t_us >= a->next_manoeuvre_us) new_manoeuvre(a);
    double rate = a->turn_dps;
    double limit = a->on_ground ? GROUND_RADIUS_M : AIR_RADIUS_M;
    if (std::hypot(a->x_m, a->y_m) > limit) {
        double home = std::atan2(-a->x_m, -a->y_m) * 180.0 / PI;
        double diff = wrap180(home - a->track_deg);
        double turn = a->on_ground ? 3.0 : 1.5;
        if (std::fabs(diff) > 2.0)
            rate = diff > 0 ? turn : -turn;
        else
            rate = 0.0;
    }
    a->track_deg = wrap360(a->track_deg + rate * dt);
    if (a->vs_fpm != 0.0) {
        a->alt_ft += a->vs_fpm * dt / 60.0;
        if ((a->vs_fpm > 0) == (a->alt_ft >= a->target_alt_ft)) {
            a->alt_ft = a->target_alt_ft;
            a->vs_fpm = 0.0;
        }
    }
    double v = a->speed_kt * KT_TO_MS * dt;
    double t = a->track_deg * PI / 180.0;
    a->x_m += v * std::sin(t);
    a->y_m += v * std::cos(t);
}

void advance(Aircraft* a, uint64_t t_us) {
    while (a->t_us < t_us) {
        uint64_t step = t_us - a->t_us;
        if (step > MAX_STEP_US) step = MAX_STEP_US;
        integrate(a, static_cast<double>(step) * 1e-6);
        a->t_us += step;
    }
}

void position_of(const Aircraft& a, double* lat, double* lon) {
    double la = sim.center_lat + a.y_m / EARTH_RADIUS_M * 180.0 / PI;
    if (la > 89.9) la = 89.9;
    if (la < -89.9) la = -89.9;
    double c = std::cos(la * PI / 180.0);
    double lo = sim.center_lon + a.x_m / (EARTH_RADIUS_M * c) * 180.0 / PI;
    *lat = la;
    *lon = wrap180(lo);
}

AdsbFrame build(Aircraft* a, int stream) {
    uint8_t ca = a->on_ground ? 4 : 5;  // level 2+ transponder, on the ground / airborne
    uint8_t fs = a->on_ground ? 1 : 0;
    int alt = static_cast<int>(std::lround(a->alt_ft));
    switch (stream) {
        case POSITION: {
            double lat, lon;
            position_of(*a, &lat, &lon);
            bool odd = a->odd_next;
            a->odd_next = !odd;
            AdsbMe me = a->on_ground ? adsb_me_surface_position(a->position_tc, a->speed_kt,
                                                                a->track_deg, lat, lon, odd)
                                     : adsb_me_airborne_position(a->position_tc, alt, a->gillham,
                                                                 lat, lon, odd);
            return adsb_extended_squitter(ca, a->address, me);
        }
        case VELOCITY: {
            AdsbVelocity v{};
            v.subtype = 1;
            v.speed_kt = a->speed_kt;
            v.direction_deg = a->track_deg;
            v.vertical_rate_fpm = static_cast<int>(std::lround(a->vs_fpm));
            v.rate_geometric = a->category == 1;
            v.gnss_minus_baro_ft = a->gnss_minus_baro_ft;
            return adsb_extended_squitter(ca, a->address, adsb_me_velocity(v));
        }
        case IDENT:
            return adsb_extended_squitter(ca, a->address,
                                          adsb_me_identification(4, a->category, a->callsign));
        case ALL_CALL:
            return adsb_all_call(ca, a->address);
        case ALTITUDE_REPLY:
            return adsb_altitude_reply(fs, a->address, adsb_ac13(alt, a->gillham));
        case IDENTITY_REPLY:
            return adsb_identity_reply(fs, a->address, adsb_identity_field(a->squawk));
        case ACAS:
            return adsb_short_acas(a->address, a->on_ground, 7, 3, adsb_ac13(alt, a->gillham));
        case AIRCRAFT_STATUS:
            return adsb_extended_squitter(ca, a->address, adsb_me_emergency(0, a->squawk));
        case OPERATIONAL_STATUS:
            return adsb_extended_squitter(ca, a->address,
                                          adsb_me_operational_status(a->on_ground, ADSB_VERSION));
        case COMMB_ALTITUDE:
            return adsb_commb_altitude(fs, a->address, adsb_ac13(alt, a->gillham),
                                       adsb_mb_identification(a->callsign));
        case COMMB_IDENTITY:
        default:
            return adsb_commb_identity(fs, a->address, adsb_identity_field(a->squawk),
                                       adsb_mb_identification(a->callsign));
    }
}

void find_next() {
    sim.next_due = UINT64_MAX;
    for (int i = 0; i < AIRCRAFT; ++i)
        for (int s = 0; s < STREAM_COUNT; ++s)
            if (sim.aircraft[i].due[s] < sim.next_due) {
                sim.next_due = sim.aircraft[i].due[s];
                sim.next_aircraft = i;
                sim.next_stream = s;
            }
}

void emit_next() {
    Aircraft* a = &sim.aircraft[sim.next_aircraft];
    int s = sim.next_stream;
    uint64_t due = sim.next_due;
    advance(a, due);
    AdsbFrame f = build(a, s);
    // The DF bits are left alone so a damaged frame keeps its format and length.
    if (uniform(0, 1) < ERROR_RATE) adsb_flip_bit(&f, 5 + below(f.len * 8u - 5));
    size_t n = adsb_format_hex(f, sim.line, sizeof sim.line - 1);
    sim.line[n++] = '\n';
    sim.line_len = n;
    sim.line_off = 0;
    sim.line_due = due;
    a->due[s] = due + static_cast<uint64_t>(uniform(0.8, 1.2) * a->period[s]);
    find_next();
}

}  // namespace

void traffic_sim_start(const TrafficSimConfig& cfg, uint64_t now_us) {
    sim = Sim{};
    sim.started = true;
    sim.base_us = now_us;
    sim.rng = 0x5EED000000000000ull ^ cfg.seed;
    sim.center_lat = std::isfinite(cfg.center_lat) ? cfg.center_lat : 0.0;
    sim.center_lon = std::isfinite(cfg.center_lon) ? cfg.center_lon : 0.0;
    if (sim.center_lat > 89.0) sim.center_lat = 89.0;
    if (sim.center_lat < -89.0) sim.center_lat = -89.0;
    for (int i = 0; i < AIRCRAFT; ++i) init_aircraft(i);
    find_next();
}

size_t traffic_sim_read(uint64_t now_us, uint8_t* out, size_t cap) {
    if (!sim.started || out == nullptr) return 0;
    size_t n = 0;
    while (n < cap) {
        if (sim.line_off < sim.line_len) {
            size_t k = sim.line_len - sim.line_off;
            if (k > cap - n) k = cap - n;
            std::memcpy(out + n, sim.line + sim.line_off, k);
            sim.line_off += k;
            n += k;
            continue;
        }
        if (now_us < sim.base_us) break;
        uint64_t sim_now = now_us - sim.base_us;
        if (sim.next_due > sim_now) break;
        if (sim_now - sim.next_due > MAX_LAG_US) {
            sim.base_us = now_us - sim.next_due;
        }
        emit_next();
    }
    return n;
}

uint64_t traffic_sim_next_us() {
    if (!sim.started) return UINT64_MAX;
    if (sim.line_off < sim.line_len) return sim.base_us + sim.line_due;
    return sim.base_us + sim.next_due;
}
