// The input thread: one poll(2) over every input's descriptors, a wake pipe for stop and
// SIGHUP, and the reconnect and pacing timers as its timeout.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "input/beast.h"
#include "input/input.h"
#include "input/serial_device.h"
#include "input/text_frames.h"

namespace {

// The most one read takes. The two sizes derived from it follow: a read under 16,384 bytes counts
// as small, and the frame buffer starts with 16,386 places.
constexpr size_t BLOCK_BYTES = 64 * 1024;
// A pass of the input thread that read only small blocks (a receiver at a modest rate
// sends a few frames per segment) is followed by a pause, so that the next pass takes
// what came meanwhile in one read: at 5,000 frames a second 20 wake-ups instead of one
// per segment, for 50 ms of latency (the output interval the decoders of this field
// use for their own feeds). At 3,000,000 baud 50 ms is 15 KB, well inside a tty's
// buffers. A pass that read a large block (a fast source) goes on at once, and so do the
// next GATHER_AFTER_PASSES passes of small reads: a fast source that is caught up with
// for a moment is not held back.
constexpr size_t GATHER_BELOW_BYTES = BLOCK_BYTES / 4;
constexpr useconds_t GATHER_PAUSE_US = 50000;
constexpr int GATHER_AFTER_PASSES = 20;
// A block of text frames may hold one per 4 bytes ("*AB;"): room for all of them.
constexpr size_t BLOCK_FRAMES = BLOCK_BYTES / 4 + 2;
// The waits between attempts double from the first to the cap: 1, 2, 4, 8, 16, 30, 30 seconds. A
// link that comes up starts the row again.
constexpr double BACKOFF_FIRST_S = 1;
constexpr double BACKOFF_MAX_S = 30;
constexpr size_t MAX_CLIENTS = 64;  // per listen: input
constexpr int LISTEN_BACKLOG = 16;
// A connect to a host that never answers would otherwise take the kernel's minutes.
constexpr int64_t CONNECT_TIMEOUT_NS = 10'000'000'000;
// After accept fails for want of descriptors, the listener rests this long rather than
// waking the thread in a loop.
constexpr int64_t ACCEPT_REST_NS = 1'000'000'000;
// A receiver's clock stepping ahead by more than this is another receiver or a restart.
constexpr uint64_t CLOCK12_LEAP = uint64_t{3600} * 12000000;

// Deadlines for retries, rests and pacing are kept on this clock, which does not jump when the
// system's date is set.
int64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double host_now_s() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The input thread adds to these while other threads read them through inputs_counts. The adds are
// relaxed because no other data is published by way of a counter.
struct Counters {
    std::atomic<uint64_t> bytes{0}, frames{0}, format_errors{0}, resyncs{0}, garbage_bytes{0},
        modeac_skipped{0}, other_skipped{0}, lost{0}, reconnects{0}, connections{0},
        refused_clients{0};
};

void add(std::atomic<uint64_t>& c, uint64_t n) {
    if (n) c.fetch_add(n, std::memory_order_relaxed);
}

// One stream being read: a connection, a device, a file. Its own parser and clock.
struct Stream {
    int fd = -1;
    std::string peer;  // a listen: client's address
    BeastParser beast;
    TextFramesParser text;
    // base_clock12 and base_s are one moment seen on the receiver's clock and on the host's.
    // last_clock12 is the newest reading, kept to notice a step backwards or a leap. All three
    // mean nothing until clock_based is true.
    bool clock_based = false;
    uint64_t base_clock12 = 0, last_clock12 = 0;
    double base_s = 0;
};

// Connecting occurs for tcp_client alone, and ended for a file or standard input. In waiting and
// connecting retry_ns is a live deadline. A tcp_server stays idle, as its state is in listen_fd
// and clients.
enum class Link : uint8_t { idle, connecting, up, waiting, ended };

struct Input {
    InputSource source;
    Counters counts;
    int listen_fd = -1;
    int bound_port = 0;
    int64_t listen_rest_ns = 0;  // accept failed: the listener rests until then
    sockaddr_storage addr{};     // tcp_client: the receiver's address
    socklen_t addr_len = 0;
    // tcp_client, serial, file, standard input: the one stream and its link.
    Link link = Link::idle;
    Stream stream;
    double backoff_s = BACKOFF_FIRST_S;
    int64_t retry_ns = 0;  // waiting: the next attempt; connecting: the attempt's end
    bool was_up = false;   // connected once: the next connection is a reconnect
    // Atomic because inputs_done reads it from outside the input thread, whereas link belongs to
    // that thread. It can lag behind Link::ended while paced frames are still to be sent.
    std::atomic<bool> ended{false};
    // tcp_server: its clients.
    std::vector<std::unique_ptr<Stream>> clients;
    // pace: frames parsed and not yet due, and the recorded time of the last one sent.
    std::vector<InputFrame> paced;
    // Runs parallel to paced: the same index gives a frame and its due time on mono_ns. Entries
    // before paced_next have been delivered.
    std::vector<int64_t> paced_due;
    size_t paced_next = 0;
    bool pace_started = false;
    double pace_last_t = 0;
    int64_t pace_last_ns = 0;
};

bool finite(const Input& in) {
    return in.source.transport == InputTransport::file ||
           in.source.transport == InputTransport::standard_input;
}

}  // namespace

