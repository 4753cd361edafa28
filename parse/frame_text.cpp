#include "parse/frame_text.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FRAME_TEXT_X86 1
#endif

namespace {

// Whole and fraction digits together: more than a time has is noise, not a time. The
// fraction then has at most 19 digits, which a uint64_t holds.
constexpr uint8_t TIME_DIGITS_MAX = 20;
// Whole seconds past this times ten would not fit a uint64_t: noise too.
constexpr uint64_t TIME_WHOLE_MAX = (UINT64_MAX - 9) / 10;

// 10^digits for a fraction's digit count (0 to 19).
constexpr uint64_t pow10_of(int digits) {
    uint64_t x = 1;
    for (int i = 0; i < digits; ++i) x *= 10;
    return x;
}

constexpr struct Pow10 {
    double of[TIME_DIGITS_MAX];
    constexpr Pow10() : of() {
        for (int i = 0; i < TIME_DIGITS_MAX; ++i) of[i] = static_cast<double>(pow10_of(i));
    }
} pow10;

// Hex digit values, -1 for any other character: one load instead of three range tests.
struct HexDigits {
    int8_t of[256];
    constexpr HexDigits() : of() {
        for (int c = 0; c < 256; ++c) of[c] = -1;
        for (int c = '0'; c <= '9'; ++c) of[c] = static_cast<int8_t>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) of[c] = static_cast<int8_t>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) of[c] = static_cast<int8_t>(c - 'a' + 10);
    }
};
constexpr HexDigits hex_digits;

[[gnu::always_inline]] inline int digit_value(uint8_t c) {
    return hex_digits.of[c];
}

[[gnu::always_inline]] inline bool is_blank(uint8_t c) {
    return c == ' ' || c == '\t';
}

[[gnu::always_inline]] inline void start_frame(FrameText* t, uint8_t c) {
    bool timed = c == '*' && t->state == FrameTextState::idle && t->time == FrameTextTime::complete;
    t->state = FrameTextState::high_digit;
    t->byte_index = 0;
    t->bad = false;
    t->has_clock12 = c == '@';
    t->clock12 = 0;
    t->clock_digits_left = c == '@' ? FRAME_TEXT_CLOCK_DIGITS : 0;
    t->has_time = timed;
    if (timed) {
        t->time_whole = t->read_whole;
        t->time_fraction = t->read_fraction;
        t->time_fraction_digits = t->read_fraction_digits;
        t->time_s = static_cast<double>(t->read_whole) +
                    static_cast<double>(t->read_fraction) / pow10.of[t->read_fraction_digits];
    } else {
        t->time_whole = t->time_fraction = 0;
        t->time_fraction_digits = 0;
        t->time_s = 0;
    }
    t->time = FrameTextTime::none;
}

// Between frames: follows a recorder's time at the start of a line.
[[gnu::always_inline]] inline void follow_time(FrameText* t, uint8_t c) {
    if (c == '\n' || c == '\r') {
        t->time = FrameTextTime::line_start;
        return;
    }
    bool digit = c >= '0' && c <= '9';
    if (t->time == FrameTextTime::line_start) {
        if (!digit) {
            t->time = FrameTextTime::none;
            return;
        }
        t->time = FrameTextTime::whole;
        t->time_digits = 1;
        t->read_whole = static_cast<uint64_t>(c - '0');
        t->read_fraction = 0;
        t->read_fraction_digits = 0;
        return;
    }
    if (digit && ++t->time_digits > TIME_DIGITS_MAX) {
        t->time = FrameTextTime::none;
        return;
    }
    switch (t->time) {
        case FrameTextTime::line_start:
            return;
        case FrameTextTime::whole:
            if (digit) {
                if (t->read_whole > TIME_WHOLE_MAX) {
                    t->time = FrameTextTime::none;
                    return;
                }
                t->read_whole = t->read_whole * 10 + static_cast<uint64_t>(c - '0');
            } else if (c == '.') {
                t->time = FrameTextTime::fraction;
            } else {
                t->time = is_blank(c) ? FrameTextTime::complete : FrameTextTime::none;
            }
            return;
        case FrameTextTime::fraction:
            if (digit) {
                t->read_fraction = t->read_fraction * 10 + static_cast<uint64_t>(c - '0');
                ++t->read_fraction_digits;
            } else {
                t->time = is_blank(c) ? FrameTextTime::complete : FrameTextTime::none;
            }
            return;
        case FrameTextTime::complete:
            if (!is_blank(c)) t->time = FrameTextTime::none;
            return;
        case FrameTextTime::none:
            return;
    }
}

