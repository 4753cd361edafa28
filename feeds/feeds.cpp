#include "feeds/feeds.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "feeds/aircraft_json.h"
#include "feeds/frame_formats.h"
#include "feeds/frame_queue.h"
#include "feeds/history.h"
#include "feeds/http_page.h"
#include "feeds/json_files.h"
#include "feeds/outline.h"
#include "feeds/sbs.h"
#include "feeds/state_file.h"
#include "feeds/stats.h"
#include "feeds/tcp_feed.h"
#include "feeds/tcp_push.h"
#include "net/host_port.h"

namespace {

constexpr int JSON_PERIOD_MS = 1000;
constexpr double STATE_PERIOD_S = 60;  // --state written this often, and at the end

struct Feeds {
    FeedsConfig config;
    FrameQueue queue;
    FeedServer raw, sbs, beast;
    std::vector<FeedPush> pushes;
    bool push_wants[3] = {false, false, false};  // by FeedFormat
    bool http = false;
    std::string http_bound;
    int stop_fd = -1;
    std::thread thread;
    std::atomic<bool> running{false};
    // The sockets (servers, clients, pushes) and what serving a frame sets: the network
    // thread holds it while it handles their events, the main flow while it serves a
    // hand-over itself. served counts the main flow's turns (under the lock): the network
    // thread's poll set is stale once it moves.
    std::mutex serve_lock;
    uint64_t served = 0;
    std::vector<FeedFrame> main_batch;  // the main flow's, reserved to the queue's size
    std::atomic<uint64_t> raw_lines{0}, beast_frames{0}, sbs_lines{0};
    std::atomic<uint64_t> clients{0}, clients_dropped{0}, bytes_missed{0};
    std::atomic<uint64_t> json_writes{0}, json_failures{0};
    std::atomic<uint64_t> push_connected{0}, push_connects{0}, push_reconnects{0}, push_failures{0},
        push_dropped{0}, push_bytes_dropped{0};
    // The sky's clock as of the newest frame served, and when it came (steady clock).
    std::mutex sky_clock_lock;
    double sky_time = -1;
    double sky_time_mono = 0;
    bool json_failing = false;
    bool state_failing = false;
    uint64_t outline_written = 0;  // outline_generation() of the outline.json written
    std::mutex windows_lock;       // the documents are made on the page's thread too
    StatsWindows windows;
    double start_unix = 0;
    FeedsStats final_stats{};  // as they stood when the feeds stopped
};

Feeds f;

double now_mono() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double now_unix() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

bool say_failure(const char* what, const std::string& error) {
    std::fprintf(stderr, "%s: %s: %s\n", f.config.program.c_str(), what, error.c_str());
    return false;
}

void say_listening(const char* what, const std::string& bound) {
    std::fprintf(stderr, "%s: %s on %s\n", f.config.program.c_str(), what, bound.c_str());
}

bool pushing(FeedFormat format) {
    return f.push_wants[static_cast<int>(format)];
}

void push_all(FeedFormat format, const void* data, size_t n) {
    double now = now_mono();
    for (FeedPush& p : f.pushes)
        if (p.target.format == format) feed_push_send(&p, data, n, now);
}

// A history snapshot: aircraft.json as of now_s on the sky's clock.
std::string history_make(double now_s) {
    std::vector<SkyAircraft> aircraft;
    uint64_t messages = 0;
    if (f.config.sky != nullptr) sky_expire(f.config.sky, now_s);
    if (f.config.snapshot != nullptr) f.config.snapshot(&aircraft, &messages);
    return aircraft_json(aircraft, now_s, now_s, messages);
}

// Seconds until the next snapshot is due (a second when the sky has no clock yet).
double move_history_clock() {
    double now = f.config.clock != nullptr ? f.config.clock() : now_unix();
    if (!(now >= 0)) return 1;
    double wait = history_clock(now) - now;
    return wait > 0 ? std::min(wait, HISTORY_PERIOD_S) : 1;
}

// Said once per run of failures, not once a second.
void say_write(bool ok, bool* failing, const std::string& error, const char* again) {
    if (ok && *failing) std::fprintf(stderr, "%s: %s\n", f.config.program.c_str(), again);
    if (!ok && !*failing) std::fprintf(stderr, "%s: %s\n", f.config.program.c_str(), error.c_str());
    *failing = !ok;
}

void save_state() {
    if (f.config.state_dir.empty()) return;
    std::string error;
    bool ok = state_save(f.config.state_dir, f.config.program, f.config.sky, &error);
    say_write(ok, &f.state_failing, error, "state written again");
}

// The history snapshots taken since the last write, and the outline when it moved.
bool write_history_files(std::string* error) {
    for (size_t slot : history_take_fresh()) {
        HistorySnapshot snap;
        std::string text;
        if (!history_get(slot, &snap) || !history_gunzip(snap.gzip, &text)) continue;
        std::string name = "history_" + std::to_string(slot) + ".json";
        if (!json_file_replace(f.config.json_dir, name.c_str(), text, error)) return false;
    }
    uint64_t g = outline_generation();
    if (outline_kept() && g != f.outline_written) {
        if (!json_file_replace(f.config.json_dir, "outline.json", outline_json(), error))
            return false;
        f.outline_written = g;
    }
    return true;
}

void serve_frame(const FeedFrame& ff) {
    const SkyFrameResult& r = ff.r;
    int len = r.fields.len == MODES_SHORT_BYTES ? MODES_SHORT_BYTES : MODES_LONG_BYTES;
    bool raw = f.raw.listen_fd >= 0, beast = f.beast.listen_fd >= 0, sbs = f.sbs.listen_fd >= 0;
    if (raw || pushing(FeedFormat::raw)) {
        char line[RAW_LINE_MAX];
        size_t n = raw_line(r.bytes, len, ff.has_clock12, ff.clock12, line);
        if (raw) {
            feed_server_broadcast(&f.raw, line, n);
            f.raw_lines.fetch_add(1, std::memory_order_relaxed);
        }
        if (pushing(FeedFormat::raw)) push_all(FeedFormat::raw, line, n);
    }
    if (beast || pushing(FeedFormat::beast)) {
        uint8_t rec[BEAST_RECORD_MAX];
        size_t n = beast_record(r.bytes, len, ff.has_clock12, ff.clock12, rec, ff.signal);
        if (n > 0 && beast) {
            feed_server_broadcast(&f.beast, rec, n);
            f.beast_frames.fetch_add(1, std::memory_order_relaxed);
        }
        if (n > 0 && pushing(FeedFormat::beast)) push_all(FeedFormat::beast, rec, n);
    }
    if (sbs || pushing(FeedFormat::sbs)) {
        char line[SBS_LINE_MAX];
        size_t n = sbs_line(r, ff.unix_time, line);
        if (n > 0 && sbs) {
            feed_server_broadcast(&f.sbs, line, n);
            f.sbs_lines.fetch_add(1, std::memory_order_relaxed);
        }
        if (n > 0 && pushing(FeedFormat::sbs)) push_all(FeedFormat::sbs, line, n);
    }
}

FeedsStats feeds_stats_now();

StatsSample sample_now() {
    StatsSample now;
    now.time = now_unix();
    if (f.config.sky_stats != nullptr) f.config.sky_stats(&now.sky, &now.modeac);
    now.feeds = feeds_stats_now();
    stats_cpu_read(&now);
    return now;
}

// The documents, each made from its own look at the counters, on whichever thread asks.
std::string stats_doc() {
    StatsSample now = sample_now();
    std::lock_guard<std::mutex> hold(f.windows_lock);
    stats_windows_add(&f.windows, now);
    return stats_json(f.windows, now, f.config.fix);
}

std::string metrics_doc() {
    return stats_metrics(sample_now(), f.start_unix, MODES_VERSION);
}

std::string aircraft_doc() {
    std::vector<SkyAircraft> aircraft;
    uint64_t messages = 0;
    if (f.config.snapshot != nullptr) f.config.snapshot(&aircraft, &messages);
    double sky_now;
    {
        std::lock_guard<std::mutex> hold(f.sky_clock_lock);
        sky_now = f.sky_time < 0 ? -1 : f.sky_time + (now_mono() - f.sky_time_mono);
    }
    // "now" on the clock of "seen" and of the history (a replayed recording's own), so a
    // page that reads both has one clock.
    return aircraft_json(aircraft, sky_now < 0 ? now_unix() : sky_now, sky_now, messages);
}

std::string receiver_doc() {
    return receiver_json(MODES_VERSION, JSON_PERIOD_MS, f.config.have_receiver,
                         f.config.receiver_lat, f.config.receiver_lon,
                         f.config.history > 0 ? static_cast<int>(history_count()) : -1);
}

// The minute's mark of the statistics' windows, when no one asked for stats.json.
double take_stats_mark() {
    StatsSample now = sample_now();
    std::lock_guard<std::mutex> hold(f.windows_lock);
    stats_windows_add(&f.windows, now);
    return stats_windows_next(f.windows);
}

void write_json_files() {
    std::string error;
    bool ok = write_history_files(&error) &&
              json_file_replace(f.config.json_dir, "aircraft.json", aircraft_doc(), &error) &&
              json_file_replace(f.config.json_dir, "receiver.json", receiver_doc(), &error) &&
              json_file_replace(f.config.json_dir, "stats.json", stats_doc(), &error);
    if (ok) {
        f.json_writes.fetch_add(1, std::memory_order_relaxed);
        if (f.json_failing)
            std::fprintf(stderr, "%s: JSON files written again\n", f.config.program.c_str());
        f.json_failing = false;
    } else {
        f.json_failures.fetch_add(1, std::memory_order_relaxed);
        // Said once per run of failures, not once a second.
        if (!f.json_failing)
            std::fprintf(stderr, "%s: %s\n", f.config.program.c_str(), error.c_str());
        f.json_failing = true;
    }
}

FeedServer* servers[] = {&f.raw, &f.sbs, &f.beast};

void update_client_counts() {
    uint64_t accepted = 0, dropped = 0, missed = 0;
    for (FeedServer* s : servers) {
        accepted += s->accepted;
        dropped += s->dropped;
        missed += s->bytes_missed;
    }
    f.clients.store(accepted, std::memory_order_relaxed);
    f.clients_dropped.store(dropped, std::memory_order_relaxed);
    f.bytes_missed.store(missed, std::memory_order_relaxed);
    uint64_t up = 0, connects = 0, reconnects = 0, failures = 0, pushes_dropped = 0, bytes = 0;
    for (const FeedPush& p : f.pushes) {
        up += p.state == PushState::connected;
        connects += p.connects;
        reconnects += p.reconnects;
        failures += p.failures;
        pushes_dropped += p.dropped;
        bytes += p.bytes_dropped;
    }
    f.push_connected.store(up, std::memory_order_relaxed);
    f.push_connects.store(connects, std::memory_order_relaxed);
    f.push_reconnects.store(reconnects, std::memory_order_relaxed);
    f.push_failures.store(failures, std::memory_order_relaxed);
    f.push_dropped.store(pushes_dropped, std::memory_order_relaxed);
    f.push_bytes_dropped.store(bytes, std::memory_order_relaxed);
}

void flush_all() {
    for (FeedServer* s : servers)
        if (s->listen_fd >= 0) feed_server_flush(s);
    if (f.pushes.empty()) return;
    double now = now_mono();
    for (FeedPush& p : f.pushes) feed_push_flush(&p, now);
}

// A batch can hold thousands of frames after a stall of this thread: the sockets are
// offered the bytes every few frames, so a client that keeps up is never judged on a
// whole batch at once.
constexpr size_t FLUSH_EVERY = 32;

void take_and_serve(std::vector<FeedFrame>* batch) {
    batch->clear();
    frame_queue_take(&f.queue, batch);
    const FeedFrame* newest = nullptr;  // the newest that moves the sky's clock
    for (size_t i = 0; i < batch->size(); ++i) {
        serve_frame((*batch)[i]);
        if ((*batch)[i].r.aircraft.last_seen >= 0) newest = &(*batch)[i];
        if (i % FLUSH_EVERY == FLUSH_EVERY - 1) flush_all();
    }
    if (newest != nullptr) {
        std::lock_guard<std::mutex> hold(f.sky_clock_lock);
        f.sky_time = newest->r.aircraft.last_seen;
        f.sky_time_mono = newest->mono_time;
    }
    batch->clear();
    flush_all();
}

// The network thread's own work, by when it is next due (steady clock; infinity: never).
// Without --json the documents are made when asked, so between frames and clients this
// thread sleeps until a history snapshot, a minute's mark of the statistics or the state
// file is due.
struct Beats {
    double json = INFINITY;     // --json's files, each second (and the history's clock)
    double history = INFINITY;  // the history's clock, when no --json moves it
    double stats = INFINITY;    // the statistics' minute marks, for stats.json served
    double state = INFINITY;    // --state, each minute
};

Beats beats_start(double now) {
    Beats b;
    if (!f.config.json_dir.empty())
        b.json = now;
    else if (f.config.history > 0)
        b.history = now;
    if (f.http && f.config.json_dir.empty()) b.stats = now;
    if (!f.config.state_dir.empty()) b.state = now + STATE_PERIOD_S;
    return b;
}

double beats_next(const Beats& b) {
    return std::min(std::min(b.json, b.history), std::min(b.stats, b.state));
}

void beats_run(Beats* b) {
    double now = now_mono();
    if (now >= b->json) {
        move_history_clock();
        write_json_files();
        b->json += JSON_PERIOD_MS / 1000.0;
        // After a long stall, start the beat afresh rather than catch up.
        if (b->json < now_mono()) b->json = now_mono() + JSON_PERIOD_MS / 1000.0;
    }
    if (now >= b->history) b->history = now + move_history_clock();
    if (now >= b->stats) b->stats = now + std::max(0.0, take_stats_mark() - now_unix());
    if (now >= b->state) {
        save_state();
        b->state = now_mono() + STATE_PERIOD_S;
    }
}

void network_thread() {
    stats_cpu_part_self(StatsCpuPart::feeds);
    std::vector<FeedFrame> batch;
    batch.reserve(f.config.queue_frames);
    std::vector<pollfd> fds;
    std::unique_lock<std::mutex> hold(f.serve_lock);
    Beats beats = beats_start(now_mono());
    for (;;) {
        const uint64_t served = f.served;
        fds.clear();
        fds.push_back({f.stop_fd, POLLIN, 0});
        fds.push_back({f.queue.wake_fd, POLLIN, 0});
        for (FeedServer* s : servers)
            if (s->listen_fd >= 0) feed_server_poll_fds(s, &fds);
        int timeout = -1;
        double next = beats_next(beats);
        if (next < INFINITY) {
            double wait_ms = (next - now_mono()) * 1000;
            timeout = wait_ms <= 0 ? 0 : static_cast<int>(wait_ms) + 1;
        }
        const size_t push_at = fds.size();
        if (!f.pushes.empty()) {
            double now = now_mono();
            for (FeedPush& p : f.pushes) {
                feed_push_timers(&p, now);
                fds.push_back(feed_push_poll_fd(&p));
                int t = feed_push_timeout_ms(&p, now);
                if (t >= 0 && (timeout < 0 || t < timeout)) timeout = t;
            }
        }
        hold.unlock();
        int n = poll(fds.data(), fds.size(), timeout);
        hold.lock();
        if (n < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) break;
        // The main flow served meanwhile: its sends may have closed sockets polled here,
        // so this round's events are left to the next poll (they are still pending).
        const bool fresh = f.served == served;
        // The pushes' events first: a connection made in this round takes this batch.
        if (fresh && !f.pushes.empty()) {
            double now = now_mono();
            for (size_t i = 0; i < f.pushes.size(); ++i)
                feed_push_events(&f.pushes[i], fds[push_at + i].revents, now);
        }
        if (fds[1].revents & POLLIN) take_and_serve(&batch);
        size_t at = 2;
        if (fresh)
            for (FeedServer* s : servers)
                if (s->listen_fd >= 0) at = feed_server_events(s, fds, at);
        update_client_counts();
        beats_run(&beats);
    }
    // What the main flow handed over before it asked us to stop is still served, as far
    // as the sockets take it without waiting.
    take_and_serve(&batch);
    // A push's backlog that its socket did not take is lost with the connection: counted.
    for (FeedPush& p : f.pushes) feed_push_close(&p);
    update_client_counts();
    if (!f.config.json_dir.empty()) {
        move_history_clock();
        write_json_files();
    }
    save_state();
    stats_cpu_end(StatsCpuPart::feeds);
}

bool open_server(FeedServer* s, const char* name, const char* what, const FeedAddress& at) {
    if (!at.enabled) return true;
    std::string error;
    s->program = f.config.program.c_str();
    if (!feed_server_open(s, name, what, at, f.config.client_backlog, &error))
        return say_failure(what, error);
    say_listening(what, s->bound);
    return true;
}

void close_all() {
    for (FeedServer* s : servers) feed_server_close(s);
    for (FeedPush& p : f.pushes) feed_push_close(&p);
    f.pushes.clear();
    if (f.http) http_page_stop();
    f.http = false;
    if (f.stop_fd >= 0) close(f.stop_fd);
    f.stop_fd = -1;
    frame_queue_destroy(&f.queue);
}

}  // namespace

