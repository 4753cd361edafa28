#include "station/station.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "feeds/history.h"
#include "feeds/stats.h"
#include "input/input.h"
#include "sky/sky.h"
#include "station/summary.h"

namespace {

// The input thread's side: the block's frames as the sky takes them, and their results
// (reserved once for the largest block, never reallocated while reading).
struct BlockContext {
    Sky* sky = nullptr;
    bool feeds = false;
    std::vector<SkyInputFrame> frames;
    std::vector<SkyFrameResult> results;
    std::vector<uint64_t> decoded;  // per input; read once the input thread is gone
    double history_due = 0;         // when the feeds' next history snapshot is due
};

// Read by the feeds' network thread for the JSON documents; set before the feeds start.
Sky* station_sky = nullptr;

// The sky's clock for the feeds between frames: the newest frame's time and the host's
// time since its block came. While blocks come the frames move it themselves (-1).
std::atomic<double> newest_frame_s{-1};
std::atomic<double> newest_frame_host_s{-1};
constexpr double FRAMES_MOVE_CLOCK_S = 2;

double host_now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double station_clock() {
    double frame = newest_frame_s.load(), host = newest_frame_host_s.load(), now = host_now();
    if (frame < 0 || host < 0) return now;
    double since = now - host;
    return since < FRAMES_MOVE_CLOCK_S ? -1 : frame + since;
}

// A frame of time t takes history snapshots, or starts their schedule afresh when the
// clock went back (a recording after the host's clock): the feeds are told of it.
bool history_moves(double t, double due) {
    return t >= 0 && (t >= due || t < due - 2 * HISTORY_PERIOD_S);
}

void sky_snapshot_for_feeds(std::vector<SkyAircraft>* aircraft, uint64_t* messages) {
    sky_snapshot(station_sky, aircraft);
    *messages = sky_stats(station_sky).accepted;
}

// Read by the feeds' network thread for the statistics; set before the feeds start.
Inputs* station_inputs = nullptr;

void sky_stats_for_feeds(SkyStats* stats, uint64_t* modeac) {
    *stats = sky_stats(station_sky);
    *modeac = 0;
    for (int i = 0; i < inputs_count(station_inputs); ++i)
        *modeac += inputs_counts(station_inputs, i).modeac_skipped;
}

void on_block(void* ctx, int input, const InputFrame* frames, size_t n) {
    BlockContext* b = static_cast<BlockContext*>(ctx);
    if (b->frames.size() < n) {
        b->frames.resize(n);
        b->results.resize(n);
    }
    for (size_t i = 0; i < n; ++i) {
        SkyInputFrame& f = b->frames[i];
        std::memcpy(f.bytes, frames[i].bytes, sizeof f.bytes);
        f.len = frames[i].len;
        f.signal = frames[i].signal;
        f.clock12 = frames[i].clock12;
        f.time_s = frames[i].time_s;
        f.line = 0;
    }
    if (!b->feeds) {
        b->decoded[input] += sky_feed_block(b->sky, b->frames.data(), n, b->results.data());
        return;
    }
    // Cut where a history snapshot falls due, so that it shows the sky as of its time.
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        bool due = i < n && history_moves(b->frames[i].time_s, b->history_due);
        if (i < n && !due) continue;
        if (i > start) {
            b->decoded[input] += sky_feed_block(b->sky, b->frames.data() + start, i - start,
                                                b->results.data() + start);
            feeds_offer_block(b->frames.data() + start, b->results.data() + start, i - start);
        }
        if (due) b->history_due = feeds_clock(b->frames[i].time_s);
        start = i;
    }
    if (n > 0 && b->frames[n - 1].time_s >= 0) {
        newest_frame_s.store(b->frames[n - 1].time_s);
        newest_frame_host_s.store(host_now());
    }
}

bool all_finite(const std::vector<InputSource>& sources) {
    for (const InputSource& s : sources)
        if (s.transport != InputTransport::file && s.transport != InputTransport::standard_input)
            return false;
    return true;
}

