// An independent reader of the Beast binary stream, for the tests: written from the
// published layout (0x1A, a type byte, 6 bytes of 12 MHz clock, a signal byte, the frame;
// every 0x1A inside a record sent twice), not from our writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct BeastRecord {
    char type;         // '1' Mode A/C, '2' short, '3' long
    uint64_t clock12;  // 48 bits
    uint8_t signal;
    std::vector<uint8_t> frame;
};

struct BeastReader {
    std::string pending;  // bytes of a record not complete yet
    uint64_t bad = 0;     // bytes skipped outside any record, or unknown types
};

// Takes a piece of the stream; appends every whole record to *out.
inline void beast_read(BeastReader* r, const std::string& bytes, std::vector<BeastRecord>* out) {
    r->pending += bytes;
    size_t i = 0;
    const std::string& s = r->pending;
    for (;;) {
        while (i < s.size() && static_cast<uint8_t>(s[i]) != 0x1A) {
            ++r->bad;
            ++i;
        }
        if (i + 1 >= s.size()) break;
        char type = s[i + 1];
        size_t frame_len = type == '1' ? 2 : type == '2' ? 7 : type == '3' ? 14 : 0;
        if (frame_len == 0) {
            // "1A 1A" outside a record, or a type we do not know: resynchronise.
            ++r->bad;
            ++i;
            continue;
        }
        // Unescape 6 + 1 + frame_len payload bytes.
        std::vector<uint8_t> payload;
        size_t j = i + 2;
        bool complete = false;
        bool broken = false;
        while (j < s.size()) {
            uint8_t b = static_cast<uint8_t>(s[j]);
            if (b == 0x1A) {
                if (j + 1 >= s.size()) break;
                if (static_cast<uint8_t>(s[j + 1]) != 0x1A) {
                    broken = true;  // a lone 0x1A starts the next record
                    break;
                }
                j += 2;
            } else {
                j += 1;
            }
            payload.push_back(b);
            if (payload.size() == 7 + frame_len) {
                complete = true;
                break;
            }
        }
        if (broken) {
            ++r->bad;
            i = j;
            continue;
        }
        if (!complete) break;
        BeastRecord rec;
        rec.type = type;
        rec.clock12 = 0;
        for (int k = 0; k < 6; ++k) rec.clock12 = (rec.clock12 << 8) | payload[k];
        rec.signal = payload[6];
        rec.frame.assign(payload.begin() + 7, payload.end());
        out->push_back(std::move(rec));
        i = j;
    }
    r->pending.erase(0, i);
}
