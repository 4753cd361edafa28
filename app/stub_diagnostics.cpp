// Temporary: stand-ins until the module lands.
#include "app/diagnostics.h"
void test_debug() {}
void convert_degrees() {}
