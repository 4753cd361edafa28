// The map page over HTTP: `/` the page (HTML, JavaScript, CSS and Leaflet, all built into
// the program), and the documents the program makes in memory when asked, one routing
// entry each: `/data/aircraft.json`, `/data/receiver.json`, `/data/stats.json` and
// `/metrics` (the Prometheus text); gzip to clients that take it. Every answer carries an
// entity tag (ETag): a request whose If-None-Match holds it is answered 304 with no body.
// One thread of its own polls every connection: a request must arrive whole within 10 s
// and an answer be taken within 30 s, so slow clients hold no one up; a body over 4 KB is
// refused (413) before it is read; pipelined requests are answered in turn, no more than
// 1 MiB of answers ahead of what the client has taken. Sends use MSG_NOSIGNAL: a client
// that goes away cannot end the program.
#pragma once
#include <string>

#include "feeds/feeds.h"

// Binds and starts serving; false with *error set. *bound gets "HOST:PORT".
bool http_page_start(const FeedAddress& at, const std::string& map_tiles, std::string* bound,
                     std::string* error);
// Adds a published document at path, of that content type, with its first text. Between
// the listener's binding and the thread's start only: http_page_start makes the table.
void http_page_document(const char* path, const char* type, const std::string& text);
// From then on the document is made on request (on the server's thread, at most once a
// second: an answer within a second of the last making gets the same text); make must be
// safe to call from that thread. A path not in the table is ignored.
using HttpPageMake = std::string (*)();
void http_page_make_on_request(const char* path, HttpPageMake make);
void http_page_stop();
// text gzip-compressed (as the page's answers are); "" on failure.
std::string http_page_gzip(const std::string& text);
