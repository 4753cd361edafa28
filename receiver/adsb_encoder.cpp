// Field layouts below use the standard's 1-based bit numbers within the frame or the ME.
#include "receiver/adsb_encoder.h"

#include <cmath>

#include "receiver/adsb_bits.h"

using namespace adsb_bits;

namespace {

constexpr uint32_t GENERATOR = 0x1FFF409;

// A copy of the Mode S parity kept apart from decode/crc24 on purpose, so that frames
// built here test the decoder rather than agree with it.
// Remainder of each byte value times x^24, so the parity runs a byte at a time.
struct ParityTable {
    uint32_t entry[256];
};

constexpr ParityTable make_parity_table() {
    ParityTable t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b << 16;
        for (int i = 0; i < 8; ++i) {
            r <<= 1;
            if (r & 0x1000000) r ^= GENERATOR;
        }
        t.entry[b] = r & 0xFFFFFF;
    }
    return t;
}

constexpr ParityTable parity_table = make_parity_table();

constexpr double CPR_SCALE = 131072.0;  // 2^17
constexpr uint32_t CPR_MASK = 0x1FFFF;

void set_parity(AdsbFrame* f, uint32_t address) {
    size_t data = f->len - 3u;
    uint32_t ap = adsb_parity(f->bytes, data) ^ (address & 0xFFFFFF);
    f->bytes[data] = static_cast<uint8_t>(ap >> 16);
    f->bytes[data + 1] = static_cast<uint8_t>(ap >> 8);
    f->bytes[data + 2] = static_cast<uint8_t>(ap);
}

AdsbFrame empty_frame(uint8_t len) {
    AdsbFrame f{};
    f.len = len;
    return f;
}

// DF 4, 5, 20, 21: 1-5 DF, 6-8 FS, 9-13 DR, 14-19 UM, 20-32 AC or ID; DR and UM are 0.
AdsbFrame surveillance_reply(uint8_t df, uint8_t fs, uint32_t address, uint16_t code13,
                             const AdsbMe* mb) {
    AdsbFrame f = empty_frame(mb ? 14 : 7);
    put_bits(f.bytes, 1, 5, df);
    put_bits(f.bytes, 6, 3, fs);
    put_bits(f.bytes, 20, 13, code13);
    if (mb)
        for (int i = 0; i < 7; ++i) f.bytes[4 + i] = mb->bytes[i];
    set_parity(&f, address);
    return f;
}

}  // namespace

uint32_t adsb_parity(const uint8_t* bytes, size_t n) {
    uint32_t r = 0;
    for (size_t i = 0; i < n; ++i)
        r = ((r << 8) & 0xFFFFFF) ^ parity_table.entry[((r >> 16) ^ bytes[i]) & 0xFF];
    return r;
}

uint32_t adsb_residual(const AdsbFrame& f) {
    if (f.len < 4 || f.len > 14) return 0xFFFFFFFF;
    size_t data = f.len - 3u;
    uint32_t field = static_cast<uint32_t>(f.bytes[data]) << 16 |
                     static_cast<uint32_t>(f.bytes[data + 1]) << 8 | f.bytes[data + 2];
    return field ^ adsb_parity(f.bytes, data);
}

void adsb_flip_bit(AdsbFrame* f, unsigned bit) {
    if (bit >= f->len * 8u) return;
    f->bytes[bit >> 3] ^= static_cast<uint8_t>(0x80 >> (bit & 7));
}

size_t adsb_format_hex(const AdsbFrame& f, char* out, size_t cap) {
    static const char digits[] = "0123456789ABCDEF";
    size_t len = f.len > 14 ? 14 : f.len;
    size_t need = 2 + 2 * len;
    if (cap < need + 1) return 0;
    size_t k = 0;
    out[k++] = '*';
    for (size_t i = 0; i < len; ++i) {
        out[k++] = digits[f.bytes[i] >> 4];
        out[k++] = digits[f.bytes[i] & 15];
    }
    out[k++] = ';';
    out[k] = '\0';
    return k;
}