struct Inputs {
    // Held by pointer because an Input contains atomics and cannot be moved when the vector grows.
    std::vector<std::unique_ptr<Input>> inputs;
    InputBlockFn fn = nullptr;
    void* ctx = nullptr;
    // [0] is polled by the input thread, [1] is written to wake it. The byte carries no meaning;
    // the stop and reconnect flags do.
    int wake[2] = {-1, -1};
    std::atomic<bool> stop{false};
    std::atomic<bool> reconnect{false};
    std::thread thread;
    bool started = false;
    std::vector<uint8_t> block;
    std::vector<InputFrame> frames;
    // This pass of the input thread: blocks read below and at GATHER_BELOW_BYTES.
    bool small_reads = false, large_reads = false;
    int small_passes = 0;  // passes of small reads only since the last large read
};

namespace {

// The line is built first and sent with one write, so that its parts are not separated by another
// thread's output. A failed write is ignored: reading goes on without the message.
void say(const Input& in, const std::string& what) {
    std::string line = "modes-station: input " + in.source.name + ": " + what + "\n";
    ssize_t w = write(2, line.data(), line.size());
    (void)w;
}

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

std::string address_text(const sockaddr_storage& a) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (a.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

// Takes the first address the lookup gives. It can block on DNS, so it runs in inputs_create and
// not on the input thread; a reconnect reuses the address stored then.
bool resolve(const std::string& host, int port, bool passive, sockaddr_storage* out, socklen_t* len,
             std::string* err) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (passive) hints.ai_flags = AI_PASSIVE;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0 || res == nullptr) {
        *err = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    // The result list owns this address, so it has to be copied before freeaddrinfo.
    std::memcpy(out, res->ai_addr, res->ai_addrlen);
    *len = res->ai_addrlen;
    freeaddrinfo(res);
    return true;
}

int bind_listen(const Input& in, int* bound_port, std::string* err) {
    sockaddr_storage a{};
    socklen_t len = 0;
    if (!resolve(in.source.host, in.source.port, true, &a, &len, err)) return -1;
    int fd = socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    // Lets a restarted program bind its port again while connections of the previous run are still
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, LISTEN_BACKLOG) != 0) {
        *err = "cannot listen on " + in.source.host + ":" + std::to_string(in.source.port) + ": " +
               std::strerror(errno);
        close(fd);
        return -1;
    }
    sockaddr_storage got{};
    socklen_t got_len = sizeof got;
    // Asked of the socket rather than taken from the source: with port 0 the kernel picks one, and
    // this is how inputs_port can report it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&got), &got_len);
    *bound_port = got.ss_family == AF_INET6
                      ? ntohs(reinterpret_cast<sockaddr_in6*>(&got)->sin6_port)
                      : ntohs(reinterpret_cast<sockaddr_in*>(&got)->sin_port);
    return fd;
}

