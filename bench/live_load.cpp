// Live mode under load: runs modes-console with COM1 and COM2 on pseudo-terminals,
// chooses 4, feeds COM1 at the full line rate (the emulated UART takes 115200 baud; the
// pty buffer holds us back) with frames of the built-in receiver's sky, reads COM2,
// then presses a key and 200, and tells what went through and what the program used.
//
//   live_load [--seconds N] [--hold] [--idle] [--busy N] [--uart1 TYPE] [--binary PATH]
//             [--raw-feed PORT] [--dump1090] [--pin CPU,CPU]
//     --seconds N  length of the feed (default 60; --idle: of the quiet spell, default 10)
//     --hold       XOFF on COM2 before the feed, never an XON
//     --idle       nothing fed: processor use of live mode waiting for frames
//     --busy N     N processes spinning at the program's nice level for the whole run
//                  (N = the number of cores: a busy host)
//     --uart1 TYPE COM1's chip, passed on (8250: an interrupt for every byte)
//     --binary P   the program to run (relative to the current folder), default the build's
//     --raw-feed P a client on the program's raw feed at 127.0.0.1:P (bench/feeds_wrap.sh
//                  opens it on 39400): each frame's delay from the moment its last byte
//                  is written into COM1 to its line's arrival on the feed socket
//     --dump1090   Debian's dump1090-mutability --net-only --write-json beside the program
//                  in the same run, fed the same bytes at the same moments on its raw
//                  input, bench's feeds_load reading its raw, SBS and Beast outputs, and a
//                  client timing its raw output as --raw-feed does
//     --pin A,B    the program's threads on processor A, dump1090 on processor B
// With --raw-feed or --dump1090 the frames are written at the line's own pace (11520
// bytes a second from the start of the feed), not as fast as the pty buffer takes them,
// so that a byte written is a byte on the line.
// Besides what went through it prints, for the measured spell, the processor use and the
// wake-ups (voluntary context switches) of each of the program's threads, read from
// /proc/PID/task/*/status and stat, and the program's peak RSS (VmHWM).
// Exit status 0 when no byte was lost and every frame was decoded, 1 otherwise.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "receiver/traffic_sim.h"
#include "support/live_session.h"
#include "support/loopback.h"
#include "support/spawn.h"

#ifndef MODES_BINARY
#define MODES_BINARY "build/modes-console"
#endif

namespace {

constexpr double BOUND_S = 20;
const char* const PROBE = "live-load probe\n";

struct Options {
    double seconds = -1;
    bool hold = false;
    bool idle = false;
    int busy = 0;
    std::string binary = MODES_BINARY;
    std::string uart1 = "16550a";
    uint16_t raw_feed = 0;
    bool dump1090 = false;
    int pin_program = -1, pin_dump1090 = -1;
};

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--hold") {
            o->hold = true;
        } else if (a == "--idle") {
            o->idle = true;
        } else if (a == "--seconds" && i + 1 < argc) {
            o->seconds = std::atof(argv[++i]);
            if (o->seconds <= 0) return false;
        } else if (a == "--busy" && i + 1 < argc) {
            o->busy = std::atoi(argv[++i]);
            if (o->busy < 0) return false;
        } else if (a == "--uart1" && i + 1 < argc) {
            o->uart1 = argv[++i];
        } else if (a == "--binary" && i + 1 < argc) {
            o->binary = argv[++i];
        } else if (a == "--raw-feed" && i + 1 < argc) {
            o->raw_feed = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (a == "--dump1090") {
            o->dump1090 = true;
        } else if (a == "--pin" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d,%d", &o->pin_program, &o->pin_dump1090) != 2)
                return false;
        } else {
            return false;
        }
    }
    if (o->seconds < 0) o->seconds = o->idle ? 10 : 60;
    // The program starts in a folder of its own: a relative path is taken from here.
    std::error_code ec;
    std::filesystem::path bin = std::filesystem::absolute(o->binary, ec);
    if (!ec) o->binary = bin.lexically_normal().string();
    return true;
}

// Frames as the receiver would send them: the simulation's lines, a second at a time.
struct FrameSource {
    uint64_t sim_us = 0;
    std::string pending;
    size_t pos = 0;

