// The console report of the frame just decoded.
#pragma once

void print_report();