bool feeds_parse_address(const char* text, FeedAddress* out) {
    HostPort at;
    char why[128];
    if (!host_port_split(text, true, true, &at, why, sizeof why)) return false;
    out->enabled = true;
    out->host = at.host[0] != '\0' ? at.host : "127.0.0.1";
    out->port = at.port;
    return true;
}

bool feeds_parse_push(const char* text, FeedFormat format, FeedPushTarget* out) {
    // Unlike a listening address, a far end has no host to take for granted.
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon == text) return false;
    FeedAddress a;
    if (!feeds_parse_address(text, &a) || a.port == 0) return false;
    out->format = format;
    out->host = a.host;
    out->port = a.port;
    return true;
}

bool feeds_start(const FeedsConfig& config) {
    f.config = config;
    f.sky_time = -1;
    f.json_failing = f.state_failing = false;
    f.outline_written = 0;
    for (FeedServer* s : servers) *s = FeedServer();
    for (auto* c : {&f.raw_lines, &f.beast_frames, &f.sbs_lines, &f.clients, &f.clients_dropped,
                    &f.bytes_missed, &f.json_writes, &f.json_failures})
        c->store(0);
    f.final_stats = FeedsStats{};
    f.windows = StatsWindows{};
    f.start_unix = now_unix();
    f.http_bound.clear();
    f.pushes.clear();
    for (bool& w : f.push_wants) w = false;
    for (auto* c : {&f.push_connected, &f.push_connects, &f.push_reconnects, &f.push_failures,
                    &f.push_dropped, &f.push_bytes_dropped})
        c->store(0);
    bool any = config.raw.enabled || config.sbs.enabled || config.beast.enabled ||
               config.http.enabled || !config.json_dir.empty() || !config.push.empty() ||
               !config.state_dir.empty();
    // Kept only where it can be seen: served, written, or saved for a later run.
    bool shows_history =
        config.http.enabled || !config.json_dir.empty() || !config.state_dir.empty();
    f.config.history = shows_history ? config.history : 0;
    history_configure(f.config.history, history_make);
    outline_configure(any && config.have_receiver, config.receiver_lat, config.receiver_lon);
    if (!any) return true;
    std::string error;
    if (!config.json_dir.empty() && !json_dir_check(config.json_dir, &error))
        return say_failure("--json", error);
    if (!config.state_dir.empty() && !json_dir_check(config.state_dir, &error))
        return say_failure("--state", error);
    if (!config.state_dir.empty()) state_load(config.state_dir, config.program, config.sky);
    if (!frame_queue_init(&f.queue, config.queue_frames))
        return say_failure("feeds", std::strerror(errno));
    f.stop_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    bool ok = f.stop_fd >= 0 && open_server(&f.raw, "raw", "raw feed", config.raw) &&
              open_server(&f.sbs, "sbs", "SBS feed", config.sbs) &&
              open_server(&f.beast, "beast", "Beast feed", config.beast);
    if (ok && config.http.enabled) {
        std::string bound;
        ok = http_page_start(config.http, config.map_tiles, &bound, &error);
        if (ok) {
            f.http = true;
            f.http_bound = bound;
            // Made when asked: no client sees a placeholder, and no one asking costs nothing.
            http_page_make_on_request("/data/aircraft.json", aircraft_doc);
            http_page_make_on_request("/data/receiver.json", receiver_doc);
            http_page_make_on_request("/data/stats.json", stats_doc);
            http_page_make_on_request("/metrics", metrics_doc);
            say_listening("map page", "http://" + bound + "/");
        } else {
            say_failure("map page", error);
        }
    }
    if (!ok) {
        close_all();
        return false;
    }
    f.pushes.resize(config.push.size());
    for (size_t i = 0; i < config.push.size(); ++i) {
        feed_push_init(&f.pushes[i], config.push[i], config.program, config.client_backlog,
                       now_mono());
        f.push_wants[static_cast<int>(config.push[i].format)] = true;
    }
    f.main_batch.reserve(config.queue_frames);
    f.thread = std::thread(network_thread);
    f.running.store(true);
    return true;
}

