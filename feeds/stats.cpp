/*
 * Turns running totals into two texts: JSON, where each window is the difference between two
 * samples, and Prometheus metrics, which give the totals as they stand. stats_windows_add stores
 * about one sample a minute in a ring, and stats_json subtracts pairs of those and the current
 * sample. Processor time comes from cpu_parts, a table of thread clocks behind its own lock, which
 * stats_cpu_read copies into a sample; that has to happen before the sample is stored or printed.
 * The windows themselves have no lock here, so their owner must keep adding and reading apart.
 */
#include "feeds/stats.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "feeds/appendf.h"

namespace {

constexpr double MINUTE_S = 60;

// Indexed by the value of StatsCpuPart, so the order must match that enum. The names appear as
// JSON keys and as metric labels.
const char* const CPU_PART_NAMES[STATS_CPU_PARTS] = {"main", "input", "feeds", "page"};

// uint64_t is unsigned long on some platforms, and a variadic %llu needs the exact type.
unsigned long long u(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// A counter over a window; 0 when it went back (a sky cleared under it).
unsigned long long d(uint64_t from, uint64_t to) {
    // Plain unsigned subtraction would wrap: from 500 to 20 must give 0, not a number near 2^64.
    return to >= from ? u(to - from) : 0;
}

// Frames refused for a bad parity (not for an unknown address) or a format the sky does
// not take: dump1090's "bad".
uint64_t bad_frames(const SkyStats& s) {
    // Unknown addresses are counted within refused_parity and taken out here: parity 10, unknown 7
    // and format 2 make 5 bad frames.
    return s.refused_parity - s.refused_unknown + s.refused_format;
}

// The parts in "cpu" are those the program has now (known), in every window alike.
void window_json(std::string* out, const char* name, const StatsSample& a, const StatsSample& b,
                 bool fix, const bool* known) {
    // a is the earlier sample and b the later. The object is written without a comma around it;
    // stats_json puts those in.
    const SkyStats &x = a.sky, &y = b.sky;
    appendf(out, "\"%s\":{\"start\":%.1f,\"end\":%.1f,", name, a.time, b.time);
    // "accepted" is left open after its first number, the frames taken without repair. With fix a
    // second number follows, so 100 accepted of which 3 corrected print as [97,3]. The next append
    // closes the array.
    appendf(out,
            "\"remote\":{\"modeac\":%llu,\"modes\":%llu,\"bad\":%llu,\"unknown_icao\":%llu,"
            "\"accepted\":[%llu",
            d(a.modeac, b.modeac), d(x.frames, y.frames), d(bad_frames(x), bad_frames(y)),
            d(x.refused_unknown, y.refused_unknown),
            d(x.accepted - x.corrected, y.accepted - y.corrected));
    if (fix) appendf(out, ",%llu", d(x.corrected, y.corrected));
    const SkyCprStats &p = x.cpr, &q = y.cpr;
    appendf(out,
            "]},\"cpr\":{\"surface\":%llu,\"airborne\":%llu,\"global_ok\":%llu,"
            "\"global_bad\":%llu,\"global_range\":%llu,\"global_speed\":%llu,"
            "\"global_skipped\":%llu,",
            d(p.surface, q.surface), d(p.airborne, q.airborne), d(p.global_ok, q.global_ok),
            d(p.global_bad, q.global_bad), d(p.global_range, q.global_range),
            d(p.global_speed, q.global_speed), d(p.global_skipped, q.global_skipped));
    // local_ok is the sum of the two numbers after it: 40 relative to the aircraft and 5 to the
    // receiver give 45.
    appendf(out,
            "\"local_ok\":%llu,\"local_aircraft_relative\":%llu,\"local_receiver_relative\":%llu,"
            "\"local_skipped\":%llu,\"local_range\":%llu,\"local_speed\":%llu,\"filtered\":0},",
            d(p.local_aircraft + p.local_receiver, q.local_aircraft + q.local_receiver),
            d(p.local_aircraft, q.local_aircraft), d(p.local_receiver, q.local_receiver),
            d(p.local_skipped, q.local_skipped), d(p.local_range, q.local_range),
            d(p.local_speed, q.local_speed));
    // The sky never holds an altitude back: always 0, kept for the readers of the layout.
    out->append("\"altitude_suppressed\":0,\"cpu\":{");
    bool first = true;
    for (size_t i = 0; i < STATS_CPU_PARTS; ++i) {
        if (!known[i]) continue;
        // A part not yet registered at the window's start reads 0 there, so its whole time falls
        // into the window. The difference turns negative if another thread took the part over in
        // between, as its clock starts again.
        double ms = (b.cpu_s[i] - a.cpu_s[i]) * 1000;
        // Rounds to the nearest millisecond (12.6 gives 13). The test also keeps a negative value
        // from the conversion to unsigned, which would be undefined.
        appendf(out, "%s\"%s\":%llu", first ? "" : ",", CPU_PART_NAMES[i],
                ms > 0 ? u(static_cast<uint64_t>(ms + 0.5)) : 0);
        first = false;
    }
    // "messages" counts the repaired frames too, unlike the first number of "accepted".
    appendf(out, "},\"tracks\":{\"all\":%llu,\"single_message\":%llu},\"messages\":%llu}",
            d(x.tracks, y.tracks), d(x.tracks_single, y.tracks_single), d(x.accepted, y.accepted));
}

// The mark back places before the newest, 0 being the newest itself. It needs at least one mark,
// or marks_count - 1 would wrap.
const StatsSample& mark_back(const StatsWindows& w, size_t back) {
    // Soon after the start the oldest mark stands in for one not there yet: with 3 marks, back 5
    // gives back 2. The window is then shorter than its name, and its "start" shows that.
    if (back >= w.marks_count) back = w.marks_count - 1;
    // marks_next is the slot to be written next, so the newest mark lies one before it. Adding
    // STATS_MINUTES_KEPT first keeps the unsigned sum from going below zero when marks_next is 0.
    return w.marks[(w.marks_next + STATS_MINUTES_KEPT - 1 - back) % STATS_MINUTES_KEPT];
}

// The threads' clocks, set by the programs and read by the network thread.
struct CpuParts {
    std::mutex lock;
    // live says the clock can still be read; known says the part was registered at some time and
    // stays true after its thread ends, so its total goes on being reported.
    bool live[STATS_CPU_PARTS] = {};
    bool known[STATS_CPU_PARTS] = {};
    clockid_t clock[STATS_CPU_PARTS] = {};
    double kept_s[STATS_CPU_PARTS] = {};  // the last reading (all there is once it ends)
};

CpuParts cpu_parts;

// On failure *s is left as it was.
bool clock_seconds(clockid_t clock, double* s) {
    timespec ts;
    if (clock_gettime(clock, &ts) != 0) return false;
    *s = static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
    return true;
}

// One metric: its HELP and TYPE lines, then its samples ("" labels: the bare name).
struct MetricSample {
    // Holds the braces as well, ready to follow the name: {reason="parity"}. The pointers here and
    // in Metric own nothing; the tables below fill them with literals.
    const char* labels;
    uint64_t value;
};

struct Metric {
    const char* name;
    const char* type;
    const char* help;
    std::vector<MetricSample> samples;
};

// Apart from metric_text because some metrics are not lists of whole numbers: start time and
// processor time have fractions, and the downlink formats come from a loop. The format wants these
// two lines once per name, ahead of its samples.
void family(std::string* out, const char* name, const char* type, const char* help) {
    appendf(out, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

void metric_text(std::string* out, const Metric& m) {
    family(out, m.name, m.type, m.help);
    for (const MetricSample& s : m.samples)
        appendf(out, "%s%s %llu\n", m.name, s.labels, u(s.value));
}

}  // namespace

double stats_windows_next(const StatsWindows& w) {
    // 0 before the first sample means one is due at once. After a mark at 120 the next is due at
    // 180, and stats_windows_add accepts a sample of exactly that time.
    return w.started ? mark_back(w, 0).time + MINUTE_S : 0;
}

void stats_windows_add(StatsWindows* w, const StatsSample& now) {
    if (!w->started) {
        *w = StatsWindows{};
        w->started = true;
        // The first sample is both the fixed start of "total" and the first mark, so a started
        // window set has at least one mark for mark_back.
        w->start = now;
    } else if (now.time < mark_back(*w, 0).time + MINUTE_S) {
        // A call before the minute is over changes nothing, so callers may come more often than
        // needed. One that comes late stores a single mark, so neighbouring marks can lie more
        // than a minute apart.
        return;
    }
    // Once the ring is full this overwrites the oldest mark, and marks_count stays at its limit.
    w->marks[w->marks_next] = now;
    w->marks_next = (w->marks_next + 1) % STATS_MINUTES_KEPT;
    if (w->marks_count < STATS_MINUTES_KEPT) ++w->marks_count;
}

std::string stats_json(const StatsWindows& w, const StatsSample& now, bool fix) {
    if (!w.started) return "{}\n";
    std::string out = "{";
    // The minute windows end at the newest mark, while "latest" and "total" run up to now. With
    // marks at 0, 60 and 120 and now at 150, "latest" is 120 to 150, "last1min" 60 to 120,
    // "last5min" 0 to 120 and "total" 0 to 150.
    const StatsSample& last = mark_back(w, 0);
    const bool* known = now.cpu_known;
    window_json(&out, "latest", last, now, fix, known);
    out += ',';
    // With a single mark both ends are the same sample and the counts are 0.
    window_json(&out, "last1min", mark_back(w, 1), last, fix, known);
    out += ',';
    window_json(&out, "last5min", mark_back(w, 5), last, fix, known);
    out += ',';
    // Reaching 15 marks back takes 16 marks, so STATS_MINUTES_KEPT must not fall below that.
    window_json(&out, "last15min", mark_back(w, 15), last, fix, known);
    out += ',';
    window_json(&out, "total", w.start, now, fix, known);
    out += "}\n";
    return out;
}

// Gives totals only and needs no windows; rates are left to whoever collects the metrics.
std::string stats_metrics(const StatsSample& now, double start_time, const char* version) {
    const SkyStats& s = now.sky;
    const FeedsStats& f = now.feeds;
    const SkyCprStats& c = s.cpr;
    std::string out;
    family(&out, "modes_build_info", "gauge", "The program's version, as a label.");
    // The value is a constant 1, the version being the label. It goes between the quotes as given,
    // so it must hold no quote, backslash or line break.
    appendf(&out, "modes_build_info{version=\"%s\"} 1\n", version);
    family(&out, "modes_start_time_seconds", "gauge", "When the program started, unix seconds.");
    appendf(&out, "modes_start_time_seconds %.3f\n", start_time);

    // Samples under one name do not overlap, so adding them up gives the total: 100 accepted with
    // 3 corrected become 97 and 3. That is why the unknown addresses are taken out of the parity
    // count here too.
    const Metric sky[] = {
        {"modes_frames_total", "counter", "Mode S frames handed to the sky.", {{"", s.frames}}},
        {"modes_frames_accepted_total",
         "counter",
         "Frames the sky took, clean or repaired by one bit (--fix).",
         {{"{repair=\"none\"}", s.accepted - s.corrected}, {"{repair=\"one_bit\"}", s.corrected}}},
        {"modes_frames_refused_total",
         "counter",
         "Frames the sky refused: bad parity, a parity naming no aircraft heard, or a length "
         "or format it does not take.",
         {{"{reason=\"parity\"}", s.refused_parity - s.refused_unknown},
          {"{reason=\"unknown_address\"}", s.refused_unknown},
          {"{reason=\"format\"}", s.refused_format}}},
        {"modes_modeac_frames_total",
         "counter",
         "Mode A/C records a receiver sent (skipped).",
         {{"", now.modeac}}},
    };
    for (const Metric& m : sky) metric_text(&out, m);
    family(&out, "modes_frames_by_df_total", "counter", "Frames the sky took, by downlink format.");
    // Formats not taken so far get no line, which keeps the list short.
    for (int df = 0; df < 32; ++df)
        if (s.per_df[df] != 0)
            appendf(&out, "modes_frames_by_df_total{df=\"%d\"} %llu\n", df, u(s.per_df[df]));

    // Entries marked gauge can fall as well as rise; a new one that may go down has to be a gauge,
    // as a falling counter is read as a restart.
    const Metric rest[] = {
        {"modes_cpr_messages_total",
         "counter",
         "CPR position messages taken.",
         {{"{kind=\"airborne\"}", c.airborne}, {"{kind=\"surface\"}", c.surface}}},
        {"modes_positions_total",
         "counter",
         "Positions resolved: globally from a pair, locally against the aircraft's last "
         "position or the receiver's.",
         {{"{decode=\"global\"}", c.global_ok},
          {"{decode=\"local_aircraft\"}", c.local_aircraft},
          {"{decode=\"local_receiver\"}", c.local_receiver}}},
        {"modes_positions_discarded_total",
         "counter",
         "Positions resolved but discarded by the range or speed check.",
         {{"{decode=\"global\",check=\"range\"}", c.global_range},
          {"{decode=\"global\",check=\"speed\"}", c.global_speed},
          {"{decode=\"local\",check=\"range\"}", c.local_range},
          {"{decode=\"local\",check=\"speed\"}", c.local_speed}}},
        {"modes_cpr_unresolved_total",
         "counter",
         "CPR halves that gave no position: no pair for a global decode, a pair that did not "
         "decode, no reference for a local one.",
         {{"{reason=\"global_skipped\"}", c.global_skipped},
          {"{reason=\"global_bad\"}", c.global_bad},
          {"{reason=\"local_skipped\"}", c.local_skipped}}},
        {"modes_aircraft", "gauge", "Aircraft the sky holds now.", {{"", s.aircraft}}},
        {"modes_aircraft_shown",
         "gauge",
         "Aircraft held and heard in two clean frames.",
         {{"", s.shown}}},
        {"modes_tracks_total", "counter", "Aircraft the sky created.", {{"", s.tracks}}},
        {"modes_tracks_single_message_total",
         "counter",
         "Aircraft forgotten after a single frame.",
         {{"", s.tracks_single}}},
        {"modes_aircraft_expired_total",
         "counter",
         "Aircraft forgotten after the time to live.",
         {{"", s.aircraft_expired}}},
        {"modes_aircraft_dropped_total",
         "counter",
         "Aircraft pushed out for want of room.",
         {{"", s.aircraft_dropped}}},
        {"modes_feed_frames_total",
         "counter",
         "Frames handed to the feeds' thread.",
         {{"", f.frames}}},
        {"modes_feed_frames_dropped_total",
         "counter",
         "Frames that found the feeds' queue full.",
         {{"", f.queue_dropped}}},
        {"modes_feed_records_total",
         "counter",
         "Records sent to the feeds' clients.",
         {{"{feed=\"raw\"}", f.raw_lines},
          {"{feed=\"beast\"}", f.beast_frames},
          {"{feed=\"sbs\"}", f.sbs_lines}}},
        {"modes_feed_clients_total",
         "counter",
         "Connections the feeds accepted.",
         {{"", f.clients}}},
        {"modes_feed_clients_dropped_total",
         "counter",
         "Feed clients dropped for not keeping up.",
         {{"", f.clients_dropped}}},
        {"modes_feed_missed_bytes_total",
         "counter",
         "Bytes the dropped feed clients missed.",
         {{"", f.bytes_missed}}},
        {"modes_json_writes_total",
         "counter",
         "Times the --json files were written.",
         {{"", f.json_writes}}},
        {"modes_json_write_failures_total",
         "counter",
         "Times the --json files could not be written.",
         {{"", f.json_failures}}},
        {"modes_push_connected",
         "gauge",
         "Outbound pushes connected now.",
         {{"", f.push_connected}}},
        {"modes_push_connects_total",
         "counter",
         "Outbound connections made.",
         {{"", f.push_connects}}},
        {"modes_push_failures_total",
         "counter",
         "Outbound connection attempts that failed.",
         {{"", f.push_failures}}},
        {"modes_push_dropped_total",
         "counter",
         "Outbound connections dropped for not keeping up.",
         {{"", f.push_dropped}}},
        {"modes_push_dropped_bytes_total",
         "counter",
         "Bytes outbound pushes did not deliver.",
         {{"", f.push_bytes_dropped}}},
    };
    for (const Metric& m : rest) metric_text(&out, m);

    family(&out, "modes_cpu_seconds_total", "counter",
           "Processor time by part of the program (each part's thread clock).");
    // Parts never registered are left out rather than shown as 0, as in the JSON.
    for (size_t i = 0; i < STATS_CPU_PARTS; ++i)
        if (now.cpu_known[i])
            appendf(&out, "modes_cpu_seconds_total{part=\"%s\"} %.6f\n", CPU_PART_NAMES[i],
                    now.cpu_s[i]);
    return out;
}

// Registering a part again hands it to a new thread. kept_s has to go back to 0, or a former
// reading of 50 s would hide the new clock until that passed 50 s.
void stats_cpu_part(StatsCpuPart part, clockid_t clock) {
    size_t i = static_cast<size_t>(part);
    std::lock_guard<std::mutex> guard(cpu_parts.lock);
    cpu_parts.live[i] = cpu_parts.known[i] = true;
    cpu_parts.clock[i] = clock;
    cpu_parts.kept_s[i] = 0;
}

// To be called on the part's own thread. It asks for that thread's clock id because
// CLOCK_THREAD_CPUTIME_ID would mean the reading thread's clock whenever another thread used it.
// On failure the part stays as it was.
void stats_cpu_part_self(StatsCpuPart part) {
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) stats_cpu_part(part, clock);
}

// Belongs before the thread ends, while its clock can still be read: the final time is stored, and
// later reads return it.
void stats_cpu_end(StatsCpuPart part) {
    size_t i = static_cast<size_t>(part);
    std::lock_guard<std::mutex> guard(cpu_parts.lock);
    // A second call, or one for a part never registered, does nothing.
    if (!cpu_parts.live[i]) return;
    double s = 0;
    if (clock_seconds(cpu_parts.clock[i], &s) && s > cpu_parts.kept_s[i]) cpu_parts.kept_s[i] = s;
    cpu_parts.live[i] = false;
}

void stats_cpu_read(StatsSample* s) {
    std::lock_guard<std::mutex> guard(cpu_parts.lock);
    for (size_t i = 0; i < STATS_CPU_PARTS; ++i) {
        s->cpu_known[i] = cpu_parts.known[i];
        // A thread that ended unannounced keeps the last reading.
        double v = 0;
        // kept_s moves only upwards, so a failed or lower reading repeats the last value and the
        // total does not fall until the part is registered again.
        if (cpu_parts.live[i] && clock_seconds(cpu_parts.clock[i], &v) && v > cpu_parts.kept_s[i])
            cpu_parts.kept_s[i] = v;
        s->cpu_s[i] = cpu_parts.kept_s[i];
    }
}
