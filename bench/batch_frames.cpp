// Frame files for the batch decoder's benchmark: the built-in receiver's traffic (its
// simulation and encoder), repeated under several address blocks so the sky holds a busy
// receiver's few hundred aircraft, as recorder lines "<seconds since 1970> *HEX;".
//   batch_frames FRAMES [--copies K (1-16, default 16)] [--seed N] [--plain]   (to standard output)
// Each copy k flies the simulation's tracks under the addresses XOR k << 20, so copies
// never share an address; a frame damaged by the simulation stays damaged the same way.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "receiver/adsb_encoder.h"
#include "receiver/traffic_sim.h"

namespace {

constexpr uint64_t START_US = 1700000000ull * 1000000;

int hex_value(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool parse_line(const char* s, size_t n, AdsbFrame* f) {
    if (n < 3 || s[0] != '*' || s[n - 1] != ';') return false;
    size_t digits = n - 2;
    if (digits != 14 && digits != 28) return false;
    f->len = static_cast<uint8_t>(digits / 2);
    for (size_t i = 0; i < f->len; ++i)
        f->bytes[i] = static_cast<uint8_t>(hex_value(s[1 + 2 * i]) << 4 | hex_value(s[2 + 2 * i]));
    return true;
}

// The frame under another address: the AA field rewritten for DF 11, 17, 18; for the
// address/parity formats the parity field moves by the same XOR. Its damage, the
// syndrome's departure from what a clean frame gives, is kept.
AdsbFrame readdress(const AdsbFrame& f, uint32_t mask) {
    AdsbFrame g = f;
    unsigned df = f.bytes[0] >> 3;
    size_t n = f.len;
    uint32_t ap = uint32_t(f.bytes[n - 3]) << 16 | uint32_t(f.bytes[n - 2]) << 8 | f.bytes[n - 1];
    uint32_t old_parity = adsb_parity(f.bytes, n - 3);
    if (df == 11 || df == 17 || df == 18) {
        uint32_t aa = (uint32_t(f.bytes[1]) << 16 | uint32_t(f.bytes[2]) << 8 | f.bytes[3]) ^ mask;
        g.bytes[1] = static_cast<uint8_t>(aa >> 16);
        g.bytes[2] = static_cast<uint8_t>(aa >> 8);
        g.bytes[3] = static_cast<uint8_t>(aa);
        mask = 0;
    }
    uint32_t next = ap ^ old_parity ^ adsb_parity(g.bytes, n - 3) ^ mask;
    g.bytes[n - 3] = static_cast<uint8_t>(next >> 16);
    g.bytes[n - 2] = static_cast<uint8_t>(next >> 8);
    g.bytes[n - 1] = static_cast<uint8_t>(next);
    return g;
}

char* put_time(char* p, uint64_t us) {
    p += std::sprintf(p, "%llu.%06llu ", static_cast<unsigned long long>(us / 1000000),
                      static_cast<unsigned long long>(us % 1000000));
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: batch_frames FRAMES [--copies K] [--seed N] [--plain]\n");
        return 2;
    }
    unsigned long long frames = std::strtoull(argv[1], nullptr, 10);
    unsigned copies = 16;
    unsigned seed = 1;
    bool plain = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--copies") == 0 && i + 1 < argc)
            copies = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--plain") == 0)
            plain = true;
    }
    if (copies < 1) copies = 1;
    if (copies > 16) copies = 16;  // k << 20 stays within the 24-bit address
    static char out[1 << 16];
    size_t used = 0;
    uint8_t chunk[4096];
    char line[ADSB_HEX_MAX + 1];
    size_t line_len = 0;
    traffic_sim_start(TrafficSimConfig{43.6, 1.4, seed}, 0);
    unsigned long long written = 0;
    while (written < frames) {
        uint64_t due = traffic_sim_next_us();
        size_t n = traffic_sim_read(due, chunk, sizeof chunk);
        for (size_t i = 0; i < n && written < frames; ++i) {
            if (chunk[i] != '\n') {
                if (line_len < sizeof line) line[line_len++] = static_cast<char>(chunk[i]);
                continue;
            }
            AdsbFrame f;
            bool ok = parse_line(line, line_len, &f);
            line_len = 0;
            if (!ok) continue;
            for (unsigned k = 0; k < copies && written < frames; ++k) {
                AdsbFrame g = readdress(f, k << 20);
                char* p = out + used;
                if (!plain) p = put_time(p, START_US + due + k * 37);
                p += adsb_format_hex(g, p, ADSB_HEX_MAX);
                *p++ = '\n';
                used = static_cast<size_t>(p - out);
                ++written;
                if (used > sizeof out - 128) {
                    std::fwrite(out, 1, used, stdout);
                    used = 0;
                }
            }
        }
    }
    std::fwrite(out, 1, used, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
