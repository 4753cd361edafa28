// modes-station: the station's program (see station/station.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "station/options.h"
#include "station/station.h"

namespace {

// A standard descriptor closed by whoever started us would be taken by the next socket
// or file we open: /dev/null takes its place first.
void hold_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    hold_standard_descriptors();
    StationOptions options;
    int parsed = station_options_parse(argc, argv, &options);
    if (parsed == 1) return 0;
    if (parsed == 2) return 2;
    return station_run(options);
}
