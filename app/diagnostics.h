// The two menu commands that need no receiver: the fixed CPR decoding test and the
// decimal degree to degree/decimal minute conversion.
#pragma once

void test_debug();
void convert_degrees();

// The result line of convert_degrees for an angle already read. Computed in 32-bit
// floats, as the operators' tables were: 359.99 gives 59.399 minutes, not 59.400.
void print_degrees(float value);
