/*
 * Resolves a host and port and tries each address in turn until one binds and listens; a socket
 * that fails is closed, and the address list is freed either way.
 */
#include "feeds/listener.h"

#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int feed_listen(const FeedAddress& at, int backlog, sockaddr_storage* bound, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string port = std::to_string(at.port);
    // An empty host becomes null, which with AI_PASSIVE means every local address.
    int rc = getaddrinfo(at.host.empty() ? nullptr : at.host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        *error = "cannot resolve " + at.host + ": " + gai_strerror(rc);
        return -1;
    }
    int last_errno = 0;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        int one = 1;
        // Lets a restarted program bind while old connections on the port are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, backlog) == 0) {
            socklen_t len = sizeof *bound;
            getsockname(fd, reinterpret_cast<sockaddr*>(bound), &len);
            freeaddrinfo(list);
            return fd;
        }
        // Read before close can change it; the last failure is the one reported.
        last_errno = errno;
        close(fd);
    }
    freeaddrinfo(list);
    *error = "cannot listen on " + at.host + ":" + port + ": " + std::strerror(last_errno);
    return -1;
}