// The sky's time of a frame from this stream (as the console's sky counts a clock).
double frame_time(Stream* s, const InputFrame& f, double host_s) {
    // A time the frame brings itself comes first. A clock12 of 0 stands for no clock, so such a
    // frame gets the host's time and leaves the stream's clock base alone.
    if (f.has_time) return f.time_s;
    if (f.clock12 == 0) return host_s;
    uint64_t ticks = f.clock12 & INPUT_CLOCK12_MASK;
    // The mask makes the difference right across a wrap of the counter: from the highest value to
    // 4 is a step of 5. A reading one tick behind the last gives the highest value, which the next
    // line takes as backwards.
    uint64_t step = (ticks - s->last_clock12) & INPUT_CLOCK12_MASK;
    bool back = step > (INPUT_CLOCK12_MASK >> 1);  // more than half the range: backwards
    // On the first reading, a step back or a leap of over an hour, the clock is tied anew to the
    // host's time and this frame gets host_s exactly. Otherwise host_s is not used, so delays in
    // arrival do not disturb the spacing of frames.
    if (!s->clock_based || back || step > CLOCK12_LEAP) {
        s->clock_based = true;
        s->base_clock12 = ticks;
        s->base_s = host_s;
    }
    s->last_clock12 = ticks;
    return s->base_s +
           static_cast<double>((ticks - s->base_clock12) & INPUT_CLOCK12_MASK) / INPUT_CLOCK12_HZ;
}

// Parses a block of one stream whole into ins->frames (timed); returns the frame count.
size_t parse_block(Inputs* ins, Input* in, Stream* s, const uint8_t* data, size_t n) {
    size_t count = 0;
    size_t off = 0;
    while (off < n) {
        size_t used = 0;
        // Worked out anew on each turn, because the resize below may move the buffer.
        InputFrame* out = ins->frames.data() + count;
        size_t room = ins->frames.size() - count;
        // Growing before the parser is called means it gets room for at least one frame. The
        // buffer keeps its larger size for later blocks.
        if (room == 0) {
            ins->frames.resize(ins->frames.size() * 2);
            continue;
        }
        if (in->source.format == InputFormat::beast) {
            count += beast_parse(&s->beast, data + off, n - off, out, room, &used);
        } else {
            count += text_frames_parse(&s->text, data + off, n - off, out, room, &used);
        }
        off += used;
    }
    // One reading serves the whole block, so frames without a time or clock of their own share it.
    double host = host_now_s();
    for (size_t i = 0; i < count; ++i) {
        InputFrame& f = ins->frames[i];
        // Must go in the order of arrival, since frame_time compares with the reading before.
        // has_time is left as parsed, and pace_queue still uses it to tell recorded times from
        // host times.
        f.time_s = frame_time(s, f, host);
    }
    return count;
}

// Moves what the stream's parser counted into the input's counters.
void take_counts(Input* in, Stream* s) {
    // The parser's counts are set to zero once added, so a later call adds just what is new. The
    // text parser's frame count is dropped, because frames are counted when they are handed to fn.
    BeastCounts& b = s->beast.counts;
    add(in->counts.format_errors, b.broken + s->text.rejected);
    add(in->counts.resyncs, b.resyncs);
    add(in->counts.garbage_bytes, b.garbage_bytes);
    add(in->counts.modeac_skipped, b.modeac);
    add(in->counts.other_skipped, b.other);
    b = BeastCounts{};
    s->text.frames = 0;
    s->text.rejected = 0;
}

void stream_finish(Input* in, Stream* s) {
    // The parsers are finished before their counts are taken, so that whatever they count at the
    // end is included.
    beast_finish(&s->beast);
    text_frames_finish(&s->text);
    take_counts(in, s);
}

void stream_close(Input* in, Stream* s) {
    // A stream that was not opened or is already closed passes through harmlessly with fd at -1;
    // do_reconnect and inputs_destroy depend on that.
    if (s->fd >= 0) {
        // Standard input stays open for whoever else holds it.
        if (in->source.transport != InputTransport::standard_input) close(s->fd);
        s->fd = -1;
    }
    // Has to come before the reset, which wipes the counts along with any half-read frame, the
    // clock base and the peer. The next connection thus starts with a fresh parser and clock.
    stream_finish(in, s);
    *s = Stream{};
}

