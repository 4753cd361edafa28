// The current frame written to the log file as one hex frame line, "*HEX;\n".
#pragma once

void write_raw_frame();
