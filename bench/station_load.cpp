// modes-station under load: a Beast source on loopback (the station connects to it as to
// a receiver's port 30005) serving the real frames of a corpus folder, re-timed to a
// given rate (or as fast as the station takes them), with every feed open and one reading
// client on each, the page's /data/aircraft.json polled each second and --json written.
// With --dump1090, Debian's dump1090-mutability --net-only --write-json is fed the same
// records on its Beast input in the same run, with reading clients on its raw, SBS and
// Beast outputs, and measured beside it.
//
//   station_load --corpus DIR [--rate FPS] [--seconds N] [--aircraft N] [--dump1090]
//                [--binary PATH]
//     --corpus DIR  frame files (*HEX; lines; names ending -ts.txt are left out, they
//                   hold the same frames)
//     --rate FPS    frames a second (default 5000; 0: as fast as the station reads)
//     --seconds N   length of the feed (default 30)
//     --aircraft N  the corpus copied under new addresses until it holds about N
//                   aircraft (parity made again for each copy; default: as it is)
//     --dump1090    dump1090-mutability fed the same beside it
//     --tick MS     a paced source writes what is due every MS milliseconds (default 2)
// Prints frames sent, frames/s, what the end line counted, the processor use of each
// program over the feed (utime + stime from /proc/PID/stat) and its peak RSS (VmHWM),
// with its RSS every 10 s. Exit status 0 when the station's end line counts every frame
// sent and none lost, 1 otherwise.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modes/fields.h"
#include "support/loopback.h"
#include "support/spawn.h"
#include "support/station_run.h"

#ifndef MODES_STATION_BINARY
#define MODES_STATION_BINARY "build/modes-station"
#endif

namespace {

struct Options {
    std::string corpus;
    double rate = 5000;
    double seconds = 30;
    size_t aircraft = 0;
    bool dump1090 = false;
    double tick_ms = 2;  // a paced source writes what is due this often
    std::string binary = MODES_STATION_BINARY;
};

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

uint64_t status_field(const std::string& status, const std::string& key) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
    return 0;
}

// utime + stime of /proc/PID/stat (fields 14 and 15, counted after the name).
double cpu_seconds(pid_t pid) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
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

// utime + stime of each thread of pid, by name (threads of one name added).
std::vector<std::pair<std::string, double>> thread_cpu(pid_t pid) {
    std::vector<std::pair<std::string, double>> out;
    std::string task = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(task, ec)) {
        std::string name = slurp(e.path().string() + "/comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        std::string stat = slurp(e.path().string() + "/stat");
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::istringstream fields(stat.substr(close_paren + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        out.push_back(
            {e.path().filename().string() + ":" + name,
             static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK))});
    }
    return out;
}

uint64_t rss_kib(pid_t pid, const char* key) {
    return status_field(slurp("/proc/" + std::to_string(pid) + "/status"), key);
}

// The frames of every *.txt of the folder but the -ts twins.
std::vector<std::vector<uint8_t>> corpus_frames(const std::string& dir) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().string();
        if (n.ends_with(".txt") && !n.ends_with("-ts.txt")) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::istringstream lines(slurp(n));
        for (std::string line; std::getline(lines, line);) {
            size_t star = line.find('*'), semi = line.find(';');
            if (star == std::string::npos || semi == std::string::npos || semi < star) continue;
            std::string hex = line.substr(star + 1, semi - star - 1);
            if (hex.size() != 14 && hex.size() != 28) continue;
            std::vector<uint8_t> f;
            for (size_t i = 0; i < hex.size(); i += 2)
                f.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            out.push_back(f);
        }
    }
    return out;
}

