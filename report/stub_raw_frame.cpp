// Temporary: stand-ins until the module lands.
#include "report/raw_frame.h"
void write_raw_frame() {}
