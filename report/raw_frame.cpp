#include "report/raw_frame.h"

#include <cstdio>

#include "state/files.h"
#include "state/frame.h"

void write_raw_frame() {
    char text[1 + 2 * FRAME_MAX + 3];
    int n = 0;
    text[n++] = '*';
    int len = frame_len <= FRAME_MAX ? frame_len : FRAME_MAX;
    for (int i = 0; i < len; ++i) {
        std::snprintf(text + n, 3, "%02X", frame[i]);
        n += 2;
    }
    text[n++] = ';';
    text[n++] = '\n';
    text_write(log_file, text, static_cast<size_t>(n));
}
