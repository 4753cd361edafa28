// Temporary: stand-ins until the module lands.
#include "platform/machine.h"
bool machine_start(const MachineConfig&) {
    return true;
}
void machine_stop() {}
