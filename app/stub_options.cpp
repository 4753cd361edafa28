// Temporary: stand-ins until the module lands.
#include "app/options.h"
int options_parse(int, char**, MachineConfig*) { return 0; }