    FrameSource() { traffic_sim_start(TrafficSimConfig{48.60, 2.35, 1}, 0); }
    // Refills pending when what is left is short.
    void top_up() {
        if (pending.size() - pos > 8192) return;
        pending.erase(0, pos);
        pos = 0;
        uint8_t buf[65536];
        sim_us += 1000000;
        size_t n = traffic_sim_read(sim_us, buf, sizeof buf);
        pending.append(reinterpret_cast<const char*>(buf), n);
    }
};

uint64_t count_of(const std::string& s, const std::string& what) {
    uint64_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

uint64_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string read_whole(const std::string& path) {
    std::string d;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return d;
    char b[65536];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) d.append(b, n);
    std::fclose(f);
    return d;
}

// The number after the last occurrence of prefix in s, or -1.
long last_number_after(const std::string& s, const std::string& prefix) {
    size_t at = s.rfind(prefix);
    if (at == std::string::npos) return -1;
    return std::strtol(s.c_str() + at + prefix.size(), nullptr, 10);
}

void drain(int fd, uint64_t* bytes, uint64_t* sentences, char* last) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        *bytes += static_cast<uint64_t>(n);
        // A sentence ends ";\r\n"; its last two characters may come in the next read.
        for (ssize_t i = 0; i < n; ++i) {
            if (last[0] == ';' && last[1] == '\r' && buf[i] == '\n') ++*sentences;
            last[0] = last[1];
            last[1] = buf[i];
        }
    }
}

int fail(const char* what) {
    std::fprintf(stderr, "live_load: %s\n", what);
    return 2;
}