// The frame as heard from another aircraft: its address XOR key, the parity made again
// with the same syndrome (so a clean frame stays clean, a reply names the new address).
std::vector<uint8_t> readdressed(const std::vector<uint8_t>& f, uint32_t key) {
    std::vector<uint8_t> g = f;
    int len = static_cast<int>(g.size());
    int df = g[0] >> 3;
    uint32_t syndrome = modes_syndrome(g.data(), len);
    bool in_aa = df == 11 || df == 17 || df == 18;
    if (in_aa) {
        g[1] ^= static_cast<uint8_t>(key >> 16);
        g[2] ^= static_cast<uint8_t>(key >> 8);
        g[3] ^= static_cast<uint8_t>(key);
    } else {
        syndrome ^= key;  // address/parity: the syndrome is the address
    }
    uint32_t p = modes_parity(g.data(), len * 8 - 24) ^ syndrome;
    g[len - 3] = static_cast<uint8_t>(p >> 16);
    g[len - 2] = static_cast<uint8_t>(p >> 8);
    g[len - 1] = static_cast<uint8_t>(p);
    return g;
}

void put_escaped(std::string* out, uint8_t b) {
    out->push_back(static_cast<char>(b));
    if (b == 0x1A) out->push_back(static_cast<char>(b));
}

void beast_record(std::string* out, const std::vector<uint8_t>& f, uint64_t clock12) {
    out->push_back('\x1A');
    out->push_back(f.size() == 7 ? '2' : '3');
    for (int k = 5; k >= 0; --k) put_escaped(out, static_cast<uint8_t>(clock12 >> (8 * k)));
    put_escaped(out, 0x60);
    for (uint8_t b : f) put_escaped(out, b);
}

// A program started with its standard error kept (the ports it names) and its standard
// output drained.
struct Program {
    Spawned p;
    std::thread out_thread, err_thread;
    std::mutex lock;
    std::string err;
};

void drain(int fd, Program* prog, bool keep) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (keep) {
            std::lock_guard<std::mutex> g(prog->lock);
            prog->err.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
}

bool start(Program* prog, const std::string& binary, const std::vector<std::string>& args) {
    prog->p = spawn_program(binary, args, "");
    if (prog->p.pid <= 0) return false;
    close(prog->p.in_fd);
    prog->out_thread = std::thread(drain, prog->p.out_fd, prog, false);
    prog->err_thread = std::thread(drain, prog->p.err_fd, prog, true);
    return true;
}

std::string err_of(Program* prog) {
    std::lock_guard<std::mutex> g(prog->lock);
    return prog->err;
}