// Frames of a paced input wait here for their recorded time.
void pace_queue(Input* in, const InputFrame* frames, size_t n) {
    // Recorded times 10.0, 10.2, 10.1 and 10.4 become due 0, 0.2, 0.2 and 0.5 seconds after the
    // first. Due times do not decrease along the queue, which lets pace_deliver stop at the first
    // one still ahead.
    for (size_t i = 0; i < n; ++i) {
        const InputFrame& f = frames[i];
        bool timed = f.has_time || f.clock12 != 0;
        int64_t due = in->pace_last_ns;
        // Until a frame with a time arrives, frames are due at once. The first timed one ties the
        // recording's time to the present.
        if (!in->pace_started) {
            due = mono_ns();
            in->pace_started = timed;
            in->pace_last_ns = due;
            if (timed) in->pace_last_t = f.time_s;
        } else if (timed) {
            // A step back in the recording adds no wait, but later gaps are measured from the new,
            // earlier time. A frame without a time goes out together with the one before it.
            double gap = f.time_s - in->pace_last_t;
            if (gap > 0) due = in->pace_last_ns + static_cast<int64_t>(gap * 1e9);
            in->pace_last_t = f.time_s;
            in->pace_last_ns = due;
        }
        in->paced.push_back(f);
        in->paced_due.push_back(due);
    }
}

bool pace_waiting(const Input& in) {
    return in.paced_next < in.paced.size();
}

void pace_deliver(Inputs* ins, int index, Input* in, int64_t now) {
    // Collects the run of frames due by now, so that fn gets them in one call.
    size_t end = in->paced_next;
    while (end < in->paced.size() && in->paced_due[end] <= now) ++end;
    if (end > in->paced_next) {
        add(in->counts.frames, end - in->paced_next);
        ins->fn(ins->ctx, index, in->paced.data() + in->paced_next, end - in->paced_next);
        in->paced_next = end;
    }
    // The vectors are emptied when the last frame has gone, so until then delivered frames stay in
    // front of paced_next.
    if (in->paced_next == in->paced.size()) {
        in->paced.clear();
        in->paced_due.clear();
        in->paced_next = 0;
    }
}

// Reads one block from a stream and hands its frames on. False: the stream has ended
// (end of file, connection closed, device gone), with *why.
bool stream_read(Inputs* ins, int index, Input* in, Stream* s, std::string* why) {
    ssize_t n = read(s->fd, ins->block.data(), ins->block.size());
    if (n < 0) {
        // Nothing to read yet, or a signal came in between: the stream lives on and poll will
        // report it again.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
        *why = std::strerror(errno);
        return false;
    }
    if (n == 0) {
        // An empty reason marks an orderly end, which link_lost passes over in silence for a file
        // or standard input.
        why->clear();  // the far end closed, or the file ended
        return false;
    }
    add(in->counts.bytes, static_cast<uint64_t>(n));
    (static_cast<size_t>(n) < GATHER_BELOW_BYTES ? ins->small_reads : ins->large_reads) = true;
    size_t count = parse_block(ins, in, s, ins->block.data(), static_cast<size_t>(n));
    // Comes before the return for a block without frames, since such a block may still have
    // rejected or skipped data to count.
    take_counts(in, s);
    if (count == 0) return true;
    if (in->source.pace) {
        // Queued first and delivered right after, so frames already due do not wait for another
        // pass.
        pace_queue(in, ins->frames.data(), count);
        pace_deliver(ins, index, in, mono_ns());
    } else {
        add(in->counts.frames, count);
        // The frames lie in a buffer that the next block overwrites, so fn must copy what it wants
        // to keep.
        ins->fn(ins->ctx, index, ins->frames.data(), count);
    }
    return true;
}

// The stream must be closed or not opened at this point, as link_open will put a new descriptor in
// its place. The message names the present wait; doubling comes after.
void schedule_retry(Input* in, const std::string& why) {
    say(*in, why + ", again in " + seconds_text(in->backoff_s));
    in->link = Link::waiting;
    in->retry_ns = mono_ns() + static_cast<int64_t>(in->backoff_s * 1e9);
    in->backoff_s = std::min(in->backoff_s * 2, BACKOFF_MAX_S);
}

