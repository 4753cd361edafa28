/*
 * Answers HTTP/1.0 and 1.1 GET and HEAD requests from one thread that polls every socket, its
 * state held in the single `page` object. receive puts bytes in a connection's `in`;
 * answer_requests cuts whole requests off it, route finds or makes the body, queue_answer appends
 * headers and content to `out`, and send_out drains that, then turns to requests still waiting in
 * `in`. serve drives this and closes connections past their deadline. The tables are filled before
 * the thread starts; while it runs, other threads touch only a document's maker, under the lock,
 * the stop flag and the wake pipe.
 */
#include "feeds/http_page.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "feeds/history.h"
#include "feeds/listener.h"
#include "feeds/outline.h"
#include "feeds/page_assets.h"
#include "feeds/stats.h"

namespace {

constexpr int LISTEN_BACKLOG = 512;
// At this many connections serve stops polling the listener, so further clients wait in the
// kernel's backlog until one closes.
constexpr size_t MAX_CONNECTIONS = 1000;
constexpr size_t HEAD_LIMIT = 8192;    // request line and headers
constexpr size_t BODY_LIMIT = 4096;    // the page takes no uploads
constexpr int64_t REQUEST_MS = 10000;  // a whole request, from its first byte
constexpr int64_t IDLE_MS = 5000;      // a kept-alive connection between requests
constexpr int64_t SEND_MS = 30000;     // an answer, from when it is queued
constexpr int64_t LINGER_MS = 1000;    // reading what a refused client still sends
// How long accepting pauses after a failure that would otherwise repeat at once.
constexpr int64_t ACCEPT_REST_MS = 200;
constexpr size_t OUT_PAUSE = 1 << 20;  // answers queued before reading stops
constexpr int64_t MADE_FOR_MS = 1000;  // a document made on request serves this long

// The steady clock, so setting the host's time moves no deadline.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Connection {
    int fd = -1;
    std::string in;
    std::string out;
    // Bytes of out already sent: out.size() - out_head still wait, and nothing does when the two
    // are equal.
    size_t out_head = 0;
    // In now_ms() time. What it limits changes with the state: a request arriving, an answer being
    // taken, the idle wait or the linger.
    int64_t deadline = 0;
    bool idle = true;        // between requests: the next byte starts one
    bool closing = false;    // answered for the last time
    bool lingering = false;  // shut for writing, reading until end of file or deadline
};

// A document as sent: plain, and compressed for clients that take gzip, each with its
// entity tag (a hash of the content), so a client that holds it is answered 304.
struct Body {
    // An empty gzip means there is no compressed form (not wanted, or compression failed); plain
    // then goes to every client.
    std::string plain, gzip;
    // Only the pointer is kept, so the text must outlive the body, as a literal does.
    const char* type = "";
    bool no_cache = false;
    std::string etag, etag_gzip;
};

// A document made by the program, by its path: made on request, at most once a second;
// its first text until the program gives the maker.
struct Published {
    std::string path;
    const char* type = "";
    std::string text;             // under Page::lock
    // Set to 1 when the document is added, against served_version's 0, so the first request builds
    // the body from the text.
    uint64_t version = 0;         // under Page::lock
    HttpPageMake make = nullptr;  // under Page::lock
    // The server's thread only.
    uint64_t served_version = 0;
    int64_t made_ms = -1;  // when make last ran
    Body body;
};

struct Page {
    int listen_fd = -1;
    // http_page_stop writes a byte to wake[1]. It is never read, so poll keeps returning at once
    // until the loop sees stop.
    int wake[2] = {-1, -1};
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;                   // guards the published documents' text and makers
    std::vector<Published> published;  // its entries are made before the thread starts
    // The server's thread only.
    std::vector<std::pair<std::string, Body>> files;
    // Kept here rather than in route, which returns a pointer to them; each is overwritten by the
    // next request of its kind.
    Body history_body, outline_body;  // made for each request
    std::vector<Connection> connections;
    int64_t accept_rest_until = 0;
    bool accept_failure_said = false;
};

Page page;

std::string js_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\' || c == '<') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
            out += buf;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out + "\"";
}