int stop(Program* prog) {
    kill(prog->p.pid, SIGTERM);
    int st = 0;
    waitpid(prog->p.pid, &st, 0);
    prog->out_thread.join();
    prog->err_thread.join();
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// The port of "modes-station: <what> on HOST:PORT", waited for.
uint16_t said_port(Program* prog, const std::string& what) {
    for (double end = now_s() + 30; now_s() < end;) {
        std::string err = err_of(prog);
        size_t at = err.find(": " + what + " on ");
        if (at != std::string::npos) {
            size_t eol = err.find('\n', at);
            if (eol != std::string::npos) {
                size_t colon = err.rfind(':', eol);
                return static_cast<uint16_t>(std::atoi(err.c_str() + colon + 1));
            }
        }
        usleep(20000);
    }
    return 0;
}

int connect_retrying(uint16_t port) {
    for (double end = now_s() + 30; now_s() < end;) {
        int fd = connect_to(port);
        if (fd >= 0) return fd;
        usleep(50000);
    }
    return -1;
}

// One client on a feed, reading and counting until the feed closes or stop is set.
struct Reader {
    int fd = -1;
    std::atomic<uint64_t> bytes{0};
    std::thread thread;
};

void read_feed(Reader* r, const std::atomic<bool>* stop) {
    char buf[65536];
    while (!stop->load()) {
        pollfd p = {r->fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(r->fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        r->bytes += static_cast<uint64_t>(n);
    }
}

void start_reader(Reader* r, uint16_t port, const std::atomic<bool>* stop) {
    r->fd = connect_retrying(port);
    if (r->fd >= 0) r->thread = std::thread(read_feed, r, stop);
}

void end_reader(Reader* r) {
    if (r->thread.joinable()) r->thread.join();
    if (r->fd >= 0) close(r->fd);
}

// Sends records to fd: each tick the frames due by then (rate > 0), or as fast as the
// socket takes them (rate 0). Returns the frames sent.
uint64_t send_load(const std::vector<int>& fds, const std::vector<std::string>& records,
                   double rate, double seconds, double tick_ms, const std::string& blob) {
    uint64_t sent = 0;
    double start = now_s();
    if (rate <= 0) {
        // Whole copies of the records, one write each.
        while (now_s() - start < seconds) {
            for (int fd : fds) {
                size_t done = 0;
                while (done < blob.size()) {
                    ssize_t n = send(fd, blob.data() + done, blob.size() - done, MSG_NOSIGNAL);
                    if (n <= 0) return sent;
                    done += static_cast<size_t>(n);
                }
            }
            sent += records.size();
        }
        return sent;
    }
    std::string chunk;
    size_t next = 0;
    for (;;) {
        double t = now_s() - start;
        if (t >= seconds) break;
        uint64_t due = static_cast<uint64_t>(t * rate);
        chunk.clear();
        for (; sent < due; ++sent) {
            chunk += records[next];
            next = (next + 1) % records.size();
        }
        for (int fd : fds) {
            size_t done = 0;
            while (done < chunk.size()) {
                ssize_t n = send(fd, chunk.data() + done, chunk.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return sent;
                done += static_cast<size_t>(n);
            }
        }
        usleep(static_cast<useconds_t>(tick_ms * 1000));
    }
    return sent;
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--dump1090") {
            o->dump1090 = true;
        } else if (a == "--corpus" && (v = next())) {
            o->corpus = v;
        } else if (a == "--rate" && (v = next())) {
            o->rate = std::atof(v);
        } else if (a == "--seconds" && (v = next())) {
            o->seconds = std::atof(v);
        } else if (a == "--aircraft" && (v = next())) {
            o->aircraft = static_cast<size_t>(std::atol(v));
        } else if (a == "--tick" && (v = next())) {
            o->tick_ms = std::atof(v);
        } else if (a == "--binary" && (v = next())) {
            o->binary = v;
        } else {
            return false;
        }
    }
    return !o->corpus.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: station_load --corpus DIR [--rate FPS] [--seconds N] [--aircraft N] "
                     "[--dump1090] [--tick MS] [--binary PATH]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::vector<uint8_t>> frames = corpus_frames(opt.corpus);
    if (frames.empty()) {
        std::fprintf(stderr, "station_load: no frames in %s\n", opt.corpus.c_str());
        return 2;
    }
    // Copies under new addresses: the corpus's own aircraft (DF 11/17/18 addresses) times
    // the copies is about --aircraft.
    std::set<uint32_t> own;
    for (const auto& f : frames) {
        int df = f[0] >> 3;
        if (df == 11 || df == 17 || df == 18)
            own.insert((uint32_t{f[1]} << 16) | (uint32_t{f[2]} << 8) | f[3]);
    }
    size_t copies = opt.aircraft > 0 ? (opt.aircraft + own.size() - 1) / own.size() : 1;
    std::vector<std::vector<uint8_t>> mix;
    for (size_t k = 0; k < copies; ++k)
        for (const auto& f : frames)
            mix.push_back(k == 0 ? f : readdressed(f, static_cast<uint32_t>(k) << 12));
    // Re-timed: the 12 MHz clock steps by the rate's interval (flat out: as at 5 MHz).
    double tick = 12e6 / (opt.rate > 0 ? opt.rate : 5e6);
    std::vector<std::string> records;
    std::string blob;
    for (size_t i = 0; i < mix.size(); ++i) {
        std::string r;
        beast_record(&r, mix[i], 0x1000000 + static_cast<uint64_t>(static_cast<double>(i) * tick));
        records.push_back(r);
        blob += r;
    }
    std::printf("corpus              %zu frames, %zu aircraft addresses x %zu copies\n",
                frames.size(), own.size(), copies);

    int source = loopback_listener();
    std::string json_dir = std::filesystem::temp_directory_path() / "station-load-XXXXXX";
    std::vector<char> tmpl(json_dir.begin(), json_dir.end());
    tmpl.push_back('\0');
    json_dir = mkdtemp(tmpl.data());
    Program station;
    if (!start(&station, opt.binary,
               {"beast,tcp:127.0.0.1:" + std::to_string(port_of(source)), "--raw-out", "0",
                "--sbs-out", "0", "--beast-out", "0", "--http", "0", "--json", json_dir})) {
        std::fprintf(stderr, "station_load: cannot start %s\n", opt.binary.c_str());
        return 2;
    }
    std::atomic<bool> stop_readers{false};
    Reader ours[3];
    const char* feeds[] = {"raw feed", "SBS feed", "Beast feed"};
    for (int i = 0; i < 3; ++i)
        start_reader(&ours[i], said_port(&station, feeds[i]), &stop_readers);
    uint16_t http = said_port(&station, "map page");
    int feed = accept_within(source, 30);
    if (feed >= 0) fcntl(feed, F_SETFL, fcntl(feed, F_GETFL) & ~O_NONBLOCK);  // writes wait
    if (feed < 0) {
        std::fprintf(stderr, "station_load: the station did not connect\n%s",
                     err_of(&station).c_str());
        return 1;
    }
    std::atomic<uint64_t> polls{0};
    std::thread poller([&] {
        httplib::Client client("127.0.0.1", http);
        while (!stop_readers.load()) {
            if (auto r = client.Get("/data/aircraft.json"); r && r->status == 200) ++polls;
            for (int i = 0; i < 10 && !stop_readers.load(); ++i) usleep(100000);
        }
    });

    Program dump;
    Reader theirs[3];
    int dump_in = -1;
    std::string dump_dir;
    if (opt.dump1090) {
        dump_dir = json_dir + "/dump1090";
        std::filesystem::create_directory(dump_dir);
        uint16_t bi = free_port(), ro = free_port(), sbs = free_port(), bo = free_port();
        start(&dump, "/usr/bin/dump1090-mutability",
              {"--net-only", "--net-bind-address", "127.0.0.1", "--net-ri-port", "0",
               "--net-ro-port", std::to_string(ro), "--net-sbs-port", std::to_string(sbs),
               "--net-bi-port", std::to_string(bi), "--net-bo-port", std::to_string(bo),
               "--net-heartbeat", "0", "--write-json", dump_dir, "--quiet"});
        dump_in = connect_retrying(bi);
        uint16_t ports[] = {ro, sbs, bo};
        for (int i = 0; i < 3; ++i) start_reader(&theirs[i], ports[i], &stop_readers);
    }

    std::vector<int> targets = {feed};
    if (dump_in >= 0) targets.push_back(dump_in);
    // RSS every 10 s beside the feed, in its own thread.
    std::atomic<bool> sending{true};
    std::vector<std::pair<double, uint64_t>> rss_samples;
    std::thread sampler([&] {
        double begin = now_s();
        while (sending.load()) {
            rss_samples.push_back({now_s() - begin, rss_kib(station.p.pid, "VmRSS")});
            for (int i = 0; i < 100 && sending.load(); ++i) usleep(100000);
        }
    });
    double cpu0 = cpu_seconds(station.p.pid);
    double dump_cpu0 = opt.dump1090 ? cpu_seconds(dump.p.pid) : 0;
    double t0 = now_s();
    uint64_t sent = send_load(targets, records, opt.rate, opt.seconds, opt.tick_ms, blob);
    // Until the station has read what was sent: its socket's queue empty (flat out).
    for (double end = now_s() + 30; now_s() < end;) {
        int queued = 0;
        if (ioctl(feed, TIOCOUTQ, &queued) != 0 || queued == 0) break;
        usleep(1000);
    }
    double t1 = now_s();
    double cpu1 = cpu_seconds(station.p.pid);
    std::vector<std::pair<std::string, double>> threads = thread_cpu(station.p.pid);
    double dump_cpu1 = opt.dump1090 ? cpu_seconds(dump.p.pid) : 0;
    sending = false;
    sampler.join();
    uint64_t peak = rss_kib(station.p.pid, "VmHWM");
    uint64_t dump_peak = opt.dump1090 ? rss_kib(dump.p.pid, "VmHWM") : 0;
    sleep(2);  // the last second's JSON written and polled

    close(feed);
    int status = stop(&station);
    stop_readers = true;
    poller.join();
    for (Reader& r : ours) end_reader(&r);
    if (opt.dump1090) {
        close(dump_in);
        stop(&dump);
        for (Reader& r : theirs) end_reader(&r);
    }
    close(source);

    std::string err = err_of(&station);
    size_t at = err.find("modes-station: ended: ");
    std::string line = at == std::string::npos ? "" : err.substr(at, err.find('\n', at) - at);
    unsigned long long in = 0, decoded = 0, refused = 0, lost = 0, dropped = 0;
    std::sscanf(line.c_str(), "modes-station: ended: %llu frames in = %llu decoded + %llu refused",
                &in, &decoded, &refused);
    if (size_t l = line.find(" lost; "); l != std::string::npos)
        lost = std::stoull(line.substr(line.rfind(' ', l - 1) + 1));
    unsigned long long aircraft = 0;
    if (size_t l = line.find(" aircraft;"); l != std::string::npos)
        aircraft = std::stoull(line.substr(line.rfind(' ', l - 1) + 1));
    if (size_t d = line.find("feeds dropped "); d != std::string::npos)
        dropped = std::stoull(line.substr(d + 14));
    double wall = t1 - t0;
    std::printf("rate asked          %s\n",
                opt.rate > 0 ? (std::to_string(static_cast<long>(opt.rate)) + " frames/s").c_str()
                             : "as fast as the station reads");
    std::printf("frames sent         %llu in %.2f s: %.0f frames/s\n",
                static_cast<unsigned long long>(sent), wall, static_cast<double>(sent) / wall);
    std::printf(
        "station counted     %llu in = %llu decoded + %llu refused, %llu lost, feeds "
        "dropped %llu, %llu aircraft shown (status %d)\n",
        in, decoded, refused, lost, dropped, aircraft, status);
    std::printf("feed clients got    raw %llu, SBS %llu, Beast %llu bytes; %llu page polls\n",
                static_cast<unsigned long long>(ours[0].bytes.load()),
                static_cast<unsigned long long>(ours[1].bytes.load()),
                static_cast<unsigned long long>(ours[2].bytes.load()),
                static_cast<unsigned long long>(polls.load()));
    std::printf("station processor   %.1f%% of one core (%.2f s over %.1f s)\n",
                100 * (cpu1 - cpu0) / wall, cpu1 - cpu0, wall);
    std::printf("station threads    ");
    for (const auto& t : threads) std::printf(" %s %.2f s", t.first.c_str(), t.second);
    std::printf(" (whole run)\n");
    std::printf("station peak RSS    %llu KiB (%.1f MiB); RSS every 10 s:",
                static_cast<unsigned long long>(peak), static_cast<double>(peak) / 1024);
    for (const auto& s : rss_samples)
        std::printf(" %.0fs:%llu", s.first, static_cast<unsigned long long>(s.second));
    std::printf(" KiB\n");
    if (opt.dump1090) {
        std::printf("dump1090 clients    raw %llu, SBS %llu, Beast %llu bytes\n",
                    static_cast<unsigned long long>(theirs[0].bytes.load()),
                    static_cast<unsigned long long>(theirs[1].bytes.load()),
                    static_cast<unsigned long long>(theirs[2].bytes.load()));
        std::printf(
            "dump1090 processor  %.1f%% of one core (%.2f s over %.1f s); peak RSS %llu "
            "KiB\n",
            100 * (dump_cpu1 - dump_cpu0) / wall, dump_cpu1 - dump_cpu0, wall,
            static_cast<unsigned long long>(dump_peak));
        if (dump_cpu1 > dump_cpu0)
            std::printf("ours / theirs       %.2f\n", (cpu1 - cpu0) / (dump_cpu1 - dump_cpu0));
    }
    std::printf("end line            %s\n", line.c_str());
    std::filesystem::remove_all(json_dir);
    return in == sent && lost == 0 && decoded + refused == in ? 0 : 1;
}