void link_up(Input* in, const std::string& what) {
    in->link = Link::up;
    in->backoff_s = BACKOFF_FIRST_S;
    add(in->counts.connections, 1);
    if (in->was_up) add(in->counts.reconnects, 1);
    say(*in, (in->was_up ? "reconnected" : "connected") + what);
    in->was_up = true;
}

// Opens or connects the input's one stream (tcp_client, serial, file, standard input).
void link_open(Input* in) {
    std::string err;
    switch (in->source.transport) {
        case InputTransport::tcp_client: {
            // Non-blocking, so that a slow connect does not hold up the other inputs on this
            // thread.
            int fd = socket(in->addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                schedule_retry(in, std::string("socket: ") + std::strerror(errno));
                return;
            }
            int one = 1;
            // Nothing is sent on this connection, so a receiver that vanished without closing
            // would go unnoticed; keepalive probes turn that into a read error.
            setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
            in->stream.fd = fd;
            if (connect(fd, reinterpret_cast<sockaddr*>(&in->addr), in->addr_len) == 0) {
                link_up(in, "");
            } else if (errno == EINPROGRESS) {
                // The outcome comes through poll as the socket turning writable. Here retry_ns is
                // the end of the attempt, not the start of the next.
                in->link = Link::connecting;
                in->retry_ns = mono_ns() + CONNECT_TIMEOUT_NS;
            } else {
                // The text is made before stream_close, whose close may change errno.
                std::string why = std::string("cannot connect: ") + std::strerror(errno);
                stream_close(in, &in->stream);
                schedule_retry(in, why);
            }
            return;
        }
        case InputTransport::serial: {
            int fd = serial_device_open(in->source.path.c_str(), in->source.rate, &err);
            if (fd < 0) {
                schedule_retry(in, err);
                return;
            }
            in->stream.fd = fd;
            link_up(in, " at " + std::to_string(in->source.rate) + " baud");
            return;
        }
        case InputTransport::file: {
            int fd = open(in->source.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            // A file that cannot be opened is not tried again. ended is set here directly, as no
            // frames can be waiting.
            if (fd < 0) {
                say(*in, std::string("cannot open: ") + std::strerror(errno));
                in->link = Link::ended;
                in->ended.store(true);
                return;
            }
            in->stream.fd = fd;
            in->link = Link::up;
            add(in->counts.connections, 1);
            return;
        }
        case InputTransport::standard_input:
            in->stream.fd = 0;
            in->link = Link::up;
            add(in->counts.connections, 1);
            return;
        case InputTransport::tcp_server:
            return;
    }
}

// The stream of a tcp_client, serial, file or standard input has ended or failed.
void link_lost(Input* in, const std::string& why) {
    stream_close(in, &in->stream);
    // Sets the link alone and not the ended flag: paced frames may remain, and input_thread raises
    // the flag after they are gone.
    if (finite(*in)) {
        in->link = Link::ended;
        if (!why.empty()) say(*in, why);
        return;
    }
    std::string what =
        in->source.transport == InputTransport::tcp_client ? "connection lost" : "device lost";
    schedule_retry(in, why.empty() ? what : what + " (" + why + ")");
}

void accept_clients(Input* in) {
    // Takes connections until none is left, so that a burst is handled in one pass.
    for (;;) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        int fd = accept4(in->listen_fd, reinterpret_cast<sockaddr*>(&a), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // With descriptors used up, the connection stays in the queue and poll would report it
            // at once, over and over. The rest takes the listener out of the poll for a second.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                say(*in, std::string("cannot accept: ") + std::strerror(errno));
                in->listen_rest_ns = mono_ns() + ACCEPT_REST_NS;
            }
            return;
        }
        // Accepted and then closed, which clears it from the listen queue; left there it would
        // keep waking the thread.
        if (in->clients.size() >= MAX_CLIENTS) {
            close(fd);
            add(in->counts.refused_clients, 1);
            say(*in, "client " + address_text(a) + " refused: " + std::to_string(MAX_CLIENTS) +
                         " already");
            continue;
        }
        auto s = std::make_unique<Stream>();
        s->fd = fd;
        s->peer = address_text(a);
        add(in->counts.connections, 1);
        say(*in, "client " + s->peer + " connected");
        // Added at the end, so the client indices in this pass's watch list still hold. The new
        // client is polled from the next pass on.
        in->clients.push_back(std::move(s));
    }
}