bool feeds_running() {
    return f.running.load(std::memory_order_relaxed);
}

void feeds_offer(const SkyFrameResult& r, bool has_clock12, uint64_t clock12) {
    feeds_offer(r, has_clock12, clock12, 0);
}

namespace {

void offer(const SkyFrameResult& r, bool has_clock12, uint64_t clock12, uint8_t signal, bool held) {
    if (!f.running.load(std::memory_order_relaxed)) return;
    outline_take(r);
    FeedFrame ff;
    ff.r = r;
    ff.has_clock12 = has_clock12;
    ff.clock12 = clock12;
    ff.signal = signal;
    ff.unix_time = now_unix();
    ff.mono_time = now_mono();
    if (held)
        frame_queue_push_held(&f.queue, ff);
    else
        frame_queue_push(&f.queue, ff);
}

}  // namespace

void feeds_offer(const SkyFrameResult& r, bool has_clock12, uint64_t clock12, uint8_t signal) {
    offer(r, has_clock12, clock12, signal, false);
}

void feeds_offer_held(const SkyFrameResult& r, bool has_clock12, uint64_t clock12) {
    offer(r, has_clock12, clock12, 0, true);
}

void feeds_hand_over() {
    if (!f.running.load(std::memory_order_relaxed)) return;
    // Served here when the network thread is not at its sockets: one thread woken a look
    // instead of two. Otherwise it is woken and serves them after its events.
    std::unique_lock<std::mutex> hold(f.serve_lock, std::try_to_lock);
    if (!hold.owns_lock()) {
        frame_queue_wake(&f.queue);
        return;
    }
    take_and_serve(&f.main_batch);
    update_client_counts();
    ++f.served;
}

