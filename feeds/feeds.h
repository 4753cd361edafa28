// The standard feeds of this field, served from the sky: raw frames (`*HEX;`), Beast
// binary, BaseStation (SBS) CSV, aircraft.json/receiver.json files and a map page.
// One network thread does all the socket work; the main flow only hands it each frame
// the sky accepted (feeds_offer), through a bounded queue that drops and counts when
// full, so no client can slow or block the console. A client that falls too far behind
// is dropped, counted and reported on standard error with the bytes it missed.
// Outbound, the same records are pushed to far ends (an aggregation network's
// collector) over connections the feeds make and remake themselves (feeds/tcp_push.h).
// Nothing opens unless asked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sky/sky.h"

// The aircraft shown and the frames taken, read by the network thread once a second
// (sky_snapshot and sky_stats of the program's sky, which take the sky's own lock).
using FeedsSnapshot = void (*)(std::vector<SkyAircraft>* aircraft, uint64_t* messages);
// The sky's counters and the Mode A/C records the receivers sent, for stats.json and
// /metrics, read by the network thread once a second (set by the program, as snapshot).
using FeedsSkyStats = void (*)(SkyStats* sky, uint64_t* modeac);

// A listening address: [HOST:]PORT, 127.0.0.1 unless a host is given.
struct FeedAddress {
    bool enabled = false;
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port (said on standard error)
};

// What a connection carries: the raw lines, SBS lines or Beast records of the feeds.
enum class FeedFormat : uint8_t { raw, sbs, beast };

// A far end to push to: HOST:PORT and the format.
struct FeedPushTarget {
    FeedFormat format = FeedFormat::beast;
    std::string host;
    uint16_t port = 0;
};

struct FeedsConfig {
    FeedAddress raw, sbs, beast, http;
    std::vector<FeedPushTarget> push;  // outbound connections, none by default
    std::string json_dir;              // empty: no files
    std::string map_tiles;             // a tile URL template for the page, empty: the plain grid
    bool have_receiver = false;
    double receiver_lat = 0, receiver_lon = 0;
    size_t queue_frames = 8192;             // frames waiting for the network thread
    size_t client_backlog = 512 * 1024;     // bytes a client may fall behind before it is dropped
    FeedsSnapshot snapshot = nullptr;       // null: no aircraft in the JSON documents
    FeedsSkyStats sky_stats = nullptr;      // null: the sky's counters stay 0 in the statistics
    bool fix = false;                       // the sky repairs one bit (a second "accepted")
    std::string program = "modes-console";  // first on every message on standard error
    size_t history = 120;   // snapshots of aircraft.json kept, one every 30 s (0: none)
    std::string state_dir;  // --state: the saved state's folder, empty: none
    // The program's sky, for --state (saved and restored) and for the history (expired
    // to each snapshot's time). null: neither.
    Sky* sky = nullptr;
    // The sky's clock now (the host's live, a recording's own when one is replayed), read
    // once a second to move the history between frames; negative: the frames move it.
    // null: the host's clock.
    double (*clock)() = nullptr;
};

struct FeedsStats {
    uint64_t frames;         // handed to the network thread
    uint64_t queue_dropped;  // found the queue full
    uint64_t raw_lines, beast_frames, sbs_lines;
    uint64_t clients;          // connections accepted over all feeds
    uint64_t clients_dropped;  // for not keeping up
    uint64_t bytes_missed;     // by the clients dropped
    uint64_t json_writes, json_failures;
    // Outbound connections (FeedsConfig::push).
    uint64_t push_connected;      // open now
    uint64_t push_connects;       // connections made over the run
    uint64_t push_reconnects;     // of those, made again after a connection ended
    uint64_t push_failures;       // attempts that found no far end (refused, timed out)
    uint64_t push_dropped;        // connections dropped for not keeping up
    uint64_t push_bytes_dropped;  // bytes not delivered: backlogs of connections dropped
                                  // or lost, and records made while not connected
};

// "[HOST:]PORT" into *out (the forms of net/host_port.h; 127.0.0.1 when no host is
// given, port 0 for any free one); false on a malformed value.
bool feeds_parse_address(const char* text, FeedAddress* out);
// "HOST:PORT" (the host may not be left out) into *out with the format; false on a
// malformed value.
bool feeds_parse_push(const char* text, FeedFormat format, FeedPushTarget* out);
// Checks the JSON folder, binds every asked port and starts the network thread. false:
// one line said on standard error; the program stops (exit 2).
bool feeds_start(const FeedsConfig& config);
// True between a successful feeds_start with something to serve and feeds_stop.
bool feeds_running();
// Main flow: one frame the sky accepted. Never blocks. signal: the receiver's signal
// byte, passed on in the Beast records (0: not given, BEAST_SIGNAL is sent).
void feeds_offer(const SkyFrameResult& r, bool has_clock12, uint64_t clock12);
void feeds_offer(const SkyFrameResult& r, bool has_clock12, uint64_t clock12, uint8_t signal);
// The same, the network thread left asleep until feeds_hand_over (or a few hundred
// frames more): for a main flow that offers the frames of one read, then waits.
void feeds_offer_held(const SkyFrameResult& r, bool has_clock12, uint64_t clock12);
// The held frames go out: sent from the calling thread (never waiting on a socket) when
// the network thread is not busy with its own, handed to it otherwise.
void feeds_hand_over();
// A block of frames as sky_feed_block took them (results[i] for frames[i]): the accepted
// ones are queued in one step, with their frame's clock (clock12 0: none) and signal,
// and stamped with one reading of the host's clocks. Never blocks; the frames that find
// the queue full are dropped and counted.
void feeds_offer_block(const SkyInputFrame* frames, const SkyFrameResult* results, size_t n);
// The sky's clock reads now_s on the flow that feeds the sky (before it feeds a frame
// of that time): the history snapshots due by then are taken there and then, so a
// recording replayed faster than its time gets the same history as heard live. Returns
// when the next is due (infinity: none), for a flow that feeds blocks to cut them there.
double feeds_clock(double now_s);
// Serves what is queued, writes the JSON files a last time, closes everything.
void feeds_stop();
FeedsStats feeds_stats();
// Where a running feed listens ("HOST:PORT"): "raw", "sbs", "beast" or "http"; "" when
// it is not open.
std::string feeds_bound(const char* feed);
