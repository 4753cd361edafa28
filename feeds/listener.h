// A listening TCP socket for a feed or the page: the first address HOST:PORT resolves to
// that takes a bind (non-blocking, close-on-exec, SO_REUSEADDR), with its backlog.
#pragma once
#include <sys/socket.h>

#include <string>

#include "feeds/feeds.h"

// The listening descriptor, *bound the address it took (port 0 gives a free one); -1
// with *error set ("cannot resolve HOST: ...", "cannot listen on HOST:PORT: ...").
int feed_listen(const FeedAddress& at, int backlog, sockaddr_storage* bound, std::string* error);