void do_reconnect(Input* in) {
    switch (in->source.transport) {
        case InputTransport::tcp_client:
        case InputTransport::serial:
            say(*in, "reconnecting");
            stream_close(in, &in->stream);
            // A request to reconnect cuts short a long wait: the attempt is made now, and if it
            // fails the waits begin again at one second.
            in->backoff_s = BACKOFF_FIRST_S;
            // Set even if the input was not up before, so the next connection counts and reads as
            // a reconnect.
            in->was_up = true;
            link_open(in);
            return;
        case InputTransport::tcp_server:
            if (!in->clients.empty()) say(*in, "dropping its clients");
            for (auto& c : in->clients) stream_close(in, c.get());
            in->clients.clear();
            return;
        case InputTransport::file:
        case InputTransport::standard_input:
            return;
    }
}

// Says whom the descriptor at the same index of fds belongs to. Index 0 is the wake pipe, with
// input -1, which is why the loop over results starts at 1.
struct Watch {
    int input;
    int client;  // -1: the input's listen fd or stream
    bool listen;
};

void input_thread(Inputs* ins) {
    for (auto& in : ins->inputs) {
        if (in->source.transport != InputTransport::tcp_server) link_open(in.get());
    }
    std::vector<pollfd> fds;
    std::vector<Watch> watch;
    while (!ins->stop.load()) {
        // Built anew on each pass, because links change state, clients come and go, and a listener
        // may be resting.
        fds.clear();
        watch.clear();
        fds.push_back({ins->wake[0], POLLIN, 0});
        watch.push_back({-1, -1, false});
        int64_t now = mono_ns();
        // The earliest deadline of the inputs; -1 means none, and poll then waits without limit.
        int64_t next = -1;
        auto due = [&](int64_t t) {
            if (next < 0 || t < next) next = t;
        };
        for (int i = 0; i < static_cast<int>(ins->inputs.size()); ++i) {
            Input* in = ins->inputs[i].get();
            if (in->source.transport == InputTransport::tcp_server) {
                if (now >= in->listen_rest_ns) {
                    fds.push_back({in->listen_fd, POLLIN, 0});
                    watch.push_back({i, -1, true});
                } else {
                    due(in->listen_rest_ns);
                }
                for (int c = 0; c < static_cast<int>(in->clients.size()); ++c) {
                    fds.push_back({in->clients[c]->fd, POLLIN, 0});
                    watch.push_back({i, c, false});
                }
                continue;
            }
            if (pace_waiting(*in)) {
                due(in->paced_due[in->paced_next]);
                continue;  // read on once the frames read are due
            }
            // Reached only when no paced frame is waiting, so inputs_done cannot turn true before
            // the last frame was delivered.
            if (in->link == Link::ended && !in->ended.load()) in->ended.store(true);
            if (in->link == Link::waiting || in->link == Link::connecting) due(in->retry_ns);
            if (in->link == Link::up || in->link == Link::connecting) {
                fds.push_back({in->stream.fd,
                               static_cast<short>(in->link == Link::up ? POLLIN : POLLOUT), 0});
                watch.push_back({i, -1, false});
            }
        }
        int timeout = -1;
        // Rounded up to the next millisecond: 1.5 ms left gives 2. Rounded down, the last fraction
        // would give 0 and the loop would spin until the deadline.
        if (next >= 0) timeout = next <= now ? 0 : static_cast<int>((next - now) / 1000000 + 1);
        int rc = poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            uint8_t drain[64];
            // Empties the pipe, so several wake-ups count as one. The flags are read after this: a
            // request that comes later leaves its byte in the pipe and ends the next poll.
            while (read(ins->wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (ins->stop.load()) break;
        if (ins->reconnect.exchange(false)) {
            for (auto& in : ins->inputs) do_reconnect(in.get());
            continue;  // the descriptors polled may be gone
        }
        ins->small_reads = ins->large_reads = false;
        // Clients that end are removed after the pass, so indices hold during it.
        for (size_t k = 1; k < fds.size(); ++k) {
            // poll also reports errors and hang-ups that were not asked for. They go the same way
            // as data, and the read finds out the reason.
            if (!fds[k].revents) continue;
            Watch w = watch[k];
            Input* in = ins->inputs[w.input].get();
            std::string why;
            if (w.listen) {
                accept_clients(in);
            } else if (w.client >= 0) {
                Stream* s = in->clients[w.client].get();
                if (!stream_read(ins, w.input, in, s, &why)) {
                    say(*in, "client " + s->peer + " gone" + (why.empty() ? "" : " (" + why + ")"));
                    // Leaves fd at -1, the mark by which the client is removed below.
                    stream_close(in, s);
                }
            } else if (in->link == Link::connecting) {
                int error = 0;
                socklen_t len = sizeof error;
                // Writable means the attempt is over, not that it worked; SO_ERROR holds the
                // result.
                getsockopt(in->stream.fd, SOL_SOCKET, SO_ERROR, &error, &len);
                if (error == 0) {
                    link_up(in, "");
                } else {
                    stream_close(in, &in->stream);
                    schedule_retry(in, std::string("cannot connect: ") + std::strerror(error));
                }
            } else if (!stream_read(ins, w.input, in, &in->stream, &why)) {
                link_lost(in, why);
            }
        }
        for (auto& in : ins->inputs) {
            auto& cl = in->clients;
            cl.erase(std::remove_if(cl.begin(), cl.end(), [](const auto& c) { return c->fd < 0; }),
                     cl.end());
        }
        // Read again, since handling the blocks took time and more frames or retries may be due.
        now = mono_ns();
        for (int i = 0; i < static_cast<int>(ins->inputs.size()); ++i) {
            Input* in = ins->inputs[i].get();
            if (pace_waiting(*in)) pace_deliver(ins, i, in, now);
            // If this starts a new connect, its retry_ns lies 10 s ahead, so the timeout test
            // below does not hit it.
            if (in->link == Link::waiting && in->retry_ns <= now) link_open(in);
            if (in->link == Link::connecting && in->retry_ns <= now) {
                stream_close(in, &in->stream);
                schedule_retry(in, "cannot connect: timed out");
            }
        }
        // The pause begins with the 21st pass of small reads in a row. A pass that read nothing
        // neither counts nor resets. The wake pipe does not cut the pause short, so a stop may
        // take up to 50 ms longer.
        if (ins->large_reads) {
            ins->small_passes = 0;
        } else if (ins->small_reads && ++ins->small_passes > GATHER_AFTER_PASSES &&
                   !ins->stop.load()) {
            usleep(GATHER_PAUSE_US);
        }
    }
}

}  // namespace

// Listening, name lookup and the file check happen here, so that a bad setting is reported to the
// caller before anything runs. A serial device is not checked, because the thread keeps trying to
// open it.
Inputs* inputs_create(const std::vector<InputSource>& sources, std::string* err) {
    auto ins = std::make_unique<Inputs>();
    for (const InputSource& source : sources) {
        auto in = std::make_unique<Input>();
        in->source = source;
        std::string why;
        switch (source.transport) {
            case InputTransport::tcp_server:
                in->listen_fd = bind_listen(*in, &in->bound_port, &why);
                if (in->listen_fd < 0) {
                    *err = "input " + source.name + ": " + why;
                    return nullptr;
                }
                break;
            case InputTransport::tcp_client:
                if (!resolve(source.host, source.port, false, &in->addr, &in->addr_len, &why)) {
                    *err = "input " + source.name + ": " + why;
                    return nullptr;
                }
                break;
            case InputTransport::file:
                if (access(source.path.c_str(), R_OK) != 0) {
                    *err =
                        "input " + source.name + ": " + source.path + ": " + std::strerror(errno);
                    return nullptr;
                }
                break;
            case InputTransport::serial:
            case InputTransport::standard_input:
                break;
        }
        ins->inputs.push_back(std::move(in));
    }
    // Non-blocking at both ends: the thread's drain loop ends when the pipe is empty, and a writer
    // does not hang when it is full.
    if (pipe2(ins->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        *err = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    return ins.release();
}

// Works once per Inputs: started stays true after inputs_stop, so a second start is refused.
bool inputs_start(Inputs* ins, InputBlockFn fn, void* ctx, std::string* err) {
    if (ins->started) {
        *err = "inputs already started";
        return false;
    }
    // Everything the thread uses is set before it is created, as it reads these without a lock.
    ins->fn = fn;
    ins->ctx = ctx;
    ins->block.resize(BLOCK_BYTES);
    ins->frames.resize(BLOCK_FRAMES);
    ins->started = true;
    ins->thread = std::thread(input_thread, ins);
    return true;
}

void inputs_reconnect(Inputs* ins) {
    // The flag goes before the byte, or the thread could wake, find nothing asked and sleep again.
    ins->reconnect.store(true);
    uint8_t b = 1;
    ssize_t w = write(ins->wake[1], &b, 1);
    (void)w;
}

// One input that is neither a file nor standard input keeps this false for good. With no inputs it
// is true.
bool inputs_done(Inputs* ins) {
    for (auto& in : ins->inputs) {
        if (!finite(*in) || !in->ended.load()) return false;
    }
    return true;
}

void inputs_stop(Inputs* ins) {
    // Not started or already stopped: nothing to do, so inputs_destroy may call this again.
    if (!ins->thread.joinable()) return;
    ins->stop.store(true);
    uint8_t b = 1;
    ssize_t w = write(ins->wake[1], &b, 1);
    (void)w;
    // After the join fn is not called any more. Calling this from fn would make the thread wait
    // for itself.
    ins->thread.join();
}

// Gives the clock of the CPU time the input thread has used; false before the start and after the
// stop, when there is no thread to ask.
bool inputs_thread_clock(Inputs* ins, clockid_t* out) {
    return ins->thread.joinable() && pthread_getcpuclockid(ins->thread.native_handle(), out) == 0;
}

void inputs_destroy(Inputs* ins) {
    if (ins == nullptr) return;
    // The thread must be gone before its descriptors are closed and its inputs deleted.
    inputs_stop(ins);
    for (auto& in : ins->inputs) {
        if (in->listen_fd >= 0) close(in->listen_fd);
        for (auto& c : in->clients) stream_close(in.get(), c.get());
        stream_close(in.get(), &in->stream);
    }
    close(ins->wake[0]);
    close(ins->wake[1]);
    delete ins;
}

int inputs_count(const Inputs* ins) {
    return static_cast<int>(ins->inputs.size());
}

// The index is not checked, here or in the functions below: it must be from 0 to inputs_count - 1.
std::string inputs_name(const Inputs* ins, int input) {
    return ins->inputs[input]->source.name;
}

InputCounts inputs_counts(const Inputs* ins, int input) {
    // The counters are loaded one after another while the thread may be adding, so the numbers
    // need not belong to the same instant.
    const Counters& c = ins->inputs[input]->counts;
    InputCounts r;
    r.bytes = c.bytes.load();
    r.frames = c.frames.load();
    r.format_errors = c.format_errors.load();
    r.resyncs = c.resyncs.load();
    r.garbage_bytes = c.garbage_bytes.load();
    r.modeac_skipped = c.modeac_skipped.load();
    r.other_skipped = c.other_skipped.load();
    r.lost = c.lost.load();
    r.reconnects = c.reconnects.load();
    r.connections = c.connections.load();
    r.refused_clients = c.refused_clients.load();
    return r;
}

// 0 for an input that does not listen.
int inputs_port(const Inputs* ins, int input) {
    return ins->inputs[input]->bound_port;
}

void inputs_add_lost(Inputs* ins, int input, uint64_t n) {
    add(ins->inputs[input]->counts.lost, n);
}
