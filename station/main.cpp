// modes-station: the station's program (see station/station.h).

#include "cli/standard_descriptors.h"
#include "sky/sky_options.h"
#include "station/options.h"
#include "station/station.h"

int main(int argc, char** argv) {
    cli_hold_standard_descriptors();
    StationOptions options;
    int parsed = station_options_parse(argc, argv, &options);
    if (parsed == 1) return 0;
    if (parsed == 2) return 2;
    if (!sky_options_open_aircraft_db(&options.sky, "modes-station")) return 2;
    int status = station_run(options);
    // No sky is left once station_run returns, whether it ran or failed at start, so the database
    // can be closed whatever the status.
    sky_options_close_aircraft_db(&options.sky);
    return status;
}
