#include "app/console_feeds.h"
#include "app/menu.h"
#include "app/options.h"
#include "app/sky_link.h"
#include "cli/standard_descriptors.h"
#include "feeds/stats.h"
#include "machine/machine.h"
#include "runtime/console.h"
#include "sky/sky_options.h"
#include "state/files.h"

int main(int argc, char** argv) {
    // First of all: an endpoint must never be handed descriptor 0, 1 or 2.
    cli_hold_standard_descriptors();
    ConsoleOptions options;
    int parsed = options_parse(argc, argv, &options);
    if (parsed == 1) return 0;
    if (parsed == 2) return 2;
    if (!sky_options_open_aircraft_db(&options.sky, "modes-console")) return 2;
    const MachineConfig& machine = options.machine;
    SkyConfig sky =
        sky_link_config(options.sky, machine.endpoint[0], machine.demo_lat, machine.demo_lon);
    sky_link_start(sky);
    // The feeds' ports are bound before anything else opens: one that cannot be stops
    // the program before the menu.
    if (!console_feeds_start(options.feeds, sky)) {
        sky_link_stop();
        sky_options_close_aircraft_db(&options.sky);
        return 2;
    }
    if (!machine_start(machine)) {
        console_feeds_stop();
        sky_link_stop();
        sky_options_close_aircraft_db(&options.sky);
        return 2;
    }
    // The feeds' statistics count the main flow's processor time and the machine's, which
    // carries COM1's line in.
    stats_cpu_part_self(StatsCpuPart::main);
    clockid_t machine_clock;
    if (machine_thread_clock(&machine_clock)) stats_cpu_part(StatsCpuPart::input, machine_clock);
    console_init();
    // The BIOS keyboard words show the console's waiting key (read on the main flow only).
    machine_set_key_waiting_probe([] { return kbhit() != 0; });
    int status = options.live ? console_feeds_run_live(options.view) : menu_main(options.view);
    console_feeds_stop();
    stats_cpu_end(StatsCpuPart::input);
    sky_link_stop();
    sky_options_close_aircraft_db(&options.sky);
    files_close_all();
    machine_stop();
    console_restore();
    console_end_as_signalled();
    return status;
}
