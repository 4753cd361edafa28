#include "report/raw_frame.h"

#include "state/files.h"
#include "state/frame.h"

void write_raw_frame() {
    char text[1 + 2 * FRAME_MAX + 3];
    int n = 0;
    text[n++] = '*';
    int len = frame_len <= FRAME_MAX ? frame_len : FRAME_MAX;
    // "%02X" a byte at a time, without printf: extraction writes millions of these.
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < len; ++i) {
        text[n++] = hex[frame[i] >> 4];
        text[n++] = hex[frame[i] & 0x0F];
    }
    text[n++] = ';';
    text[n++] = '\n';
    text_write(log_file, text, static_cast<size_t>(n));
}