namespace {

struct OfferedBlock {
    const SkyInputFrame* frames;
    const SkyFrameResult* results;
    double unix_time, mono_time;
};

bool make_offered(void* ctx, size_t i, FeedFrame* ff) {
    const OfferedBlock& b = *static_cast<const OfferedBlock*>(ctx);
    const SkyFrameResult& r = b.results[i];
    if (!r.accepted) return false;
    ff->r = r;
    ff->clock12 = b.frames[i].clock12;
    ff->has_clock12 = ff->clock12 != 0;
    ff->signal = b.frames[i].signal;
    ff->unix_time = b.unix_time;
    ff->mono_time = b.mono_time;
    return true;
}

}  // namespace

void feeds_offer_block(const SkyInputFrame* frames, const SkyFrameResult* results, size_t n) {
    if (n == 0 || !f.running.load(std::memory_order_relaxed)) return;
    for (size_t i = 0; i < n; ++i) outline_take(results[i]);
    OfferedBlock b{frames, results, now_unix(), now_mono()};
    frame_queue_push_each(&f.queue, n, make_offered, &b);
}

double feeds_clock(double now_s) {
    return history_clock(now_s);
}

void feeds_stop() {
    if (!f.running.exchange(false)) return;
    uint64_t one = 1;
    ssize_t ignored = write(f.stop_fd, &one, sizeof one);
    (void)ignored;
    f.thread.join();
    FeedsStats s = feeds_stats();
    f.final_stats = s;
    if (s.queue_dropped > 0)
        std::fprintf(stderr, "%s: feeds: %llu frames dropped with the queue full\n",
                     f.config.program.c_str(), static_cast<unsigned long long>(s.queue_dropped));
    close_all();
}

