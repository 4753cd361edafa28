// The map page over HTTP: `/` the page (HTML, JavaScript, CSS and Leaflet, all built into
// the program), `/data/aircraft.json` and `/data/receiver.json` from memory. The server
// runs its own threads with SIGPIPE blocked, so a client that goes away mid-answer
// cannot end the program.
#pragma once
#include <string>

#include "feeds/feeds.h"

// Binds and starts serving; false with *error set. *bound gets "HOST:PORT".
bool http_page_start(const FeedAddress& at, const std::string& map_tiles, std::string* bound,
                     std::string* error);
// Replaces the JSON documents served (called by the network thread each second).
void http_page_publish(const std::string& aircraft, const std::string& receiver);
void http_page_stop();
