// Outbound feed connections: the feeds connect to a far end (HOST:PORT) and push one
// format's bytes to it, as a station feeds an aggregation network. Connects are
// non-blocking; a connection that fails or ends is made again after a pause of 1 s,
// doubled after each failure up to 30 s and back to 1 s once a connection is made.
// A far end whose backlog would pass the limit is dropped (its backlog counted as
// dropped) and reconnected: it is never waited for. Each connect, loss, drop and pause
// is said on standard error. A host given by name is looked up at each attempt, on the
// network thread (a slow resolver holds the feeds that long: give collectors by address
// where that matters); with several addresses, each attempt takes the next. Only the
// network thread touches a FeedPush.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "feeds/feeds.h"

constexpr double PUSH_RETRY_FIRST_S = 1;
constexpr double PUSH_RETRY_MAX_S = 30;
constexpr double PUSH_CONNECT_TIMEOUT_S = 10;  // a connect not answered by then failed

enum class PushState : uint8_t { waiting, connecting, connected };

struct FeedPush {
    FeedPushTarget target;
    std::string program;  // the program's name, first on its messages
    std::string name;     // "Beast push to HOST:PORT": for messages
    PushState state = PushState::waiting;
    int fd = -1;
    double next_s = 0;  // waiting: when to connect; connecting: when to give up
    double retry_s = PUSH_RETRY_FIRST_S;
    bool ever_connected = false;
    uint64_t attempts = 0;  // which of the host's addresses the next attempt takes
    std::string backlog;    // bytes from head on are still to send
    size_t head = 0;
    size_t backlog_limit = 0;
    uint64_t connects = 0, reconnects = 0, failures = 0, dropped = 0, bytes_dropped = 0;
};

// Ready to connect at once (at now_s, the steady clock in seconds).
void feed_push_init(FeedPush* p, const FeedPushTarget& target, const std::string& program,
                    size_t backlog_limit, double now_s);
void feed_push_close(FeedPush* p);
// Queues data for the far end; counts it as dropped when not connected, and drops the
// connection when data would put its backlog over the limit.
void feed_push_send(FeedPush* p, const void* data, size_t n, double now_s);
// Sends what the socket takes now.
void feed_push_flush(FeedPush* p, double now_s);
// Starts a connect that is due. Call before feed_push_poll_fd.
void feed_push_timers(FeedPush* p, double now_s);
// The fd and events to poll, or fd -1 while waiting.
pollfd feed_push_poll_fd(const FeedPush* p);
// Handles the events of its fd (from feed_push_poll_fd).
void feed_push_events(FeedPush* p, short revents, double now_s);
// Milliseconds until its next timer (-1: none).
int feed_push_timeout_ms(const FeedPush* p, double now_s);
// "raw", "sbs", "beast".
const char* feed_format_name(FeedFormat format);
