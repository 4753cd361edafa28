#include "feeds/feeds.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "feeds/aircraft_json.h"
#include "feeds/frame_formats.h"
#include "feeds/frame_queue.h"
#include "feeds/http_page.h"
#include "feeds/json_files.h"
#include "feeds/sbs.h"
#include "feeds/tcp_feed.h"
#include "net/host_port.h"

namespace {

constexpr int JSON_PERIOD_MS = 1000;

struct Feeds {
    FeedsConfig config;
    FrameQueue queue;
    FeedServer raw, sbs, beast;
    bool http = false;
    std::string http_bound;
    int stop_fd = -1;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<uint64_t> raw_lines{0}, beast_frames{0}, sbs_lines{0};
    std::atomic<uint64_t> clients{0}, clients_dropped{0}, bytes_missed{0};
    std::atomic<uint64_t> json_writes{0}, json_failures{0};
    // Network thread only: the sky's clock as of the newest frame, and when it came.
    double sky_time = -1;
    double sky_time_mono = 0;
    bool json_failing = false;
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
    std::fprintf(stderr, "modes-console: %s: %s\n", what, error.c_str());
    return false;
}

void say_listening(const char* what, const std::string& bound) {
    std::fprintf(stderr, "modes-console: %s on %s\n", what, bound.c_str());
}

bool wants_snapshot() {
    return f.http || !f.config.json_dir.empty();
}

void serve_frame(const FeedFrame& ff) {
    const SkyFrameResult& r = ff.r;
    int len = r.fields.len == MODES_SHORT_BYTES ? MODES_SHORT_BYTES : MODES_LONG_BYTES;
    if (r.aircraft.last_seen >= 0) {
        f.sky_time = r.aircraft.last_seen;
        f.sky_time_mono = ff.mono_time;
    }
    if (f.raw.listen_fd >= 0) {
        char line[RAW_LINE_MAX];
        size_t n = raw_line(r.bytes, len, ff.has_clock12, ff.clock12, line);
        feed_server_broadcast(&f.raw, line, n);
        f.raw_lines.fetch_add(1, std::memory_order_relaxed);
    }
    if (f.beast.listen_fd >= 0) {
        uint8_t rec[BEAST_RECORD_MAX];
        size_t n = beast_record(r.bytes, len, ff.has_clock12, ff.clock12, rec);
        if (n > 0) {
            feed_server_broadcast(&f.beast, rec, n);
            f.beast_frames.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (f.sbs.listen_fd >= 0) {
        char line[SBS_LINE_MAX];
        size_t n = sbs_line(r, ff.unix_time, line);
        if (n > 0) {
            feed_server_broadcast(&f.sbs, line, n);
            f.sbs_lines.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void publish_json() {
    std::vector<SkyAircraft> aircraft;
    uint64_t messages = 0;
    if (f.config.snapshot != nullptr) f.config.snapshot(&aircraft, &messages);
    double sky_now = f.sky_time < 0 ? -1 : f.sky_time + (now_mono() - f.sky_time_mono);
    std::string a = aircraft_json(aircraft, now_unix(), sky_now, messages);
    std::string r = receiver_json(MODES_VERSION, JSON_PERIOD_MS, f.config.have_receiver,
                                  f.config.receiver_lat, f.config.receiver_lon);
    if (!f.config.json_dir.empty()) {
        std::string error;
        bool ok = json_file_replace(f.config.json_dir, "aircraft.json", a, &error) &&
                  json_file_replace(f.config.json_dir, "receiver.json", r, &error);
        if (ok) {
            f.json_writes.fetch_add(1, std::memory_order_relaxed);
            if (f.json_failing) std::fprintf(stderr, "modes-console: JSON files written again\n");
            f.json_failing = false;
        } else {
            f.json_failures.fetch_add(1, std::memory_order_relaxed);
            // Said once per run of failures, not once a second.
            if (!f.json_failing) std::fprintf(stderr, "modes-console: %s\n", error.c_str());
            f.json_failing = true;
        }
    }
    if (f.http) http_page_publish(a, r);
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
}

void flush_all() {
    for (FeedServer* s : servers)
        if (s->listen_fd >= 0) feed_server_flush(s);
}

// A batch can hold thousands of frames after a stall of this thread: the sockets are
// offered the bytes every few frames, so a client that keeps up is never judged on a
// whole batch at once.
constexpr size_t FLUSH_EVERY = 32;

void take_and_serve(std::vector<FeedFrame>* batch) {
    batch->clear();
    frame_queue_take(&f.queue, batch);
    for (size_t i = 0; i < batch->size(); ++i) {
        serve_frame((*batch)[i]);
        if (i % FLUSH_EVERY == FLUSH_EVERY - 1) flush_all();
    }
    batch->clear();
    flush_all();
}

void network_thread() {
    std::vector<FeedFrame> batch;
    batch.reserve(f.config.queue_frames);
    std::vector<pollfd> fds;
    double next_json = now_mono();
    for (;;) {
        fds.clear();
        fds.push_back({f.stop_fd, POLLIN, 0});
        fds.push_back({f.queue.wake_fd, POLLIN, 0});
        for (FeedServer* s : servers)
            if (s->listen_fd >= 0) feed_server_poll_fds(s, &fds);
        int timeout = -1;
        if (wants_snapshot()) {
            double wait_ms = (next_json - now_mono()) * 1000;
            timeout = wait_ms <= 0 ? 0 : static_cast<int>(wait_ms) + 1;
        }
        int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) take_and_serve(&batch);
        size_t at = 2;
        for (FeedServer* s : servers)
            if (s->listen_fd >= 0) at = feed_server_events(s, fds, at);
        update_client_counts();
        if (wants_snapshot() && now_mono() >= next_json) {
            publish_json();
            next_json += JSON_PERIOD_MS / 1000.0;
            // After a long stall, start the beat afresh rather than catch up.
            if (next_json < now_mono()) next_json = now_mono() + JSON_PERIOD_MS / 1000.0;
        }
    }
    // What the main flow handed over before it asked us to stop is still served, as far
    // as the sockets take it without waiting.
    take_and_serve(&batch);
    update_client_counts();
    if (wants_snapshot()) publish_json();
}

bool open_server(FeedServer* s, const char* name, const char* what, const FeedAddress& at) {
    if (!at.enabled) return true;
    std::string error;
    if (!feed_server_open(s, name, what, at, f.config.client_backlog, &error))
        return say_failure(what, error);
    say_listening(what, s->bound);
    return true;
}

void close_all() {
    for (FeedServer* s : servers) feed_server_close(s);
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

bool feeds_start(const FeedsConfig& config) {
    f.config = config;
    f.sky_time = -1;
    f.json_failing = false;
    for (FeedServer* s : servers) *s = FeedServer();
    for (auto* c : {&f.raw_lines, &f.beast_frames, &f.sbs_lines, &f.clients, &f.clients_dropped,
                    &f.bytes_missed, &f.json_writes, &f.json_failures})
        c->store(0);
    f.final_stats = FeedsStats{};
    f.http_bound.clear();
    bool any = config.raw.enabled || config.sbs.enabled || config.beast.enabled ||
               config.http.enabled || !config.json_dir.empty();
    if (!any) return true;
    std::string error;
    if (!config.json_dir.empty() && !json_dir_check(config.json_dir, &error))
        return say_failure("--json", error);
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
            say_listening("map page", "http://" + bound + "/");
        } else {
            say_failure("map page", error);
        }
    }
    if (!ok) {
        close_all();
        return false;
    }
    f.thread = std::thread(network_thread);
    f.running.store(true);
    return true;
}

bool feeds_running() {
    return f.running.load(std::memory_order_relaxed);
}

void feeds_offer(const SkyFrameResult& r, bool has_clock12, uint64_t clock12) {
    if (!f.running.load(std::memory_order_relaxed)) return;
    FeedFrame ff;
    ff.r = r;
    ff.has_clock12 = has_clock12;
    ff.clock12 = clock12;
    ff.unix_time = now_unix();
    ff.mono_time = now_mono();
    frame_queue_push(&f.queue, ff);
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
        std::fprintf(stderr, "modes-console: feeds: %llu frames dropped with the queue full\n",
                     static_cast<unsigned long long>(s.queue_dropped));
    close_all();
}

FeedsStats feeds_stats() {
    if (f.queue.wake_fd < 0) return f.final_stats;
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
    return s;
}

std::string feeds_bound(const char* feed) {
    std::string name = feed;
    if (name == "http") return f.http ? f.http_bound : "";
    for (FeedServer* s : servers)
        if (name == s->key && s->listen_fd >= 0) return s->bound;
    return "";
}