uint16_t adsb_gillham_code(int feet) {
    // Mode C: 500-ft steps G500 in reflected Gray code over D2 D4 A1 A2 A4 B1 B2 B4, and a
    // 100-ft step C100 (0 to 4) over C1 C2 C4 that runs backwards when G500 is odd;
    // altitude = 500 G500 + 100 C100 - 1200.
    static const uint8_t c100_code[5] = {0x1, 0x3, 0x2, 0x6, 0x4};
    long n = clamp_round((feet + 1200) / 100.0, 0, 1279);
    uint32_t g500 = static_cast<uint32_t>(n / 5);
    uint32_t c100 = static_cast<uint32_t>(n % 5);
    if (g500 & 1) c100 = 4 - c100;
    uint32_t g = g500 ^ (g500 >> 1);
    uint32_t c = c100_code[c100];
    auto bit = [](uint32_t v, int i) { return (v >> i) & 1; };
    uint32_t d2 = bit(g, 7), d4 = bit(g, 6), a1 = bit(g, 5), a2 = bit(g, 4), a4 = bit(g, 3);
    uint32_t b1 = bit(g, 2), b2 = bit(g, 1), b4 = bit(g, 0);
    uint32_t c1 = bit(c, 2), c2 = bit(c, 1), c4 = bit(c, 0);
    return static_cast<uint16_t>(c1 << 10 | a1 << 9 | c2 << 8 | a2 << 7 | c4 << 6 | a4 << 5 |
                                 b1 << 4 | b2 << 3 | d2 << 2 | b4 << 1 | d4);
}

uint16_t adsb_ac12(int feet, bool gillham) {
    uint32_t v;  // 11 bits, Q to be inserted after the seventh
    uint32_t q;
    if (gillham) {
        v = adsb_gillham_code(feet);
        q = 0;
    } else {
        v = static_cast<uint32_t>(clamp_round((feet + 1000) / 25.0, 0, 2047));
        q = 1;
    }
    return static_cast<uint16_t>((v & 0x7F0) << 1 | q << 4 | (v & 0x0F));
}

uint16_t adsb_ac13(int feet, bool gillham) {
    uint32_t a = adsb_ac12(feet, gillham);
    // M (metres) goes in above B1 and stays 0.
    return static_cast<uint16_t>((a & 0xFC0) << 1 | (a & 0x3F));
}

uint16_t adsb_identity_field(unsigned squawk) {
    uint32_t a = (squawk / 1000) % 10 & 7, b = (squawk / 100) % 10 & 7;
    uint32_t c = (squawk / 10) % 10 & 7, d = squawk % 10 & 7;
    auto bit = [](uint32_t v, int i) { return (v >> i) & 1; };
    // Each digit's bits are named 4 2 1 (A4 A2 A1 and so on).
    return static_cast<uint16_t>(bit(c, 0) << 12 | bit(a, 0) << 11 | bit(c, 1) << 10 |
                                 bit(a, 1) << 9 | bit(c, 2) << 8 | bit(a, 2) << 7 | bit(b, 0) << 5 |
                                 bit(d, 0) << 4 | bit(b, 1) << 3 | bit(d, 1) << 2 | bit(b, 2) << 1 |
                                 bit(d, 2));
}

// The NL function again, independent of decode/cpr on purpose: an oracle for it.
int adsb_cpr_nl(double lat) {
    constexpr double pi = 3.14159265358979323846;
    double a = std::fabs(lat);
    if (!(a < 87.0)) return 1;
    if (a == 0.0) return 59;
    double c = std::cos(pi / 180.0 * a);
    double w = 1.0 - (1.0 - std::cos(pi / 30.0)) / (c * c);
    int nl = static_cast<int>(std::floor(2.0 * pi / std::acos(w)));
    return nl < 1 ? 1 : (nl > 59 ? 59 : nl);
}

void adsb_cpr_encode(double lat, double lon, bool odd, bool surface, uint32_t* yz, uint32_t* xz) {
    if (!std::isfinite(lat)) lat = 0.0;
    if (!std::isfinite(lon)) lon = 0.0;
    double circle = surface ? 90.0 : 360.0;
    double scale = CPR_SCALE;
    int i = odd ? 1 : 0;
    double dlat = circle / (60 - i);
    double y = std::floor(scale * cpr_mod(lat, dlat) / dlat + 0.5);
    // The longitude zones are those of the latitude the receiver will decode.
    double rlat = dlat * (y / scale + std::floor(lat / dlat));
    int zones = adsb_cpr_nl(rlat) - i;
    double dlon = circle / (zones < 1 ? 1 : zones);
    double x = std::floor(scale * cpr_mod(lon, dlon) / dlon + 0.5);
    *yz = static_cast<uint32_t>(y) & CPR_MASK;
    *xz = static_cast<uint32_t>(x) & CPR_MASK;
}

