// One feed's TCP server: a non-blocking listener and its clients, each with a backlog of
// bytes not yet taken by its socket. A client whose backlog would pass the limit is
// dropped at once (never waited for), counted, and reported on standard error with its
// address and the bytes it missed. Sends use MSG_NOSIGNAL: a client that goes away
// cannot raise SIGPIPE. A client that closes is released at once, traffic or not; out of
// descriptors, clients are refused (counted, said once) rather than left waiting. One
// thread at a time touches a FeedServer (the feeds hold a lock around it).
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "feeds/feeds.h"

struct FeedClient {
    int fd = -1;
    std::string peer;     // "HOST:PORT"
    std::string backlog;  // bytes from head on are still to send
    size_t head = 0;
};

struct FeedServer {
    const char* key = "";                   // "raw", "sbs", "beast" (feeds_bound)
    const char* name = "";                  // "raw feed", "SBS feed", "Beast feed": for messages
    const char* program = "modes-console";  // first on each message
    int listen_fd = -1;
    int spare_fd = -1;  // /dev/null, given up to refuse a client when out of descriptors
    std::string bound;  // "HOST:PORT" actually bound
    std::vector<FeedClient> clients;
    size_t backlog_limit = 0;
    uint64_t accepted = 0, dropped = 0, bytes_missed = 0;
    uint64_t refused = 0;   // clients accepted and closed for want of descriptors
    bool refusing = false;  // said on standard error; cleared by the next accept
};

// Binds and listens. false: *error holds the reason (for one line on standard error).
bool feed_server_open(FeedServer* s, const char* key, const char* name, const FeedAddress& at,
                      size_t backlog_limit, std::string* error);
void feed_server_close(FeedServer* s);
// Queues data for every client, dropping those it would put over the limit.
void feed_server_broadcast(FeedServer* s, const void* data, size_t n);
// Sends every client what its socket takes now.
void feed_server_flush(FeedServer* s);
// Poll set: the listener and every client (POLLOUT when it has a backlog).
void feed_server_poll_fds(const FeedServer* s, std::vector<pollfd>* fds);
// Handles the events of the fds this server added, from fds[first] on; returns the
// index after its last fd.
size_t feed_server_events(FeedServer* s, const std::vector<pollfd>& fds, size_t first);
// Bytes queued for all clients.
size_t feed_server_pending_bytes(const FeedServer* s);