// One character: the parser itself, for frame_text_step and frame_text_scan alike.
[[gnu::always_inline]] inline FrameTextStep step(FrameText* t, uint8_t c) {
    if (c == '*' || c == '@') {
        start_frame(t, c);
        return FrameTextStep::more;
    }
    if (t->state == FrameTextState::idle) {
        follow_time(t, c);
        return FrameTextStep::more;
    }
    if (c == ';') {
        bool odd = t->state == FrameTextState::low_digit;
        t->state = FrameTextState::idle;
        if (t->bad || odd || t->byte_index == 0 || t->clock_digits_left != 0)
            return FrameTextStep::rejected;
        t->len = t->byte_index;
        return FrameTextStep::accepted;
    }
    int v = digit_value(c);
    if (v < 0) {
        t->bad = true;
        return FrameTextStep::more;
    }
    if (t->clock_digits_left != 0) {
        t->clock12 = t->clock12 << 4 | static_cast<uint64_t>(v);
        --t->clock_digits_left;
        return FrameTextStep::more;
    }
    if (t->state == FrameTextState::high_digit) {
        t->pending = static_cast<uint8_t>(v);
        t->state = FrameTextState::low_digit;
        return FrameTextStep::more;
    }
    if (t->byte_index < FRAME_TEXT_MAX)
        t->bytes[t->byte_index++] = static_cast<uint8_t>(t->pending << 4 | v);
    else
        t->bad = true;
    t->state = FrameTextState::high_digit;
    return FrameTextStep::more;
}

// The common line read whole. Frame files are almost all lines of one shape,
// "[<seconds>[.<fraction>] ]*<14 or 28 hex digits>;", and such a line at a line's start
// can be taken in one go: the time's digits in a tight loop, the hex 32 characters at a
// time. Anything else (and a line the block cuts short) goes character by character.

constexpr size_t HEX_RUN = 32;  // characters looked at after the '*'

// How many of the HEX_RUN characters at s lead as hex digits (HEX_RUN: all of them); the
// bytes of the first pairs go to out (16 bytes written).
using HexRun = unsigned (*)(const uint8_t* s, uint8_t* out);

unsigned hex_run_scalar(const uint8_t* s, uint8_t* out) {
    unsigned k = 0;
    while (k < HEX_RUN && digit_value(s[k]) >= 0) ++k;
    for (unsigned i = 0; i + 1 < k; i += 2)
        out[i / 2] = static_cast<uint8_t>(digit_value(s[i]) << 4 | digit_value(s[i + 1]));
    return k;
}

#ifdef FRAME_TEXT_X86
// 16 characters: the mask of the hex digits among them, and their values.
[[gnu::always_inline]] inline __m128i hex_values16(__m128i c, unsigned* mask) {
    const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i l = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_d = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i is_l = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
    *mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_d, is_l)));
    return _mm_or_si128(_mm_and_si128(is_d, d),
                        _mm_and_si128(is_l, _mm_add_epi8(l, _mm_set1_epi8(10))));
}

// Pairs of digit values (the first in the low byte of each 16-bit lane) to bytes.
[[gnu::always_inline]] inline __m128i pair_bytes16(__m128i v) {
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)),
                         _mm_set1_epi16(0xFF));
}

unsigned hex_run_sse2(const uint8_t* s, uint8_t* out) {
    unsigned m0, m1;
    __m128i a =
        pair_bytes16(hex_values16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), &m0));
    __m128i b =
        pair_bytes16(hex_values16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), &m1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
    const uint32_t valid = m0 | m1 << 16;
    return valid == UINT32_MAX ? HEX_RUN : static_cast<unsigned>(__builtin_ctz(~valid));
}

