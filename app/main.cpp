#include "app/menu.h"
#include "app/options.h"
#include "machine/machine.h"
#include "runtime/console.h"
#include "state/files.h"

int main(int argc, char** argv) {
    // First of all: an endpoint must never be handed descriptor 0, 1 or 2.
    console_open_standard_descriptors();
    MachineConfig config;
    int parsed = options_parse(argc, argv, &config);
    if (parsed == 1) return 0;
    if (parsed == 2) return 2;
    if (!machine_start(config)) return 2;
    console_init();
    // The BIOS keyboard words show the console's waiting key (read on the main flow only).
    machine_set_key_waiting_probe([] { return kbhit() != 0; });
    int status = menu_main();
    files_close_all();
    machine_stop();
    console_restore();
    console_end_as_signalled();
    return status;
}
