// The standard feeds of this field, served from the sky: raw frames (`*HEX;`), Beast
// binary, BaseStation (SBS) CSV, aircraft.json/receiver.json files and a map page.
// One network thread does all the socket work; the main flow only hands it each frame
// the sky accepted (feeds_offer), through a bounded queue that drops and counts when
// full, so no client can slow or block the console. A client that falls too far behind
// is dropped, counted and reported on standard error with the bytes it missed.
// Nothing opens unless asked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sky/sky.h"

// The aircraft shown and the frames taken, read by the network thread once a second
// (sky_snapshot and sky_stats of the program's sky, which take the sky's own lock).
using FeedsSnapshot = void (*)(std::vector<SkyAircraft>* aircraft, uint64_t* messages);

// A listening address: [HOST:]PORT, 127.0.0.1 unless a host is given.
struct FeedAddress {
    bool enabled = false;
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port (said on standard error)
};

struct FeedsConfig {
    FeedAddress raw, sbs, beast, http;
    std::string json_dir;   // empty: no files
    std::string map_tiles;  // a tile URL template for the page, empty: the plain grid
    bool have_receiver = false;
    double receiver_lat = 0, receiver_lon = 0;
    size_t queue_frames = 8192;          // frames waiting for the network thread
    size_t client_backlog = 512 * 1024;  // bytes a client may fall behind before it is dropped
    FeedsSnapshot snapshot = nullptr;    // null: no aircraft in the JSON documents
};

struct FeedsStats {
    uint64_t frames;         // handed to the network thread
    uint64_t queue_dropped;  // found the queue full
    uint64_t raw_lines, beast_frames, sbs_lines;
    uint64_t clients;          // connections accepted over all feeds
    uint64_t clients_dropped;  // for not keeping up
    uint64_t bytes_missed;     // by the clients dropped
    uint64_t json_writes, json_failures;
};

// "[HOST:]PORT" into *out (the forms of net/host_port.h; 127.0.0.1 when no host is
// given, port 0 for any free one); false on a malformed value.
bool feeds_parse_address(const char* text, FeedAddress* out);
// Checks the JSON folder, binds every asked port and starts the network thread. false:
// one line said on standard error; the program stops (exit 2).
bool feeds_start(const FeedsConfig& config);
// True between a successful feeds_start with something to serve and feeds_stop.
bool feeds_running();
// Main flow: one frame the sky accepted. Never blocks.
void feeds_offer(const SkyFrameResult& r, bool has_clock12, uint64_t clock12);
// Serves what is queued, writes the JSON files a last time, closes everything.
void feeds_stop();
FeedsStats feeds_stats();
// Where a running feed listens ("HOST:PORT"): "raw", "sbs", "beast" or "http"; "" when
// it is not open.
std::string feeds_bound(const char* feed);