// DF 17: 1-5 DF, 6-8 CA, 9-32 AA, 33-88 ME, 89-112 PI.
AdsbFrame adsb_extended_squitter(uint8_t ca, uint32_t address, const AdsbMe& me) {
    AdsbFrame f = empty_frame(14);
    put_bits(f.bytes, 1, 5, 17);
    put_bits(f.bytes, 6, 3, ca);
    put_bits(f.bytes, 9, 24, address);
    for (int i = 0; i < 7; ++i) f.bytes[4 + i] = me.bytes[i];
    set_parity(&f, 0);
    return f;
}

// DF 18: 1-5 DF, 6-8 CF, 9-32 AA, 33-88 ME, 89-112 PI.
AdsbFrame adsb_non_transponder_squitter(uint8_t cf, uint32_t address, const AdsbMe& me) {
    AdsbFrame f = adsb_extended_squitter(0, address, me);
    put_bits(f.bytes, 1, 5, 18);
    put_bits(f.bytes, 6, 3, cf);
    set_parity(&f, 0);
    return f;
}

// DF 11: 1-5 DF, 6-8 CA, 9-32 AA, 33-56 PI.
AdsbFrame adsb_all_call(uint8_t ca, uint32_t address) {
    return adsb_all_call_ic(ca, address, 0);
}

// PI = parity XOR the interrogator's code in the low seven bits (its code label and
// II or SI code).
AdsbFrame adsb_all_call_ic(uint8_t ca, uint32_t address, uint8_t ic) {
    AdsbFrame f = empty_frame(7);
    put_bits(f.bytes, 1, 5, 11);
    put_bits(f.bytes, 6, 3, ca);
    put_bits(f.bytes, 9, 24, address);
    set_parity(&f, ic & 0x7Fu);
    return f;
}

// DF 0: 1-5 DF, 6 VS, 7 CC, 9-11 SL, 14-17 RI, 20-32 AC, 33-56 AP.
AdsbFrame adsb_short_acas(uint32_t address, bool on_ground, uint8_t sl, uint8_t ri, uint16_t ac13) {
    AdsbFrame f = empty_frame(7);
    put_bits(f.bytes, 6, 1, on_ground ? 1 : 0);
    put_bits(f.bytes, 7, 1, 1);
    put_bits(f.bytes, 9, 3, sl);
    put_bits(f.bytes, 14, 4, ri);
    put_bits(f.bytes, 20, 13, ac13);
    set_parity(&f, address);
    return f;
}

// DF 16 long ACAS reply: 1-5 DF, 6 VS, 9-11 SL, 14-17 RI, 20-32 AC, 33-88 MV, 89-112 AP.
AdsbFrame adsb_long_acas(uint32_t address, bool on_ground, uint8_t sl, uint8_t ri, uint16_t ac13,
                         const AdsbMe& mv) {
    AdsbFrame f = empty_frame(14);
    put_bits(f.bytes, 1, 5, 16);
    put_bits(f.bytes, 6, 1, on_ground ? 1 : 0);
    put_bits(f.bytes, 9, 3, sl);
    put_bits(f.bytes, 14, 4, ri);
    put_bits(f.bytes, 20, 13, ac13);
    for (int i = 0; i < 7; ++i) f.bytes[4 + i] = mv.bytes[i];
    set_parity(&f, address);
    return f;
}

AdsbFrame adsb_altitude_reply(uint8_t fs, uint32_t address, uint16_t ac13) {
    return surveillance_reply(4, fs, address, ac13, nullptr);
}

AdsbFrame adsb_identity_reply(uint8_t fs, uint32_t address, uint16_t id13) {
    return surveillance_reply(5, fs, address, id13, nullptr);
}

AdsbFrame adsb_commb_altitude(uint8_t fs, uint32_t address, uint16_t ac13, const AdsbMe& mb) {
    return surveillance_reply(20, fs, address, ac13, &mb);
}

AdsbFrame adsb_commb_identity(uint8_t fs, uint32_t address, uint16_t id13, const AdsbMe& mb) {
    return surveillance_reply(21, fs, address, id13, &mb);
}
