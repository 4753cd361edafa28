/* The floor for reading frame files: what any reader of "*HEX;" lines must do at the
 * least, in plain C. 1 MiB reads, line ends by memchr, the frame's '*' by memchr, hex to
 * bytes by a 256-entry table, the CRC-24 of each frame by a 256-entry byte table, a count.
 * No time, no fields, no output but the count.
 *   floor FILE   (build: cc -O2 -o floor bench/floor.c)
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define BLOCK (1 << 20)
#define LINE_MAX_KEPT 4096

static int8_t hex[256];
static uint32_t crc_table[256];

static void tables(void) {
    memset(hex, -1, sizeof hex);
    for (int c = '0'; c <= '9'; ++c) hex[c] = (int8_t)(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) hex[c] = (int8_t)(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) hex[c] = (int8_t)(c - 'a' + 10);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 16;
        for (int b = 0; b < 8; ++b) c = (c & 0x800000) ? (c << 1) ^ 0xFFF409 : c << 1;
        crc_table[i] = c & 0xFFFFFF;
    }
}

static uint64_t frames, clean;

static void line(const uint8_t* s, size_t n) {
    const uint8_t* star = memchr(s, '*', n);
    if (!star) return;
    size_t at = (size_t)(star - s) + 1;
    uint8_t bytes[14];
    size_t len = 0;
    while (at + 1 < n && s[at] != ';' && len < 14) {
        int h = hex[s[at]], l = hex[s[at + 1]];
        if ((h | l) < 0) return;
        bytes[len++] = (uint8_t)(h << 4 | l);
        at += 2;
    }
    if (at >= n || s[at] != ';' || (len != 7 && len != 14)) return;
    uint32_t crc = 0;
    for (size_t i = 0; i < len - 3; ++i) crc = (crc << 8) ^ crc_table[(crc >> 16 ^ bytes[i]) & 255];
    crc &= 0xFFFFFF;
    uint32_t parity =
        (uint32_t)bytes[len - 3] << 16 | (uint32_t)bytes[len - 2] << 8 | bytes[len - 1];
    ++frames;
    if (crc == parity) ++clean;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: floor FILE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    tables();
    uint8_t* buf = malloc(LINE_MAX_KEPT + BLOCK);
    size_t kept = 0; /* the unfinished line of the block before, at buf */
    for (;;) {
        ssize_t n = read(fd, buf + kept, BLOCK);
        if (n <= 0) break;
        size_t end = kept + (size_t)n, pos = 0;
        for (;;) {
            const uint8_t* nl = memchr(buf + pos, '\n', end - pos);
            if (!nl) break;
            line(buf + pos, (size_t)(nl - buf) - pos);
            pos = (size_t)(nl - buf) + 1;
        }
        kept = end - pos;
        if (kept > LINE_MAX_KEPT) kept = 0; /* a line that long is no frame */
        memmove(buf, buf + end - kept, kept);
    }
    if (kept) line(buf, kept);
    printf("%llu frames, %llu with the parity of their bytes\n", (unsigned long long)frames,
           (unsigned long long)clean);
    free(buf);
    close(fd);
    return 0;
}
