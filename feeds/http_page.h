// The map page over HTTP: `/` the page (HTML, JavaScript, CSS and Leaflet, all built into
// the program), `/data/aircraft.json` and `/data/receiver.json` from memory, gzip to
// clients that take it. One thread of its own polls every connection: a request must
// arrive whole within 10 s and an answer be taken within 30 s, so slow clients hold no
// one up; a body over 4 KB is refused (413) before it is read; pipelined requests are
// answered in turn. Sends use MSG_NOSIGNAL: a client that goes away cannot end the
// program.
#pragma once
#include <string>

#include "feeds/feeds.h"

// Binds and starts serving; false with *error set. *bound gets "HOST:PORT".
bool http_page_start(const FeedAddress& at, const std::string& map_tiles, std::string* bound,
                     std::string* error);
// Replaces the JSON documents served (called by the network thread each second).
void http_page_publish(const std::string& aircraft, const std::string& receiver);
void http_page_stop();
// text gzip-compressed (as the page's answers are); "" on failure.
std::string http_page_gzip(const std::string& text);