[[gnu::target("avx2")]] unsigned hex_run_avx2(const uint8_t* s, uint8_t* out) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i l =
        _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i is_d = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i is_l = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
    const uint32_t valid = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(is_d, is_l)));
    const __m256i v =
        _mm256_or_si256(_mm256_and_si256(is_d, d),
                        _mm256_and_si256(is_l, _mm256_add_epi8(l, _mm256_set1_epi8(10))));
    const __m256i w = _mm256_and_si256(
        _mm256_or_si256(_mm256_slli_epi16(v, 4), _mm256_srli_epi16(v, 8)), _mm256_set1_epi16(0xFF));
    // packus works within each 128-bit half: bytes 0-7 and 16-23 are the 16 wanted.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    return valid == UINT32_MAX ? HEX_RUN : static_cast<unsigned>(__builtin_ctz(~valid));
}
#endif

HexRun pick_hex_run() {
#ifdef FRAME_TEXT_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return hex_run_avx2;
    return hex_run_sse2;
#else
    return hex_run_scalar;
#endif
}

std::atomic<HexRun> hex_run_chosen{nullptr};

HexRun hex_run() {
    HexRun h = hex_run_chosen.load(std::memory_order_relaxed);
    if (h == nullptr) {
        h = pick_hex_run();
        hex_run_chosen.store(h, std::memory_order_relaxed);
    }
    return h;
}

[[gnu::always_inline]] inline bool is_decimal(uint8_t c) {
    return static_cast<uint8_t>(c - '0') < 10;
}

// A block with fewer characters left than this goes one by one: the loads below may look
// that far past a line's start.
constexpr size_t WHOLE_LINE_ROOM = 96;

// How many decimal digits lead at s, of the 16 looked at.
[[gnu::always_inline]] inline unsigned decimal_run16(const uint8_t* s) {
#ifdef FRAME_TEXT_X86
    const __m128i d =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), _mm_set1_epi8('0'));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
    return static_cast<unsigned>(__builtin_ctz(~mask));  // bit 16 is always clear
#else
    unsigned k = 0;
    while (k < 16 && is_decimal(s[k])) ++k;
    return k;
#endif
}

