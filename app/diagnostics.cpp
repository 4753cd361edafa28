#include "app/diagnostics.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/frame_reader.h"
#include "decode/cpr.h"
#include "runtime/console.h"
#include "runtime/text_file.h"
#include "state/files.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

// Message fields (frame bytes 4 to 10) of a known airborne position pair, type code 18.
constexpr uint8_t EVEN_HALF[7] = {0x90, 0x2F, 0x90, 0xA6, 0x6C, 0x7F, 0xAC};
constexpr uint8_t ODD_HALF[7] = {0x90, 0x3B, 0xA4, 0x0E, 0xE8, 0x7A, 0xC6};

// Loads one half into frame bytes 4 to 10 and takes its CPR fields as the decoder does:
// ME bits 23-39 latitude, 40-56 longitude, bit 22 F and bit 21 T.
void load_half(const uint8_t (&half)[7]) {
    for (int i = 0; i < 7; ++i) frame[4 + i] = half[i];
    MessageState& m = message_state;
    m.cpr_lon = ((frame[8] & 1u) << 16) | (uint32_t{frame[9]} << 8) | frame[10];
    m.cpr_lat = ((frame[6] & 3u) << 15) | (uint32_t{frame[7]} << 7) | (frame[8] >> 1);
    m.cpr_format = static_cast<uint8_t>((frame[6] & 0x0C) >> 2);
}

}  // namespace

void test_debug() {
    message_state.slot = 1;
    // Emptied on purpose: nothing is written to it during the test. Without it the test
    // runs all the same, and standard error says why it was not emptied.
    if (!files_open_log("w") && errno != EAGAIN) {
        int error = errno;
        console_flush();
        std::fprintf(stderr, "modes-console: cannot empty %s: %s\n", LOG_FILE_NAME,
                     std::strerror(error));
    }

    AircraftRecord& rec = aircraft_table.records[1];
    load_half(EVEN_HALF);
    rec.even_cpr_lon = message_state.cpr_lon;
    rec.even_cpr_lat = message_state.cpr_lat;
    load_half(ODD_HALF);
    rec.odd_cpr_lon = message_state.cpr_lon;
    rec.odd_cpr_lat = message_state.cpr_lat;

    cpr_global_decode(rec.even_cpr_lat, rec.even_cpr_lon, rec.odd_cpr_lat, rec.odd_cpr_lon);

    if (log_file) {
        text_close(log_file);
        log_file = nullptr;
    }
}

void print_degrees(float value) {
    float degrees = static_cast<float>(std::floor(static_cast<double>(value)));
    float minutes = value - degrees;
    minutes = static_cast<float>(minutes * 60.0);
    std::printf(" le resusltat est: degre  %2.0f  minuteD: %2.3f /n", static_cast<double>(degrees),
                static_cast<double>(minutes));
}

void convert_degrees() {
    float value = 0.0f;
    std::printf("\n Entree en degre decimaux(avec un point 48.5): ");
    // Not a number, or the end of the input: the result is the one for 0.
    if (console_read_float(&value) != 1) value = 0.0f;
    print_degrees(value);
}