std::string gzip_of(const std::string& s) {
    z_stream z{};
    // 15 is the largest window and the added 16 asks zlib for a gzip wrapper instead of its own.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    // deflateBound covers the worst case, so one deflate call with Z_FINISH can finish the stream;
    // any other result is returned as "".
    std::string out(deflateBound(&z, s.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = static_cast<uInt>(s.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : "";
}

// FNV-1a over the content, as a quoted entity tag.
std::string etag_of(const std::string& s, const char* suffix) {
    uint64_t h = 14695981039346656037ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char buf[40];
    // The suffix keeps the tags of the plain and gzip forms apart, though both hash the plain
    // text: a cached copy of one form never validates the other.
    std::snprintf(buf, sizeof buf, "\"%016llx%s\"", static_cast<unsigned long long>(h), suffix);
    return buf;
}

Body body_of(std::string text, const char* type, bool no_cache, bool compress = true) {
    Body b;
    // Must come before the move below, which empties text.
    if (compress) b.gzip = gzip_of(text);
    b.plain = std::move(text);
    b.type = type;
    b.no_cache = no_cache;
    b.etag = etag_of(b.plain, "");
    if (!b.gzip.empty()) b.etag_gzip = etag_of(b.plain, "-gzip");
    return b;
}

// The pointer stays good because the table does not grow once the thread runs.
Published* published_at(const std::string& path) {
    for (Published& d : page.published)
        if (d.path == path) return &d;
    return nullptr;
}

// /data/history_K.json: the history's slot K, while it holds one.
const Body* history_route(const std::string& path) {
    const char* at = path.c_str() + std::strlen("/data/history_");
    char* end = nullptr;
    unsigned long slot = std::strtoul(at, &end, 10);
    HistorySnapshot snapshot;
    // strtoul would also take leading spaces or a sign, hence the digit check.
    // "/data/history_12.json" gives slot 12 with end at ".json"; anything else after the number is
    // no match.
    if (end == at || !std::isdigit(static_cast<unsigned char>(*at)) ||
        std::strcmp(end, ".json") != 0 || !history_get(slot, &snapshot))
        return nullptr;
    Body& b = page.history_body;
    // The history holds only compressed text, so the plain form is unpacked for each request, both
    // for clients without gzip and for the tags.
    if (!history_gunzip(snapshot.gzip, &b.plain)) return nullptr;
    b.gzip = std::move(snapshot.gzip);
    b.type = "application/json";
    b.no_cache = true;
    b.etag = etag_of(b.plain, "");
    b.etag_gzip = etag_of(b.plain, "-gzip");
    return &b;
}

const Body* route(const std::string& path) {
    if (path.rfind("/data/history_", 0) == 0) return history_route(path);
    if (path == "/data/outline.json") {
        if (!outline_kept()) return nullptr;
        page.outline_body = body_of(outline_json(), "application/json", true);
        return &page.outline_body;
    }
    if (Published* d = published_at(path)) {
        std::string text;
        bool changed = false;
        HttpPageMake make;
        {
            // Only the pointer is copied under the lock; the maker runs after it is released, so
            // it may take its time or use locks of its own.
            std::lock_guard<std::mutex> guard(page.lock);
            make = d->make;
        }
        int64_t now = now_ms();
        if (make != nullptr) {
            // The one made within the last second serves as it is.
            if (d->made_ms < 0 || now - d->made_ms >= MADE_FOR_MS) {
                // Stamped before make runs, so the second counts from the start of the making:
                // made at 5000, a request at 5999 gets the same body and one at 6000 a new one.
                d->made_ms = now;
                d->body = body_of(make(), d->type, true);
            }
            return &d->body;
        }
        {
            // The text is copied under the lock and compressed after it, so no other thread waits
            // for the compression.
            std::lock_guard<std::mutex> guard(page.lock);
            if (d->version != d->served_version) {
                d->served_version = d->version;
                text = d->text;
                changed = true;
            }
        }
        if (changed) d->body = body_of(std::move(text), d->type, true);
        return &d->body;
    }
    for (const auto& [p, body] : page.files)
        if (p == path) return &body;
    return nullptr;
}

// If-None-Match holds the tag (or "*"): the client's copy is the one it would get.
bool tag_matches(const std::string& if_none_match, const std::string& tag) {
    // Walks the comma-separated list: for the tag "cd", the header W/"ab", "cd" is cut at the
    // comma, the first entry loses its W/ and differs, the second loses its space and matches. The
    // tags made here are hex digits and a suffix, so they hold no comma themselves.
    size_t at = 0;
    while (at < if_none_match.size()) {
        size_t comma = if_none_match.find(',', at);
        if (comma == std::string::npos) comma = if_none_match.size();
        std::string t = if_none_match.substr(at, comma - at);
        at = comma + 1;
        size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
        if (a == std::string::npos) continue;
        t = t.substr(a, b - a + 1);
        if (t.rfind("W/", 0) == 0) t.erase(0, 2);  // weak comparison
        if (t == "*" || t == tag) return true;
    }
    return false;
}

// not_modified: 304, the headers of the answer the client already holds, no body.
void queue_answer(Connection* c, const char* status, const Body* body, bool gzip, bool head,
                  const char* extra, bool not_modified = false) {
    const std::string& content = gzip ? body->gzip : body->plain;
    const std::string& tag = gzip ? body->etag_gzip : body->etag;
    std::string h = "HTTP/1.1 ";
    h += not_modified ? "304 Not Modified" : status;
    if (!not_modified) {
        h += "\r\nContent-Type: ";
        h += body->type;
        // The full length is given for HEAD too, where the content itself is left out.
        h += "\r\nContent-Length: " + std::to_string(content.size());
    }
    h += "\r\n";
    if (gzip && !not_modified) h += "Content-Encoding: gzip\r\n";
    // Sent with the plain form too whenever a gzip form exists, so a shared cache does not hand
    // one client's form to another.
    if (!body->gzip.empty()) h += "Vary: Accept-Encoding\r\n";
    if (body->no_cache) h += "Cache-Control: no-cache\r\n";
    if (!tag.empty()) h += "ETag: " + tag + "\r\n";
    h += extra;
    // closing must be set before the answer is queued, or the client is not told.
    if (c->closing) h += "Connection: close\r\n";
    h += "\r\n";
    // All sent: start the buffer again instead of letting it grow behind out_head.
    if (c->out_head == c->out.size()) {
        c->out.clear();
        c->out_head = 0;
    }
    c->out += h;
    if (!head && !not_modified) c->out += content;
}

// Each error ends the connection: closing stops answer_requests, and bytes that arrive later are
// dropped by receive.
void queue_error(Connection* c, const char* status, const char* extra = "") {
    Body b;
    b.plain = std::string(status) + "\n";
    b.type = "text/plain";
    c->closing = true;
    queue_answer(c, status, &b, false, false, extra);
}

std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Answers the requests complete in c->in, in order, until OUT_PAUSE of answers wait to
// be taken: the rest are answered as those go (send_out), so a client that asks much and
// reads nothing holds at most that much of the server's memory.
void answer_requests(Connection* c, int64_t now) {
    while (!c->closing && c->out.size() - c->out_head < OUT_PAUSE) {
        size_t end = c->in.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (c->in.size() > HEAD_LIMIT) queue_error(c, "431 Request Header Fields Too Large");
            return;
        }
        if (end > HEAD_LIMIT) {
            queue_error(c, "431 Request Header Fields Too Large");
            return;
        }
        std::string head = c->in.substr(0, end);
        size_t line_end = head.find("\r\n");
        std::string line = head.substr(0, line_end);
        // The first and the last space split the line: in "GET / HTTP/1.1" they are at 3 and 5, so
        // the target is the one character at 4. With a single space they are the same and the line
        // is refused.
        size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        if (sp1 == std::string::npos || sp1 == sp2) {
            queue_error(c, "400 Bad Request");
            return;
        }
        std::string method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                    version = line.substr(sp2 + 1);
        if (version != "HTTP/1.1" && version != "HTTP/1.0") {
            queue_error(c, version.rfind("HTTP/", 0) == 0 ? "505 HTTP Version Not Supported"
                                                          : "400 Bad Request");
            return;
        }
        // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 closes it unless told to
        // keep it.
        bool keep = version == "HTTP/1.1", gzip = false, chunked = false;
        size_t length = 0;
        bool bad = false;
        std::string if_none_match;
        size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
        while (at < head.size()) {
            size_t next = head.find("\r\n", at);
            // The last field has no line end, since head was cut before the blank line.
            if (next == std::string::npos) next = head.size();
            std::string field = head.substr(at, next - at);
            at = next + 2;
            size_t colon = field.find(':');
            if (colon == std::string::npos || colon == 0) {
                bad = true;
                break;
            }
            std::string name = lower(field.substr(0, colon)),
                        value = trimmed(field.substr(colon + 1));
            if (name == "content-length") {
                // At most 18 digits always fit in 64 bits, so stoull below cannot throw.
                if (value.empty() || value.size() > 18 ||
                    value.find_first_not_of("0123456789") != std::string::npos) {
                    bad = true;
                    break;
                }
                length = std::stoull(value);
            } else if (name == "transfer-encoding") {
                chunked = true;
            } else if (name == "connection") {
                std::string v = lower(value);
                if (v.find("close") != std::string::npos) keep = false;
                if (v.find("keep-alive") != std::string::npos) keep = true;
            } else if (name == "if-none-match") {
                if_none_match = value;
            } else if (name == "accept-encoding") {
                gzip = lower(value).find("gzip") != std::string::npos;
            }
        }
        if (bad || target.empty() || target[0] != '/') {
            queue_error(c, "400 Bad Request");
            return;
        }
        // Refused before the body is read: the page takes no uploads.
        if (chunked || length > BODY_LIMIT) {
            queue_error(c, chunked ? "411 Length Required" : "413 Content Too Large");
            return;
        }
        // Nothing has been taken from `in` yet, so the same request is parsed again from its start
        // when more bytes arrive.
        if (c->in.size() < end + 4 + length) return;  // the rest of a small body
        // The head, its four-byte end and the body go together; the body is skipped, and `in` now
        // begins with the next request.
        c->in.erase(0, end + 4 + length);
        // Ends the loop after this answer; requests queued behind it are not answered.
        c->closing = !keep;
        std::string path = target.substr(0, target.find_first_of("?#"));
        if (path == "/") path = "/index.html";
        bool head_only = method == "HEAD";
        const Body* body = route(path);
        if (method != "GET" && !head_only) {
            c->closing = true;
            queue_error(c, "405 Method Not Allowed", "Allow: GET, HEAD\r\n");
        } else if (body == nullptr) {
            Body nf;
            nf.plain = "404 Not Found\n";
            nf.type = "text/plain";
            queue_answer(c, "404 Not Found", &nf, false, head_only, "");
        } else {
            // The tag compared must be that of the form this client would get.
            bool zipped = gzip && !body->gzip.empty();
            bool same = !if_none_match.empty() &&
                        tag_matches(if_none_match, zipped ? body->etag_gzip : body->etag);
            queue_answer(c, "200 OK", body, zipped, head_only, "", same);
        }
        c->idle = c->in.empty();
        // Waiting for the answers to be taken, or for the rest of the next request.
        bool queued_up = c->out.size() - c->out_head >= OUT_PAUSE;
        // With `in` empty, the client has 30 s to take the answer; with part of another request in
        // it, 10 s for the rest. Once all is sent, send_out replaces the first by the shorter idle
        // limit.
        c->deadline = now + (c->idle || queued_up ? SEND_MS : REQUEST_MS);
    }
}

void close_connection(Connection* c) {
    close(c->fd);
    c->fd = -1;
}

// Sends what the socket takes; false when the connection is done with.
bool send_out(Connection* c, int64_t now) {
    // Each round empties `out`, then answers what waited in `in`, until the socket is full or no
    // whole request is left.
    for (;;) {
        while (c->out_head < c->out.size()) {
            ssize_t n = send(c->fd, c->out.data() + c->out_head, c->out.size() - c->out_head,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c->out_head += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The socket is full: serve sees unsent bytes and asks poll for POLLOUT.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            return false;
        }
        c->out.clear();
        c->out_head = 0;
        // Requests that waited behind the answers just taken.
        if (c->closing || c->in.empty()) break;
        answer_requests(c, now);
        if (c->out.empty()) break;  // the rest of a request is still to come
    }
    if (c->closing && !c->lingering) {
        // Read on a little before closing, so the client's unread request does not turn
        // the close into a reset that loses the answer.
        shutdown(c->fd, SHUT_WR);
        c->lingering = true;
        c->deadline = now + LINGER_MS;
    } else if (c->idle && !c->closing) {
        // Everything is sent and no request has begun, so the idle limit starts here.
        c->deadline = now + IDLE_MS;
    }
    return true;
}

// Reads until the socket is empty or enough is held, then answers; false when the connection can
// be closed at once.
bool receive(Connection* c, int64_t now) {
    char buf[16384];
    for (;;) {
        ssize_t n = recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            // Still read, so the socket empties and the end of file is seen, but not kept.
            if (c->lingering || c->closing) continue;
            if (c->idle) {
                c->idle = false;
                // Set at the first byte only: a client sending a byte at a time does not extend
                // its limit.
                c->deadline = now + REQUEST_MS;
            }
            c->in.append(buf, static_cast<size_t>(n));
            // The largest request accepted is 8192 + 4 + 4096 = 12292 bytes, so with more than
            // that held the first one is either complete or refused, and reading can stop.
            if (c->in.size() > HEAD_LIMIT + BODY_LIMIT + 4) break;
            continue;
        }
        if (n == 0) {
            // The client has sent all it will: answer what came, then close.
            if (c->lingering) return false;
            answer_requests(c, now);
            c->closing = true;
            // False with nothing left to send; otherwise the connection lives until send_out has
            // sent the rest.
            return c->out_head < c->out.size();
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        break;
    }
    answer_requests(c, now);
    return true;
}

void accept_all(int64_t now) {
    while (page.connections.size() < MAX_CONNECTIONS) {
        int fd = accept4(page.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These concern one call or one client that has already gone; the next may succeed.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                if (!page.accept_failure_said)
                    std::fprintf(stderr, "modes-console: map page: cannot accept: %s\n",
                                 std::strerror(errno));
                page.accept_failure_said = true;
                // The waiting connection keeps the listener readable, so without a rest poll would
                // return at once and the loop would spin. The message is printed once until an
                // accept succeeds.
                page.accept_rest_until = now + ACCEPT_REST_MS;
            }
            return;
        }
        page.accept_failure_said = false;
        int one = 1;
        // Sends small answers at once rather than holding them for an acknowledgement.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Connection c;
        c.fd = fd;
        // A new connection counts as idle, so one that sends nothing is closed after this without
        // a 408.
        c.deadline = now + REQUEST_MS;
        page.connections.push_back(std::move(c));
    }
}

void serve() {
    stats_cpu_part_self(StatsCpuPart::page);
    std::vector<pollfd> fds;
    while (!page.stop.load()) {
        int64_t now = now_ms();
        fds.clear();
        fds.push_back({page.wake[0], POLLIN, 0});
        bool listening = page.connections.size() < MAX_CONNECTIONS && now >= page.accept_rest_until;
        // poll skips a negative descriptor, which keeps this entry's place: 0 is the pipe, 1 the
        // listener, and connection i is at i + 2.
        fds.push_back({listening ? page.listen_fd : -1, POLLIN, 0});
        // With no connection only a new one, the stop or the end of a rest wakes this
        // thread.
        int64_t next = now < page.accept_rest_until ? page.accept_rest_until : INT64_MAX;
        for (const Connection& c : page.connections) {
            short ev = 0;
            // With OUT_PAUSE of answers waiting the socket is not read, so the client's own
            // sending stalls until it takes some.
            if (c.out.size() - c.out_head < OUT_PAUSE) ev |= POLLIN;
            if (c.out_head < c.out.size()) ev |= POLLOUT;
            fds.push_back({c.fd, ev, 0});
            next = std::min(next, c.deadline);
        }
        // Waits until the nearest deadline: 0 if it has passed, at most a minute so the value fits
        // an int, and without limit when there is none.
        int wait =
            next == INT64_MAX
                ? -1
                : static_cast<int>(std::min<int64_t>(std::max<int64_t>(0, next - now), 60000));
        if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) break;
        now = now_ms();
        bool any_closed = false;
        for (size_t i = 0; i < page.connections.size(); ++i) {
            Connection& c = page.connections[i];
            short ev = fds[i + 2].revents;
            bool alive = !(ev & POLLERR);
            // POLLHUP comes without being asked for; receive then reads what is left and finds the
            // end.
            if (alive && (ev & (POLLIN | POLLHUP))) alive = receive(&c, now);
            if (alive && c.out_head < c.out.size()) alive = send_out(&c, now);
            if (alive && c.deadline <= now) {
                // Too slow to ask, to take its answer, or to go once answered.
                if (!c.idle && !c.closing && c.out_head == c.out.size()) {
                    // Only a request begun but not finished gets this, tried once before the
                    // close; an idle, lingering or slow-reading client is closed without a word.
                    queue_error(&c, "408 Request Timeout");
                    send_out(&c, now);
                }
                alive = false;
            }
            if (!alive) {
                close_connection(&c);
                any_closed = true;
            }
        }
        // Removed only after the loop, since the entries of fds match connections by index.
        if (any_closed)
            page.connections.erase(std::remove_if(page.connections.begin(), page.connections.end(),
                                                  [](const Connection& c) { return c.fd < 0; }),
                                   page.connections.end());
        // Last, because the connections it adds have no entry in fds this round.
        if (fds[1].revents & POLLIN) accept_all(now);
    }
    stats_cpu_end(StatsCpuPart::page);
}

int bind_listener(const FeedAddress& at, int* port, std::string* error) {
    sockaddr_storage got{};
    int fd = feed_listen(at, LISTEN_BACKLOG, &got, error);
    if (fd >= 0)
        *port = got.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&got)->sin6_port)
                                          : ntohs(reinterpret_cast<sockaddr_in*>(&got)->sin_port);
    return fd;
}

