// modes-station: the station's program (see station/station.h).

#include "cli/standard_descriptors.h"
#include "station/options.h"
#include "station/station.h"

int main(int argc, char** argv) {
    cli_hold_standard_descriptors();
    StationOptions options;
    int parsed = station_options_parse(argc, argv, &options);
    if (parsed == 1) return 0;
    if (parsed == 2) return 2;
    return station_run(options);
}
