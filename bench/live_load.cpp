// Live mode under load: runs modes-console with COM1 and COM2 on pseudo-terminals,
// chooses 4, feeds COM1 at the full line rate (the emulated UART takes 115200 baud; the
// pty buffer holds us back) with frames of the built-in receiver's sky, reads COM2,
// then presses a key and 200, and tells what went through and what the program used.
//
//   live_load [--seconds N] [--hold] [--idle] [--busy N] [--uart1 TYPE] [--binary PATH]
//     --seconds N  length of the feed (default 60; --idle: of the quiet spell, default 10)
//     --hold       XOFF on COM2 before the feed, never an XON
//     --idle       nothing fed: processor use of live mode waiting for frames
//     --busy N     N processes spinning at the program's nice level for the whole run
//                  (N = the number of cores: a busy host)
//     --uart1 TYPE COM1's chip, passed on (8250: an interrupt for every byte)
//     --binary P   the program to run (relative to the current folder), default the build's
// Besides what went through it prints, for the measured spell, the processor use and the
// wake-ups (voluntary context switches) of each of the program's threads, read from
// /proc/PID/task/*/status and stat, and the program's peak RSS (VmHWM).
// Exit status 0 when no byte was lost and every frame was decoded, 1 otherwise.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "receiver/traffic_sim.h"
#include "support/live_session.h"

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

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, &opt)) {
        std::fprintf(
            stderr,
            "usage: live_load [--seconds N] [--hold] [--idle] [--uart1 TYPE] [--binary PATH]\n");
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

    uint64_t sent = 0, frames = 0, com2_bytes = 0, com2_sentences = 0;
    char last[2] = {0, 0};
    std::string sent_bytes;  // kept for the comparison with File.log
    FrameSource src;
    spinners.start(opt.busy);
    std::map<long, ThreadSample> threads0 = sample_threads(s.pid());
    double cpu0 = process_cpu_seconds(s.pid());
    double t0 = monotonic_seconds();
    double t_end = t0 + opt.seconds;
    while (monotonic_seconds() < t_end) {
        if (!opt.idle) src.top_up();
        pollfd fds[2] = {{c1, static_cast<short>(opt.idle ? 0 : POLLOUT), 0}, {c2, POLLIN, 0}};
        poll(fds, 2, 100);
        if (fds[1].revents & POLLIN) drain(c2, &com2_bytes, &com2_sentences, last);
        if (opt.idle || !(fds[0].revents & POLLOUT)) continue;
        size_t left = src.pending.size() - src.pos;
        ssize_t n = write(c1, src.pending.data() + src.pos, left > 4096 ? 4096 : left);
        if (n <= 0) continue;
        std::string piece = src.pending.substr(src.pos, static_cast<size_t>(n));
        frames += count_of(piece, ";");
        sent += static_cast<uint64_t>(n);
        sent_bytes += piece;
        src.pos += static_cast<size_t>(n);
    }
    // The feed ends at a frame's end, so every frame sent can be decoded.
    if (!opt.idle) {
        size_t line_end = src.pending.find('\n', src.pos);
        if (line_end != std::string::npos && src.pos > 0 && src.pending[src.pos - 1] != '\n') {
            std::string rest = src.pending.substr(src.pos, line_end + 1 - src.pos);
            if (write_all(c1, rest, BOUND_S)) {
                sent += rest.size();
                sent_bytes += rest;
                frames += count_of(rest, ";");
            }
        }
    }
    double t1 = monotonic_seconds();
    double cpu1 = process_cpu_seconds(s.pid());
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