// The working folder, removed however the run ends.
struct WorkDir {
    std::string path;
    ~WorkDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// Spinning processes for a busy host; they inherit our nice level, which the program
// shares. Stopped when the run ends.
struct Spinners {
    std::vector<pid_t> pids;
    void start(int n) {
        for (int i = 0; i < n; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                for (;;) __asm__ volatile("");
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~Spinners() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
};

// One thread of the program: its name, processor time and context switches so far.
struct ThreadSample {
    std::string name;
    double cpu_s = 0;
    uint64_t voluntary = 0;
    uint64_t involuntary = 0;
};

// The number after "key:" on its line of a /proc status file, or 0.
uint64_t status_field(const std::string& status, const std::string& key) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == ':') {
            return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// utime + stime of a stat line (fields 14 and 15, counted after the name's parenthesis).
double stat_cpu_seconds(const std::string& stat) {
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close_paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::map<long, ThreadSample> sample_threads(pid_t pid) {
    std::map<long, ThreadSample> out;
    std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(task.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string dir = task + "/" + e->d_name;
        std::string status = slurp(dir + "/status");
        ThreadSample t;
        t.name = slurp(dir + "/comm");
        while (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
        t.voluntary = status_field(status, "voluntary_ctxt_switches");
        t.involuntary = status_field(status, "nonvoluntary_ctxt_switches");
        t.cpu_s = stat_cpu_seconds(slurp(dir + "/stat"));
        out[std::atol(e->d_name)] = t;
    }
    closedir(d);
    return out;
}

// VmHWM of the process, in KiB.
uint64_t peak_rss_kib(pid_t pid) {
    return status_field(slurp("/proc/" + std::to_string(pid) + "/status"), "VmHWM");
}

// The hex of each line a raw feed client reads ("*HEX;" or "@CLOCKHEX;"), with the
// moment it was read, until the far end closes.
struct FeedTimes {
    int fd = -1;
    std::thread thread;
    std::vector<std::pair<std::string, double>> lines;
};

void read_feed_times(FeedTimes* t) {
    std::string partial;
    char buf[65536];
    for (;;) {
        ssize_t n = read(t->fd, buf, sizeof buf);
        if (n <= 0) return;
        double now = monotonic_seconds();
        partial.append(buf, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t nl = partial.find('\n'); nl != std::string::npos;
             nl = partial.find('\n', start)) {
            std::string line = partial.substr(start, nl - start);
            start = nl + 1;
            size_t semi = line.find(';');
            if (line.empty() || semi == std::string::npos) continue;
            size_t from = line[0] == '@' ? 13 : 1;
            if (semi <= from) continue;
            std::string hex = line.substr(from, semi - from);
            for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            t->lines.push_back({hex, now});
        }
        partial.erase(0, start);
    }
}

// The program may still be opening its feeds: tried for BOUND_S.
int connect_within(uint16_t port) {
    for (double end = monotonic_seconds() + BOUND_S; monotonic_seconds() < end;) {
        int fd = connect_to(port);
        if (fd >= 0) return fd;
        poll(nullptr, 0, 50);
    }
    return -1;
}

bool start_feed_times(FeedTimes* t, uint16_t port) {
    t->fd = connect_within(port);
    if (t->fd < 0) return false;
    t->thread = std::thread(read_feed_times, t);
    return true;
}

void end_feed_times(FeedTimes* t) {
    if (t->thread.joinable()) t->thread.join();
    if (t->fd >= 0) close(t->fd);
    t->fd = -1;
}

// Each frame written: its hex (between '*' and ';') and when its ';' was written.
struct SentFrame {
    std::string hex;
    double at;
};

// Frames ending in piece, written at time at.
void note_frames(const std::string& piece, double at, std::string* line,
                 std::vector<SentFrame>* out) {
    for (char c : piece) {
        if (c == '*' || c == '@') {
            line->clear();
        } else if (c == ';') {
            if (!line->empty()) out->push_back({*line, at});
            line->clear();
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            line->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        } else {
            line->clear();
        }
    }
}

// Delays of the feed's lines behind the frames written, matched in order (a frame the
// feed leaves out, a damaged one, is skipped), sorted; and how many were matched.
std::vector<double> feed_delays(const std::vector<SentFrame>& sent, const FeedTimes& got) {
    std::vector<double> d;
    size_t i = 0;
    for (const auto& [hex, at] : got.lines) {
        size_t j = i;
        // Only among frames written before the line came: the same frame sent again
        // later is not this one.
        while (j < sent.size() && sent[j].at <= at && sent[j].hex != hex) ++j;
        if (j >= sent.size() || sent[j].at > at || sent[j].hex != hex) continue;
        d.push_back(at - sent[j].at);
        i = j + 1;
    }
    std::sort(d.begin(), d.end());
    return d;
}

void print_delays(const char* who, const std::vector<double>& d, size_t sent) {
    if (d.empty()) {
        std::printf("feed delay %-9s no line matched (of %zu frames)\n", who, sent);
        return;
    }
    auto at = [&](double q) { return 1000 * d[std::min(d.size() - 1, size_t(q * d.size()))]; };
    std::printf(
        "feed delay %-9s %zu of %zu frames: median %.1f ms, 99th percentile %.1f ms, max %.1f "
        "ms\n",
        who, d.size(), sent, at(0.5), at(0.99), 1000 * d.back());
}

// Every thread of pid onto processor cpu.
void pin_threads(pid_t pid, int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(task.c_str());
    if (!d) return;
    while (dirent* e = readdir(d))
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
            sched_setaffinity(std::atoi(e->d_name), sizeof set, &set);
    closedir(d);
}

uint16_t unused_port() {
    int fd = loopback_listener(0);
    uint16_t port = port_of(fd);
    close(fd);
    return port;
}

// dump1090-mutability beside the program: its raw input, a raw client timing its
// output, and bench's feeds_load on its raw, SBS and Beast outputs.
struct Peer {
    pid_t pid = -1;
    pid_t clients = -1;
    int in = -1;
    FeedTimes raw;
    std::string report;  // feeds_load's account of what its clients got
    ~Peer();
};

bool start_peer(Peer* p, const std::string& dir) {
    uint16_t ri = unused_port(), ro = unused_port(), sbs = unused_port(), bo = unused_port();
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::string json = dir + "/dump1090";
    mkdir(json.c_str(), 0755);
    SpawnFds fds;
    fds.in = fds.out = fds.err = null;
    p->pid = spawn_with_fds(
        "/usr/bin/dump1090-mutability",
        {"--net-only", "--net-bind-address", "127.0.0.1", "--net-ri-port", std::to_string(ri),
         "--net-ro-port", std::to_string(ro), "--net-sbs-port", std::to_string(sbs),
         "--net-bi-port", "0", "--net-bo-port", std::to_string(bo), "--net-heartbeat", "0",
         "--write-json", json, "--quiet"},
        dir, fds);
    if (p->pid < 0) return false;
    p->in = connect_within(ri);
    if (p->in < 0 || !start_feed_times(&p->raw, ro)) return false;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    std::string clients = std::filesystem::path(self).parent_path() / "feeds_load";
    p->report = dir + "/dump1090-clients.txt";
    int out = open(p->report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    fds.out = fds.err = out;
    p->clients = spawn_with_fds(clients,
                                {"--raw", std::to_string(ro), "--sbs", std::to_string(sbs),
                                 "--beast", std::to_string(bo), "--http", "0"},
                                dir, fds);
    close(out);
    close(null);
    return p->clients > 0;
}

// Ends the peer and its clients; what they got is in p->report.
void stop_peer(Peer* p) {
    if (p->in >= 0) close(p->in);
    p->in = -1;
    if (p->pid > 0) {
        kill(p->pid, SIGTERM);
        if (wait_child(p->pid, BOUND_S) < 0) kill_child(p->pid);
    }
    p->pid = -1;
    end_feed_times(&p->raw);
    if (p->clients > 0 && wait_child(p->clients, BOUND_S) < 0) kill_child(p->clients);
    p->clients = -1;
}

Peer::~Peer() {
    stop_peer(this);
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: live_load [--seconds N] [--hold] [--idle] [--busy N] [--uart1 TYPE] "
                     "[--binary PATH] [--raw-feed PORT] [--dump1090] [--pin CPU,CPU]\n");
        return 2;
    }
    char dir_template[] = "/tmp/live-load-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return fail("cannot make a working folder");
    WorkDir work{dir};
    std::string log_path = std::string(dir) + "/File.log";
    Spinners spinners;

    LiveSession s;
    // Counted over the whole output, which is not kept: a minute is tens of megabytes.
    s.count_in_stdout({"Taille bits", " trame rejetee\n", "\n\r+"});
    s.keep_stdout_tail(1 << 16);
    if (!s.start(opt.binary, {"--com1", "pty", "--com2", "pty", "--uart1", opt.uart1}, dir))
        return fail("cannot start the program");
    std::string com1 = s.wait_for_stderr_line("COM1 pty (/dev/pts/[0-9]+)", BOUND_S);
    std::string com2 = s.wait_for_stderr_line("COM2 pty (/dev/pts/[0-9]+)", BOUND_S);
    if (com1.empty() || com2.empty()) return fail("no pseudo-terminals announced");
    int c1 = open_pty_peer(com1);
    int c2 = open_pty_peer(com2);
    if (c1 < 0 || c2 < 0) return fail("cannot open the pseudo-terminals");

    // COM1 is open once a byte written into it comes back as echo, and COM2 opens with
    // it: both are opened before the first frame is read.
    s.send_stdin("4\n");
    size_t probe_at = std::string::npos;
    for (double end = monotonic_seconds() + BOUND_S;
         probe_at == std::string::npos && monotonic_seconds() < end;) {
        write_all(c1, PROBE, 1);
        probe_at = s.wait_for_stdout(PROBE, 1);
    }
    if (probe_at == std::string::npos) return fail("live mode did not start");
    // Probes written before the port opened were dropped by the closed line; File.log
    // holds what the port took, up to the probe that came back.
    uint64_t log_before = 0;
    for (double end = monotonic_seconds() + BOUND_S; monotonic_seconds() < end;) {
        std::string log = read_whole(log_path);
        log_before = log.size();
        if (log.size() >= std::strlen(PROBE) &&
            log.compare(log.size() - std::strlen(PROBE), std::string::npos, PROBE) == 0)
            break;
        poll(nullptr, 0, 20);
    }
    if (opt.hold) {
        // The XOFF crosses COM2 at 9600 baud and a 16550A reports a lone byte after four
        // character times: a long line echoed on COM1 shows it has been taken.
        write_all(c2, "\x13", 1);
        std::string line = "live-load hold" + std::string(500, '-') + "\n";
        write_all(c1, line, BOUND_S);
        if (s.wait_for_stdout(line, BOUND_S, probe_at) == std::string::npos)
            return fail("no echo after the XOFF");
        log_before += line.size();
    }

    FeedTimes ours;
    if (opt.raw_feed != 0 && !start_feed_times(&ours, opt.raw_feed))
        return fail("cannot connect to the raw feed");
    Peer peer;
    if (opt.dump1090 && !start_peer(&peer, dir)) {
        return fail("cannot start dump1090-mutability and its clients");
    }
    pin_threads(s.pid(), opt.pin_program);
    if (opt.dump1090) pin_threads(peer.pid, opt.pin_dump1090);
    const bool paced = opt.raw_feed != 0 || opt.dump1090;
    constexpr double LINE_BYTES_PER_S = 11520;

    uint64_t sent = 0, frames = 0, com2_bytes = 0, com2_sentences = 0;
    char last[2] = {0, 0};
    std::string sent_bytes;  // kept for the comparison with File.log
    std::vector<SentFrame> sent_frames;
    std::string frame_hex;
    FrameSource src;
    spinners.start(opt.busy);
    std::map<long, ThreadSample> threads0 = sample_threads(s.pid());
    double cpu0 = process_cpu_seconds(s.pid());
    double peer_cpu0 = opt.dump1090 ? process_cpu_seconds(peer.pid) : 0;
    double t0 = monotonic_seconds();
    double t_end = t0 + opt.seconds;
    // A piece written into COM1 (and into the peer's raw input) at time at.
    auto note = [&](const std::string& piece, double at) {
        frames += count_of(piece, ";");
        sent += piece.size();
        sent_bytes += piece;
        if (paced) note_frames(piece, at, &frame_hex, &sent_frames);
        if (opt.dump1090) write_all(peer.in, piece, BOUND_S);
    };
    while (monotonic_seconds() < t_end) {
        if (!opt.idle) src.top_up();
        size_t left = src.pending.size() - src.pos;
        size_t allowed = left > 4096 ? 4096 : left;
        if (paced) {
            // The line's pace: what it has carried since the start, and a few bytes ahead.
            double due = (monotonic_seconds() - t0) * LINE_BYTES_PER_S + 16;
            allowed = due > static_cast<double>(sent)
                          ? std::min(allowed, static_cast<size_t>(due - static_cast<double>(sent)))
                          : 0;
        }
        bool want_out = !opt.idle && allowed > 0;
        pollfd fds[2] = {{c1, static_cast<short>(want_out ? POLLOUT : 0), 0}, {c2, POLLIN, 0}};
        poll(fds, 2, paced ? 1 : 100);
        if (fds[1].revents & POLLIN) drain(c2, &com2_bytes, &com2_sentences, last);
        if (!want_out || !(fds[0].revents & POLLOUT)) continue;
        ssize_t n = write(c1, src.pending.data() + src.pos, allowed);
        if (n <= 0) continue;
        note(src.pending.substr(src.pos, static_cast<size_t>(n)), monotonic_seconds());
        src.pos += static_cast<size_t>(n);
    }
    // The feed ends at a frame's end, so every frame sent can be decoded.
    if (!opt.idle) {
        size_t line_end = src.pending.find('\n', src.pos);
        if (line_end != std::string::npos && src.pos > 0 && src.pending[src.pos - 1] != '\n') {
            std::string rest = src.pending.substr(src.pos, line_end + 1 - src.pos);
            if (write_all(c1, rest, BOUND_S)) note(rest, monotonic_seconds());
        }
    }
    double t1 = monotonic_seconds();
    double cpu1 = process_cpu_seconds(s.pid());
    double peer_cpu1 = opt.dump1090 ? process_cpu_seconds(peer.pid) : 0;
    std::map<long, ThreadSample> threads1 = sample_threads(s.pid());

    // What is in the pty and the rings still arrives: wait for File.log to catch up.
    uint64_t expect_log = log_before + sent;
    double t_caught = -1;
    for (double end = monotonic_seconds() + BOUND_S; monotonic_seconds() < end;) {
        drain(c2, &com2_bytes, &com2_sentences, last);
        if (file_size(log_path) >= expect_log && s.count(0) >= frames) {
            t_caught = monotonic_seconds();
            break;
        }
        pollfd p = {c2, POLLIN, 0};
        poll(&p, 1, 50);
    }
    uint64_t rss_kib = peak_rss_kib(s.pid());
    s.send_stdin("\n");
    size_t menu_at = s.wait_for_stdout(" choix (tout en decimal) ", BOUND_S, probe_at);
    // The sentences still in COM2's ring go out as the port closes.
    for (double end = monotonic_seconds() + 3; monotonic_seconds() < end;) {
        pollfd p = {c2, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) drain(c2, &com2_bytes, &com2_sentences, last);
    }
    s.send_stdin("200\n");
    int status = s.wait_exit(BOUND_S);
    if (status < 0) s.kill_now();
    end_feed_times(&ours);
    if (opt.dump1090) stop_peer(&peer);

    std::string out = s.stdout_text();
    std::string log = read_whole(log_path);
    bool log_equal = log.size() == log_before + sent &&
                     log.compare(log_before, std::string::npos, sent_bytes) == 0;
    long overflow = last_number_after(out, " COM1 debordement: ");
    long dropped = last_number_after(out, " phrase COM2 perdue (");
    uint64_t decoded = s.count(0);
    uint64_t rejected = s.count(1);
    uint64_t built = s.count(2);
    uint64_t lost = log.size() >= log_before + sent ? 0 : log_before + sent - log.size();
    double wall = t1 - t0;
    double cpu = cpu1 - cpu0;

    const char* kind = opt.idle ? "idle (no frames)" : opt.hold ? "COM2 held by XOFF" : "full rate";
    std::printf("run                 %s, %.1f s, COM1 UART %s, %s\n", kind, wall, opt.uart1.c_str(),
                opt.busy > 0 ? ("busy host: " + std::to_string(opt.busy) + " spinning").c_str()
                             : "quiet host");
    // The rate counts from the first byte to the last one logged: the pty buffer takes
    // bytes ahead of the line.
    double span = t_caught > t0 ? t_caught - t0 : wall;
    std::printf("bytes sent          %llu (%.0f bytes/s; the line carries 11520)\n",
                static_cast<unsigned long long>(sent), span > 0 ? sent / span : 0.0);
    std::printf("frames sent         %llu\n", static_cast<unsigned long long>(frames));
    std::printf("frames decoded      %llu (rejected %llu)\n",
                static_cast<unsigned long long>(decoded),
                static_cast<unsigned long long>(rejected));
    std::printf("bytes lost          %llu (File.log %s what was sent; COM1 overflow line: %s)\n",
                static_cast<unsigned long long>(lost), log_equal ? "equals" : "DIFFERS FROM",
                overflow < 0 ? "none" : std::to_string(overflow).c_str());
    std::printf("sentences           %llu built, %ld dropped, %llu received on COM2 (%llu bytes)\n",
                static_cast<unsigned long long>(built), dropped < 0 ? 0 : dropped,
                static_cast<unsigned long long>(com2_sentences),
                static_cast<unsigned long long>(com2_bytes));
    std::printf("processor use       %.1f%% of one core (%.2f s over %.1f s)\n",
                wall > 0 ? 100 * cpu / wall : 0.0, cpu, wall);
    for (const auto& [tid, t1s] : threads1) {
        auto before = threads0.find(tid);
        ThreadSample t0s = before != threads0.end() ? before->second : ThreadSample{};
        std::printf("thread %-12s %.1f%% of one core, %.1f wake-ups/s (%.1f preempted/s)\n",
                    t1s.name.c_str(), wall > 0 ? 100 * (t1s.cpu_s - t0s.cpu_s) / wall : 0.0,
                    wall > 0 ? (t1s.voluntary - t0s.voluntary) / wall : 0.0,
                    wall > 0 ? (t1s.involuntary - t0s.involuntary) / wall : 0.0);
    }
    std::printf("peak RSS            %llu KiB (%.2f MiB, VmHWM)\n",
                static_cast<unsigned long long>(rss_kib), rss_kib / 1024.0);
    if (opt.raw_feed != 0) print_delays("program", feed_delays(sent_frames, ours), frames);
    if (opt.dump1090) {
        double peer_cpu = peer_cpu1 - peer_cpu0;
        std::printf("dump1090 processor %.1f%% of one core (%.2f s over %.1f s)\n",
                    wall > 0 ? 100 * peer_cpu / wall : 0.0, peer_cpu, wall);
        print_delays("dump1090", feed_delays(sent_frames, peer.raw), frames);
        std::string clients = read_whole(peer.report);
        std::istringstream lines(clients);
        for (std::string line; std::getline(lines, line);)
            if (line.find("client") != std::string::npos)
                std::printf("dump1090 %s\n", line.c_str());
    }
    std::printf("program ended       %s\n", status == 0  ? "status 0"
                                            : status < 0 ? "no: killed"
                                                         : "with an error");
    std::printf("back at the menu    %s\n", menu_at != std::string::npos ? "yes" : "no");
    std::string err = s.stderr_text();
    if (!err.empty()) std::printf("standard error:\n%s", err.c_str());

    close(c1);
    close(c2);
    bool ok = status == 0 && menu_at != std::string::npos && log_equal && overflow < 0 &&
              (opt.idle || decoded == frames);
    return ok ? 0 : 1;
}
