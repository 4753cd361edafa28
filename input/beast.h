// The Beast binary format, as receivers send it (TCP port 30005, USB serial lines at
// 3,000,000 baud): a pure parser, bytes in and frames out, and the matching encoder.
//
// A record is 0x1A, a type byte, a 6-byte 12 MHz timestamp (big-endian), a signal byte
// and the frame; every 0x1A inside the record is sent doubled. Types: '1' Mode A/C
// (2 bytes: counted and skipped), '2' a short frame (7 bytes), '3' a long one (14).
// Any other type ('4' status, ...) is counted and skipped up to the next record.
//
// The parser keeps its state across calls, so a record (or an escape) split between two
// reads costs nothing. Bytes before a record's start are garbage: skipped and counted,
// one resync per run. A lone 0x1A inside a record (not doubled) cuts it short: the
// broken record is dropped and counted, and that 0x1A starts the next one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "input/frame.h"

constexpr uint8_t BEAST_ESCAPE = 0x1A;
constexpr uint8_t BEAST_TYPE_MODEAC = '1';
constexpr uint8_t BEAST_TYPE_SHORT = '2';
constexpr uint8_t BEAST_TYPE_LONG = '3';
constexpr size_t BEAST_HEADER = 7;  // timestamp and signal byte
// Bytes of the longest record on the wire: 0x1A, type, then header and frame, each
// possibly doubled.
constexpr size_t BEAST_RECORD_MAX = 2 + 2 * (BEAST_HEADER + INPUT_FRAME_MAX);
// The fewest bytes a frame's record takes (a short frame, nothing doubled): a block of
// n bytes holds at most n / BEAST_RECORD_MIN + 1 frames.
constexpr size_t BEAST_RECORD_MIN = 2 + BEAST_HEADER + 7;

struct BeastCounts {
    uint64_t frames = 0;         // short and long frames handed on
    uint64_t modeac = 0;         // Mode A/C records, skipped
    uint64_t other = 0;          // records of any other type, skipped
    uint64_t broken = 0;         // records cut short by a lone 0x1A, or by the end
    uint64_t resyncs = 0;        // runs of garbage skipped to find a record
    uint64_t garbage_bytes = 0;  // the bytes of those runs
};

enum class BeastState : uint8_t { seek, type, body, skip };

struct BeastParser {
    BeastState state = BeastState::seek;
    bool escape = false;      // the last byte was a 0x1A in a record, or while seeking
    bool in_garbage = false;  // the current run of garbage has been counted
    uint8_t type = 0;
    uint8_t need = 0;  // bytes of header and frame this record's type has
    uint8_t have = 0;
    uint8_t record[BEAST_HEADER + INPUT_FRAME_MAX] = {};
    BeastCounts counts;
};

// Parses n bytes, writing each frame completed into out (clock12, signal, bytes, len;
// time_s 0, has_time false) until max frames are written. Returns the frames written;
// *used says how many bytes were taken (all n unless out filled up first).
size_t beast_parse(BeastParser* p, const uint8_t* data, size_t n, InputFrame* out, size_t max,
                   size_t* used);

// The input has ended: a record still open is counted as broken. The parser starts over.
void beast_finish(BeastParser* p);

// One frame (len 7 or 14) as a record into out (at least BEAST_RECORD_MAX bytes), 0x1A
// doubled; the clock is masked to 48 bits. Returns the bytes written, 0 for a bad len.
size_t beast_encode(const uint8_t* bytes, int len, uint64_t clock12, uint8_t signal, uint8_t* out);
