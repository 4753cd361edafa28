// The two menu commands that need no receiver: the fixed CPR decoding test and the
// decimal degree to degree/decimal minute conversion.
#pragma once

void test_debug();
void convert_degrees();
