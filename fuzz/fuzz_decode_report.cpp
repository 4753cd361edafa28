// decode_message, print_report, the table dump and the report sentence on arbitrary
// frames over arbitrary table states, as the replay and live modes run them.
//
// Two input forms:
// - text starting with '*': hex frames, one a line, decoded in turn over a cleared
//   table, as a replay of the file would (the seeds from samples/ are of this form);
// - binary: a count byte (1 to 4 frames), then per frame a length byte (low nibble:
//   frame_len 0 to 14; bit 7: make the parity field match, so that accepted frames are
//   reachable), a record byte (the record whose address a DF 0/4/5 parity carries) and
//   14 frame bytes; then the bytes of message_state as a previous frame left it, then
//   the table byte for byte (NaN, infinities and huge values in the doubles included).
// Missing bytes are zero.
#include <cstdio>
#include <cstring>

#include "app/frame_reader.h"
#include "decode/crc24.h"
#include "decode/message.h"
#include "report/console_report.h"
#include "report/sentence.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

constexpr int MAX_FRAMES = 4;
constexpr size_t FRAME_CHUNK = 2 + FRAME_MAX;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    void bytes(void* out, size_t n) {
        std::memset(out, 0, n);
        size_t have = pos < size ? size - pos : 0;
        std::memcpy(out, data + pos, n < have ? n : have);
        pos += n < have ? n : have;
    }
};

void decode_chain() {
    decode_message();
    if (message_state.slot != NO_RECORD && message_state.slot >= AIRCRAFT_TABLE_SIZE)
        __builtin_trap();
    print_report();
    aircraft_table_op(TABLE_DUMP, 0);
    // Exactly the size the header promises, so ASan sees any byte written past it.
    char sentence[SENTENCE_MAX];
    int n = build_report_sentence(sentence);
    if (n < 0 || n > SENTENCE_MAX) __builtin_trap();
    send_report_sentence();
}

void put24(int at, uint32_t v) {
    frame[at] = static_cast<uint8_t>(v >> 16);
    frame[at + 1] = static_cast<uint8_t>(v >> 8);
    frame[at + 2] = static_cast<uint8_t>(v);
}

// Writes the parity field the frame's format expects: the remainder itself for the
// extended squitters and DF 11 (interrogator code 0), the remainder XOR an address of
// the table for DF 0, 4 and 5.
void match_parity(uint8_t record) {
    const uint8_t df = frame[0] >> 3;
    if (df >= 16) {
        put24(11, crc24(0, 1));
    } else if (df == 11) {
        put24(4, crc24(0, 0));
    } else {
        const uint32_t address = aircraft_table.records[record % AIRCRAFT_TABLE_SIZE].address;
        put24(4, crc24(0, 0) ^ address);
    }
}

int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void run_text(const uint8_t* data, size_t size) {
    aircraft_table_op(TABLE_CLEAR, 0);
    std::memset(&message_state, 0, sizeof message_state);
    size_t i = 0;
    while (i < size) {
        if (data[i++] != '*') continue;
        uint8_t bytes[FRAME_MAX];
        int n = 0;
        while (i + 1 < size && n < FRAME_MAX) {
            int hi = hex_digit(data[i]);
            int lo = hex_digit(data[i + 1]);
            if (hi < 0 || lo < 0) break;
            bytes[n++] = static_cast<uint8_t>(hi << 4 | lo);
            i += 2;
        }
        if (n == 0) continue;
        std::memcpy(frame, bytes, n);
        frame_len = static_cast<uint8_t>(n);
        decode_chain();
    }
}

void run_binary(const uint8_t* data, size_t size) {
    Input in{data, size};
    const int frames = in.byte() % MAX_FRAMES + 1;
    uint8_t chunks[MAX_FRAMES][FRAME_CHUNK];
    for (int f = 0; f < frames; ++f) in.bytes(chunks[f], FRAME_CHUNK);
    in.bytes(&message_state, sizeof message_state);
    in.bytes(&aircraft_table, sizeof aircraft_table);
    for (int f = 0; f < frames; ++f) {
        std::memcpy(frame, chunks[f] + 2, FRAME_MAX);
        frame_len = (chunks[f][0] & 0x0F) % (FRAME_MAX + 1);
        if (chunks[f][0] & 0x80) match_parity(chunks[f][1]);
        decode_chain();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (std::freopen("/dev/null", "w", stdout) != nullptr);
    (void)quiet;
    if (size == 0) return 0;
    if (data[0] == '*')
        run_text(data, size);
    else
        run_binary(data, size);
    return 0;
}