// Decides for the built-in files only; the JSON documents are compressed regardless, by body_of's
// default.
bool compressible(const char* type) {
    return std::strncmp(type, "text/", 5) == 0 || std::strcmp(type, "application/javascript") == 0;
}

}  // namespace

bool http_page_start(const FeedAddress& at, const std::string& map_tiles, std::string* bound,
                     std::string* error) {
    int port = 0;
    page.listen_fd = bind_listener(at, &port, error);
    if (page.listen_fd < 0) return false;
    if (pipe2(page.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = std::string("cannot start: ") + std::strerror(errno);
        close(page.listen_fd);
        // -1 marks the page as not running, which is what http_page_stop tests.
        page.listen_fd = -1;
        return false;
    }
    page.files.clear();
    for (size_t i = 0; i < PAGE_ASSET_COUNT; ++i) {
        const PageAsset* a = &PAGE_ASSETS[i];
        std::string data(reinterpret_cast<const char*>(a->data), a->size);
        page.files.emplace_back(a->path, body_of(std::move(data), a->content_type, false,
                                                 compressible(a->content_type)));
    }
    page.files.emplace_back(
        "/config.js", body_of("window.MODES_CONFIG = {tiles: " + js_string(map_tiles) + "};\n",
                              "application/javascript", false));
    // Drops the makers of an earlier run too, so they must be given again after each start.
    page.published.clear();
    http_page_document("/data/aircraft.json", "application/json",
                       "{\"now\":0,\"messages\":0,\"aircraft\":[]}\n");
    http_page_document("/data/receiver.json", "application/json", "{}\n");
    http_page_document("/data/stats.json", "application/json", "{}\n");
    http_page_document("/metrics", "text/plain; version=0.0.4; charset=utf-8", "");
    page.stop.store(false);
    *bound = at.host + ":" + std::to_string(port);
    // Last: from here the tables are read without the lock.
    page.thread = std::thread(serve);
    return true;
}

void http_page_document(const char* path, const char* type, const std::string& text) {
    Published d;
    d.path = path;
    d.type = type;
    d.text = text;
    d.version = 1;
    page.published.push_back(std::move(d));
}

void http_page_make_on_request(const char* path, HttpPageMake make) {
    std::lock_guard<std::mutex> guard(page.lock);
    // Takes effect at the next request for the path, which calls make at once because made_ms is
    // still -1.
    if (Published* d = published_at(path)) d->make = make;
}

void http_page_stop() {
    if (page.listen_fd < 0) return;
    // Set before the byte is written, so the thread finds it when poll wakes.
    page.stop.store(true);
    char c = 1;
    (void)!write(page.wake[1], &c, 1);
    // The thread must have ended before the connections and descriptors it uses are closed below.
    if (page.thread.joinable()) page.thread.join();
    for (Connection& c : page.connections) close_connection(&c);
    page.connections.clear();
    close(page.listen_fd);
    close(page.wake[0]);
    close(page.wake[1]);
    page.listen_fd = page.wake[0] = page.wake[1] = -1;
}

std::string http_page_gzip(const std::string& text) {
    return gzip_of(text);
}