StationSummary summary_of(Inputs* in, const BlockContext& b, const FeedsStats& feeds,
                          const FeedsConfig& config) {
    StationSummary s;
    for (int i = 0; i < inputs_count(in); ++i) {
        InputCounts c = inputs_counts(in, i);
        StationInputCount ic;
        ic.name = inputs_name(in, i);
        ic.bytes = c.bytes;
        ic.frames = c.frames;
        ic.decoded = b.decoded[static_cast<size_t>(i)];
        ic.lost = c.lost;
        ic.broken = c.format_errors;
        ic.garbage = c.garbage_bytes;
        ic.modeac = c.modeac_skipped + c.other_skipped;
        ic.reconnects = c.reconnects;
        s.inputs.push_back(ic);
    }
    SkyStats sky = sky_stats(b.sky);
    s.decoded = sky.accepted;
    s.refused_parity = sky.refused_parity;
    s.refused_unknown = sky.refused_unknown;
    s.refused_format = sky.refused_format;
    s.aircraft = sky.shown;
    bool any_feed = config.raw.enabled || config.sbs.enabled || config.beast.enabled ||
                    config.http.enabled || !config.json_dir.empty() || !config.push.empty();
    if (any_feed) {
        s.feeds_open = true;
        s.feed_frames_dropped = feeds.queue_dropped;
        s.feed_clients_dropped = feeds.clients_dropped;
        s.feed_bytes_missed = feeds.bytes_missed;
        s.pushes = config.push.size();
        s.push_dropped = feeds.push_dropped;
        s.push_bytes_dropped = feeds.push_bytes_dropped;
        s.push_reconnects = feeds.push_reconnects;
    }
    return s;
}

}  // namespace

int station_run(const StationOptions& options) {
    // The signals are the main thread's alone, read from a signalfd: every thread started
    // from here on (input, feeds, page) inherits the mask.
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGTERM);
    sigaddset(&wanted, SIGINT);
    sigaddset(&wanted, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &wanted, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int signal_fd = signalfd(-1, &wanted, SFD_CLOEXEC);
    if (signal_fd < 0) {
        std::perror("modes-station: signalfd");
        return 2;
    }

    std::string err;
    Inputs* in = inputs_create(options.inputs, &err);
    if (in == nullptr) {
        std::fprintf(stderr, "modes-station: %s\n", err.c_str());
        close(signal_fd);
        return 2;
    }
    // Where each listen: input is bound (the system's choice for port 0).
    for (int i = 0; i < inputs_count(in); ++i) {
        int port = inputs_port(in, i);
        const InputSource& source = options.inputs[static_cast<size_t>(i)];
        if (port > 0)
            std::fprintf(stderr, "modes-station: input %s on %s:%d\n", inputs_name(in, i).c_str(),
                         source.host.empty() ? "127.0.0.1" : source.host.c_str(), port);
    }

    BlockContext block;
    block.sky = sky_create(options.sky);
    block.decoded.assign(static_cast<size_t>(inputs_count(in)), 0);
    station_sky = block.sky;
    FeedsConfig feeds = options.feeds;
    feeds.snapshot = sky_snapshot_for_feeds;
    feeds.sky = block.sky;
    feeds.clock = station_clock;
    feeds.sky_stats = sky_stats_for_feeds;
    feeds.fix = options.sky.fix;
    station_inputs = in;
    feeds.have_receiver = options.sky.have_receiver;
    feeds.receiver_lat = options.sky.receiver_lat;
    feeds.receiver_lon = options.sky.receiver_lon;
    if (!feeds_start(feeds)) {
        inputs_destroy(in);
        sky_destroy(block.sky);
        close(signal_fd);
        return 2;
    }
    block.feeds = feeds_running();
    block.history_due = feeds_clock(-1);
    if (!inputs_start(in, on_block, &block, &err)) {
        std::fprintf(stderr, "modes-station: %s\n", err.c_str());
        feeds_stop();
        inputs_destroy(in);
        sky_destroy(block.sky);
        close(signal_fd);
        return 2;
    }

    // The statistics count the main thread (signals alone) and the input thread (reading
    // and the sky).
    stats_cpu_part_self(StatsCpuPart::main);
    clockid_t input_clock;
    if (inputs_thread_clock(in, &input_clock)) stats_cpu_part(StatsCpuPart::input, input_clock);

    // Finite inputs only: their end ends the run, so it is looked for a few times a
    // second; otherwise only a signal does.
    bool finite = all_finite(options.inputs);
    for (;;) {
        pollfd p = {signal_fd, POLLIN, 0};
        int ready = poll(&p, 1, finite ? 100 : -1);
        if (ready > 0) {
            signalfd_siginfo si;
            if (read(signal_fd, &si, sizeof si) == sizeof si) {
                if (si.ssi_signo != SIGHUP) break;
                std::fprintf(stderr, "modes-station: SIGHUP: every input connects again\n");
                inputs_reconnect(in);
            }
        }
        if (finite && inputs_done(in)) break;
    }

    // What was read is in the sky once the input thread is gone; the feeds then serve
    // what they were handed and write the JSON files a last time.
    stats_cpu_end(StatsCpuPart::input);
    inputs_stop(in);
    feeds_stop();
    stats_cpu_end(StatsCpuPart::main);
    StationSummary s = summary_of(in, block, feeds_stats(), feeds);
    std::fprintf(stderr, "%s\n", station_summary_line(s).c_str());
    station_sky = nullptr;
    inputs_destroy(in);
    sky_destroy(block.sky);
    close(signal_fd);
    return 0;
}