// The value of the k decimal digits at s (k at most 8; 8 characters are read).
[[gnu::always_inline]] inline uint64_t decimal8(const uint8_t* s, unsigned k) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight digits at once, the first in the low byte: pairs, then fours, then the eight.
    // The characters past the k digits shift out at the top (so does any borrow).
    uint64_t v;
    std::memcpy(&v, s, 8);
    v = (v - 0x3030303030303030ull) << (8 * (8 - k));
    v = v * 10 + (v >> 8);
    return ((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
            ((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
           32;
#else
    uint64_t v = 0;
    for (unsigned i = 0; i < k; ++i) v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    return v;
#endif
}

// The value of the k digits at s (k at most 15).
[[gnu::always_inline]] inline uint64_t decimal_value(const uint8_t* s, unsigned k) {
    if (k <= 8) return k == 0 ? 0 : decimal8(s, k);
    return decimal8(s, k - 8) * 100000000 + decimal8(s + k - 8, 8);
}

// At a line's start (idle, time at line_start): the whole line up to and with its ';' when
// it has the common shape, leaving t as the characters one by one would have. Returns how
// many characters it took (the frame is accepted), or 0 with t untouched.
size_t whole_line(FrameText* t, const uint8_t* s, size_t n) {
    if (n < WHOLE_LINE_ROOM) return 0;
    size_t i = 0;
    uint64_t whole = 0, fraction = 0;
    unsigned whole_digits = 0, fraction_digits = 0;
    const bool timed = is_decimal(s[0]);
    if (timed) {
        // Up to 15 digits each way here (a longer run goes one by one): no overflow.
        whole_digits = decimal_run16(s);
        if (whole_digits == 16) return 0;
        whole = decimal_value(s, whole_digits);
        i = whole_digits;
        if (s[i] == '.') {
            ++i;
            fraction_digits = decimal_run16(s + i);
            if (fraction_digits == 16) return 0;
            fraction = decimal_value(s + i, fraction_digits);
            i += fraction_digits;
        }
        if (whole_digits + fraction_digits > TIME_DIGITS_MAX) return 0;
        if (!is_blank(s[i])) return 0;
        while (i < n && is_blank(s[i])) ++i;
    }
    if (i >= n || s[i] != '*') return 0;
    ++i;
    if (n - i < HEX_RUN) return 0;
    uint8_t bytes[16];
    const unsigned k = hex_run()(s + i, bytes);
    if ((k != 14 && k != 28) || s[i + k] != ';') return 0;
    if (timed) {
        t->time = FrameTextTime::complete;
        t->time_digits = static_cast<uint8_t>(whole_digits + fraction_digits);
        t->read_whole = whole;
        t->read_fraction = fraction;
        t->read_fraction_digits = static_cast<uint8_t>(fraction_digits);
    }
    start_frame(t, '*');
    std::memcpy(t->bytes, bytes, k / 2);
    t->byte_index = t->len = static_cast<uint8_t>(k / 2);
    t->pending = static_cast<uint8_t>(bytes[k / 2 - 1] >> 4);
    t->state = FrameTextState::idle;
    return i + k + 1;
}

[[gnu::always_inline]] inline bool at_line_start(const FrameText* t) {
    return t->state == FrameTextState::idle && t->time == FrameTextTime::line_start;
}

}  // namespace

void frame_text_portable(bool on) {
    hex_run_chosen.store(on ? hex_run_scalar : pick_hex_run(), std::memory_order_relaxed);
}

bool frame_text_equal(const FrameText& a, const FrameText& b) {
    return a.state == b.state && a.byte_index == b.byte_index && a.pending == b.pending &&
           a.bad == b.bad && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0 && a.len == b.len &&
           a.has_clock12 == b.has_clock12 && a.clock12 == b.clock12 && a.has_time == b.has_time &&
           a.time_whole == b.time_whole && a.time_fraction == b.time_fraction &&
           a.time_fraction_digits == b.time_fraction_digits &&
           std::memcmp(&a.time_s, &b.time_s, sizeof a.time_s) == 0 &&
           a.clock_digits_left == b.clock_digits_left && a.time == b.time &&
           a.time_digits == b.time_digits && a.read_fraction_digits == b.read_fraction_digits &&
           a.read_whole == b.read_whole && a.read_fraction == b.read_fraction;
}

FrameTextStep frame_text_step(FrameText* t, uint8_t c) {
    return step(t, c);
}

// The loop lives here, beside the step it inlines: a reader of whole files saves a call
// per character.
size_t frame_text_scan(FrameText* t, const uint8_t* text, size_t n, FrameTextStep* result) {
    if (at_line_start(t)) {
        size_t took = whole_line(t, text, n);
        if (took != 0) {
            *result = FrameTextStep::accepted;
            return took;
        }
    }
    FrameTextStep r = FrameTextStep::more;
    size_t i = 0;
    while (i < n) {
        uint8_t c = text[i++];
        r = step(t, c);
        if (r != FrameTextStep::more || c == '\n') break;
    }
    *result = r;
    return i;
}

// The same over a block, without stopping at line feeds.
FrameTextStep frame_text_run(FrameText* t, const uint8_t* text, size_t n, size_t* used) {
    for (size_t i = 0; i < n; ++i) {
        if (at_line_start(t)) {
            size_t took = whole_line(t, text + i, n - i);
            if (took != 0) {
                *used = i + took;
                return FrameTextStep::accepted;
            }
        }
        FrameTextStep r = step(t, text[i]);
        if (r != FrameTextStep::more) {
            *used = i + 1;
            return r;
        }
    }
    *used = n;
    return FrameTextStep::more;
}
