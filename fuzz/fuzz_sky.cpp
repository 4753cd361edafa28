// The sky on arbitrary frames, times and configurations: nothing crashes, and what it
// holds stays sound (counts within the limit, shown aircraft heard twice cleanly,
// positions on the globe).
//
// Two input forms:
// - text (first byte '*', '@' or a digit): frame text read by the parser, each frame fed
//   with the time its text carried (else none), as the console's readers give them;
// - binary: a configuration byte (bit 0 fix, bit 1 a receiver, bit 2 max range 0, bit 3
//   a ttl of 1 s), the receiver's latitude and longitude bytes, then records of a length
//   byte (low nibble 0 to 15; high nibble the signal byte's, times 17: 0 none), a time
//   byte (0: none; else seconds from it, so the clock can step back) and 14 frame bytes.
//   The same frames go through sky_feed_block, a few at a time, into a second sky with
//   their signals: it must take the frames the first took.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "parse/frame_text.h"
#include "sky/sky.h"

namespace {

void check(Sky* s) {
    std::vector<SkyAircraft> shown;
    sky_snapshot(s, &shown);
    SkyStats st = sky_stats(s);
    if (st.aircraft > SKY_MAX_AIRCRAFT || st.shown > st.aircraft || shown.size() != st.shown)
        std::abort();
    for (const SkyAircraft& a : shown) {
        if (a.clean_frames < 2) std::abort();
        if ((a.has & SKY_HAS_POSITION) && !(std::fabs(a.lat) <= 90 && std::fabs(a.lon) <= 180))
            std::abort();
        if ((a.has & SKY_HAS_SIGNAL) && !(a.signal_dbfs <= 0 && a.signal_dbfs > -60)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    SkyConfig c;
    bool text = data[0] == '*' || data[0] == '@' || (data[0] >= '0' && data[0] <= '9');
    if (text) {
        Sky* s = sky_create(c);
        FrameText t;
        for (size_t i = 0; i < size; ++i) {
            if (frame_text_step(&t, data[i]) != FrameTextStep::accepted) continue;
            sky_feed(s, t.bytes, t.len, t.has_time ? t.time_s : -1, i, nullptr);
        }
        check(s);
        sky_destroy(s);
        return 0;
    }
    uint8_t flags = data[0];
    c.fix = flags & 1;
    c.have_receiver = flags & 2;
    if (flags & 4) c.max_range_nm = 0;
    if (flags & 8) c.ttl_s = 1;
    if (size > 2) {
        c.receiver_lat = (data[1] - 128) * 90.0 / 128;
        c.receiver_lon = (data[2] - 128) * 180.0 / 128;
    }
    Sky* s = sky_create(c);
    std::vector<SkyInputFrame> frames;
    for (size_t at = 3; at + 2 <= size; at += 16) {
        uint8_t frame[14] = {};
        for (size_t i = 0; i < 14 && at + 2 + i < size; ++i) frame[i] = data[at + 2 + i];
        int len = data[at] & 15;
        double time_s = data[at + 1] == 0 ? -1 : data[at + 1] * 0.5;
        SkyFrameResult r;
        sky_feed(s, frame, len, time_s, at, &r);
        if (r.accepted && r.position && !(std::fabs(r.aircraft.lat) <= 90)) std::abort();
        SkyInputFrame in{};
        std::memcpy(in.bytes, frame, sizeof frame);
        in.len = static_cast<uint8_t>(len);
        in.signal = static_cast<uint8_t>((data[at] >> 4) * 17);
        in.time_s = time_s;
        in.line = at;
        frames.push_back(in);
    }
    Sky* b = sky_create(c);
    SkyFrameResult results[5];
    for (size_t at = 0; at < frames.size(); at += 5) {
        size_t n = frames.size() - at < 5 ? frames.size() - at : 5;
        sky_feed_block(b, &frames[at], n, results);
    }
    SkyStats one = sky_stats(s), block = sky_stats(b);
    if (one.frames != block.frames || one.accepted != block.accepted ||
        one.aircraft != block.aircraft || one.shown != block.shown ||
        one.positions != block.positions)
        std::abort();
    sky_expire(s, 1000);
    sky_expire(b, 1000);
    check(s);
    check(b);
    sky_destroy(s);
    sky_destroy(b);
    return 0;
}
