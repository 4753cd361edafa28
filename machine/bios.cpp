#include "machine/bios.h"

#include <atomic>
#include <ctime>

#include "serial/uart_regs.h"

namespace {

constexpr uint16_t KBD_BUFFER_START = 0x1E;  // the 16-key ring the head and tail index
constexpr uint16_t BDA_SIZE = 0x100;

std::atomic<uint16_t> com_table[4] = {0x3F8, 0x2F8, 0, 0};
std::atomic<bool (*)()> key_waiting_probe{nullptr};

// One read sees one moment: the probe and the clock are asked at most once.
struct Snapshot {
    bool key_known = false;
    bool key_waiting = false;
    bool ticks_known = false;
    uint32_t ticks = 0;
};

uint8_t bda_byte(uint16_t offset, Snapshot* s) {
    if (offset < BDA_COM1 + 8) {
        uint16_t base = com_table[(offset - BDA_COM1) / 2].load();
        return static_cast<uint8_t>(offset & 1 ? base >> 8 : base);
    }
    if (offset >= BDA_KBD_HEAD && offset < BDA_KBD_TAIL + 2) {
        if (!s->key_known) {
            bool (*probe)() = key_waiting_probe.load();
            s->key_waiting = probe && probe();
            s->key_known = true;
        }
        // The tail runs one key (two bytes) ahead of the head while a key waits.
        uint16_t value = KBD_BUFFER_START;
        if (offset >= BDA_KBD_TAIL && s->key_waiting) value += 2;
        return static_cast<uint8_t>(offset & 1 ? value >> 8 : value);
    }
    if (offset >= BDA_TICKS && offset < BDA_TICKS + 4) {
        if (!s->ticks_known) {
            s->ticks = bios_ticks_now();
            s->ticks_known = true;
        }
        return static_cast<uint8_t>(s->ticks >> (8 * (offset - BDA_TICKS)));
    }
    return 0;
}

uint32_t bda_value(uint16_t offset, int width) {
    Snapshot s;
    uint32_t value = 0;
    for (int i = 0; i < width; i++) {
        uint16_t at = static_cast<uint16_t>(offset + i);
        uint32_t byte = at < BDA_SIZE ? bda_byte(at, &s) : 0;
        value |= byte << (8 * i);
    }
    return value;
}

}  // namespace

void bios_reset(const uint16_t com_base[4]) {
    for (int i = 0; i < 4; i++) com_table[i] = com_base[i];
}

void bios_set_key_waiting_probe(bool (*probe)()) {
    key_waiting_probe = probe;
}

uint16_t bios_read16(uint16_t offset) {
    return static_cast<uint16_t>(bda_value(offset, 2));
}

uint32_t bios_read32(uint16_t offset) {
    return bda_value(offset, 4);
}

uint32_t bios_ticks_now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm local;
    localtime_r(&secs, &local);
    int64_t ms =
        (local.tm_hour * 3600LL + local.tm_min * 60 + local.tm_sec) * 1000 + ts.tv_nsec / 1000000;
    // The PIT runs at 1193180 Hz and the BIOS counts every 65536th period.
    int64_t ticks = ms * 1193180 / (65536LL * 1000);
    if (ticks >= BDA_TICKS_PER_DAY) ticks = BDA_TICKS_PER_DAY - 1;  // a leap second
    return static_cast<uint32_t>(ticks);
}
