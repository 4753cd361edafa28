/*
 * Decodes a Beast byte stream into frames with a state machine, and encodes single frames the
 * other way. A 0x1A moves the parser from seek to type, then start_record picks body for a known
 * type or skip for another; finish_record closes a body and returns to seek. A lone 0x1A inside
 * body or skip leads straight back to start_record. What is remembered between calls sits in the
 * caller's BeastParser, so separate streams need separate parsers. Call beast_parse until the
 * stream's bytes are used up, then beast_finish to settle what is still open.
 */
#include "input/beast.h"

#include <cstring>

namespace {

// Header and frame bytes of a record of this type; 0 for a type that is not a frame's.
uint8_t record_need(uint8_t type) {
    // The results are 9, 14 and 21. The largest equals the size of BeastParser::record, which
    // keeps the copies in beast_parse within it.
    switch (type) {
        case BEAST_TYPE_MODEAC:
            return BEAST_HEADER + 2;
        case BEAST_TYPE_SHORT:
            return BEAST_HEADER + 7;
        case BEAST_TYPE_LONG:
            return BEAST_HEADER + INPUT_FRAME_MAX;
        default:
            return 0;
    }
}

// in_garbage stays set until start_record clears it, so a run spread over several calls still
// counts as one resync.
void garbage(BeastParser* p, uint64_t n) {
    p->counts.garbage_bytes += n;
    if (!p->in_garbage) {
        p->in_garbage = true;
        ++p->counts.resyncs;
    }
}

// The byte after a 0x1A that opens a record.
void start_record(BeastParser* p, uint8_t type) {
    p->in_garbage = false;
    p->escape = false;
    p->type = type;
    p->have = 0;
    p->need = record_need(type);
    if (p->need != 0) {
        p->state = BeastState::body;
    } else {
        ++p->counts.other;
        p->state = BeastState::skip;
    }
}

// A record's last byte has come: a frame into *out (true), or a Mode A/C record counted.
bool finish_record(BeastParser* p, InputFrame* out) {
    p->state = BeastState::seek;
    if (p->type == BEAST_TYPE_MODEAC) {
        ++p->counts.modeac;
        return false;
    }
    uint64_t clock = 0;
    // Most significant byte first: 00 00 00 00 01 02 gives 0x102, which is 258.
    for (size_t i = 0; i < 6; ++i) clock = clock << 8 | p->record[i];
    out->clock12 = clock;
    out->signal = p->record[6];
    out->len = static_cast<uint8_t>(p->need - BEAST_HEADER);
    std::memcpy(out->bytes, p->record + BEAST_HEADER, out->len);
    out->has_time = false;
    out->time_s = 0;
    ++p->counts.frames;
    return true;
}

}  // namespace

size_t beast_parse(BeastParser* p, const uint8_t* data, size_t n, InputFrame* out, size_t max,
                   size_t* used) {
    size_t written = 0;
    size_t i = 0;
    // Stopping at max keeps out + written valid; the caller passes the bytes from data + *used
    // again to get the rest.
    while (i < n && written < max) {
        uint8_t b = data[i];
        switch (p->state) {
            case BeastState::seek: {
                if (b == BEAST_ESCAPE) {
                    p->state = BeastState::type;
                    ++i;
                    break;
                }
                // A run of garbage up to the next 0x1A, taken at once.
                const void* next = std::memchr(data + i, BEAST_ESCAPE, n - i);
                size_t run =
                    next ? static_cast<size_t>(static_cast<const uint8_t*>(next) - (data + i))
                         : n - i;
                garbage(p, run);
                i += run;
                break;
            }
            case BeastState::type:
                ++i;
                // The opening 0x1A was not counted when seek took it, so a doubled one adds both
                // bytes at once.
                if (b == BEAST_ESCAPE) {
                    // A doubled 0x1A: the inside of a record joined half-way.
                    garbage(p, 2);
                    p->state = BeastState::seek;
                } else {
                    start_record(p, b);
                }
                break;
            case BeastState::body:
                if (p->escape) {
                    ++i;
                    p->escape = false;
                    if (b != BEAST_ESCAPE) {
                        // A lone 0x1A: the record was cut short and a new one starts.
                        ++p->counts.broken;
                        // b is already the byte after the 0x1A, so it is the new record's type and
                        // the type state is bypassed.
                        start_record(p, b);
                        break;
                    }
                    p->record[p->have++] = b;
                } else if (b == BEAST_ESCAPE) {
                    ++i;
                    // Nothing is stored yet: a pair adds one byte, when its second half comes. A
                    // record ending in 0x1A is complete only then.
                    p->escape = true;
                    break;
                } else {
                    // Plain bytes up to the record's end or the next 0x1A, copied at once.
                    size_t run = p->need - p->have;
                    // The run is bounded by what the record lacks: with need 14 and have 10, at
                    // most 4 bytes are copied. It is at least 1, as b is not 0x1A, so the loop
                    // advances.
                    if (run > n - i) run = n - i;
                    const void* esc = std::memchr(data + i, BEAST_ESCAPE, run);
                    if (esc)
                        run = static_cast<size_t>(static_cast<const uint8_t*>(esc) - (data + i));
                    std::memcpy(p->record + p->have, data + i, run);
                    p->have = static_cast<uint8_t>(p->have + run);
                    i += run;
                }
                // For a Mode A/C record finish_record returns false, so it takes no slot in out.
                if (p->have == p->need && finish_record(p, out + written)) ++written;
                break;
            case BeastState::skip:
                ++i;
                // The length of an unknown type is not known, so only a lone 0x1A ends it; a
                // doubled one is data and just clears the flag.
                if (p->escape) {
                    p->escape = false;
                    if (b != BEAST_ESCAPE) start_record(p, b);
                } else if (b == BEAST_ESCAPE) {
                    p->escape = true;
                }
                break;
        }
    }
    *used = i;
    return written;
}

void beast_finish(BeastParser* p) {
    if (p->state == BeastState::body) ++p->counts.broken;
    // This 0x1A was taken but never counted, so it is added as one garbage byte.
    if (p->state == BeastState::type) garbage(p, 1);
    BeastCounts counts = p->counts;
    *p = BeastParser{};
    p->counts = counts;
}

size_t beast_encode(const uint8_t* bytes, int len, uint64_t clock12, uint8_t signal, uint8_t* out) {
    uint8_t type;
    if (len == 7) {
        type = BEAST_TYPE_SHORT;
    } else if (len == INPUT_FRAME_MAX) {
        type = BEAST_TYPE_LONG;
    } else {
        return 0;
    }
    size_t k = 0;
    out[k++] = BEAST_ESCAPE;
    out[k++] = type;
    // A signal of 0x1A goes out as 1A 1A. The type byte bypasses this, being '2' or '3', so a
    // short record takes 16 to 30 bytes and a long one 23 to 44.
    auto put = [&](uint8_t b) {
        out[k++] = b;
        if (b == BEAST_ESCAPE) out[k++] = b;
    };
    clock12 &= INPUT_CLOCK12_MASK;
    for (int shift = 40; shift >= 0; shift -= 8) put(static_cast<uint8_t>(clock12 >> shift));
    put(signal);
    for (int i = 0; i < len; ++i) put(bytes[i]);
    return k;
}