FeedsStats feeds_stats() {
    if (f.queue.wake_fd < 0) return f.final_stats;
    return feeds_stats_now();
}

namespace {

FeedsStats feeds_stats_now() {
    FeedsStats s{};
    frame_queue_counts(&f.queue, &s.frames, &s.queue_dropped);
    s.raw_lines = f.raw_lines.load();
    s.beast_frames = f.beast_frames.load();
    s.sbs_lines = f.sbs_lines.load();
    s.clients = f.clients.load();
    s.clients_dropped = f.clients_dropped.load();
    s.bytes_missed = f.bytes_missed.load();
    s.json_writes = f.json_writes.load();
    s.json_failures = f.json_failures.load();
    s.push_connected = f.push_connected.load();
    s.push_connects = f.push_connects.load();
    s.push_reconnects = f.push_reconnects.load();
    s.push_failures = f.push_failures.load();
    s.push_dropped = f.push_dropped.load();
    s.push_bytes_dropped = f.push_bytes_dropped.load();
    return s;
}

}  // namespace

std::string feeds_bound(const char* feed) {
    std::string name = feed;
    if (name == "http") return f.http ? f.http_bound : "";
    for (FeedServer* s : servers)
        if (name == s->key && s->listen_fd >= 0) return s->bound;
    return "";
}
