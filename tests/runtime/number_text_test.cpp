// The console's numbers written without printf must be printf's own text: the values
// where rounding is easy to get wrong (halves, binary values just either side of a
// decimal tie, negative zero, the special values, the widest doubles) and a sweep of
// values like the decoder's, each against snprintf with the same format.
#include "runtime/number_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

std::string printed(const char* fmt, double v, int precision) {
    char buf[400];
    std::snprintf(buf, sizeof buf, fmt, precision, v);
    return buf;
}

std::string fixed(double v, int precision) {
    char buf[FIXED_TEXT_MAX];
    return std::string(buf, fixed_text(buf, buf + sizeof buf, v, precision));
}

// What a PrintedLine wrote to standard output.
template <typename Fill>
std::string line_output(Fill fill) {
    std::fflush(stdout);
    char path[] = "/tmp/number-text-XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    {
        PrintedLine out;
        fill(out);
    }
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    return text;
}

TEST(NumberText, fixed_text_writes_what_printf_writes) {
    const double values[] = {0.0,     -0.0,     0.5,      1.5,      2.5,       -2.5,     0.125,
                             0.375,   1.005,    0.015,    2.675,    48.96575,  2.10045,  -52.0,
                             8.0,     36999.5,  -0.00004, 99.99995, 1e15 + .5, 1e300,    -1e-300,
                             DBL_MAX, -DBL_MAX, DBL_MIN,  NAN,      -NAN,      INFINITY, -INFINITY};
    for (double v : values) {
        for (int precision = 0; precision <= 6; ++precision)
            EXPECT_EQ(fixed(v, precision), printed("%.*f", v, precision)) << v;
    }
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> coordinate(-360.0, 360.0);
    std::uniform_real_distribution<double> altitude(-2000.0, 130000.0);
    for (int i = 0; i < 200000; ++i) {
        double v = (i & 1) ? coordinate(gen) : altitude(gen);
        int precision = i % 7;
        ASSERT_EQ(fixed(v, precision), printed("%.*f", v, precision)) << v;
    }
}

TEST(NumberText, fixed_text_cut_short_as_snprintf_cuts) {
    char buf[6];
    char* end = fixed_text(buf, buf + sizeof buf, 123456.75, 2);
    EXPECT_EQ(std::string(buf, end), "12345");
    EXPECT_EQ(fixed_text(buf, buf, 1.0, 2), buf);
}

TEST(NumberText, a_printed_line_is_printf_s_text) {
    std::string want;
    char buf[400];
    std::string got = line_output([&](PrintedLine& out) {
        for (int v : {0, 7, -7, 2147483647, -2147483647 - 1}) {
            out.decimal(v);
            std::snprintf(buf, sizeof buf, "%d", v);
            want += buf;
        }
        for (uint32_t v : {0u, 0xABCu, 0x4CA753u, 0xFFFFFFFFu}) {
            out.hex(v, 6);
            out.hex(v, 3);
            out.hex(v, 0);
            std::snprintf(buf, sizeof buf, "%6X%3X%X", v, v, v);
            want += buf;
        }
        for (double v : {0.0, 37000.0, -1200.0, 123456789.0, 1e300}) {
            out.fixed(v, 0, 8);
            std::snprintf(buf, sizeof buf, "%8.0f", v);
            want += buf;
        }
        // More than the line holds: it goes out in pieces, nothing cut.
        std::string long_text(3000, 'x');
        out.text(long_text.c_str());
        want += long_text;
        for (int i = 0; i < 100; ++i) {
            out.text(" RLAT0 ");
            out.fixed(48.0 + i / 7.0, 4);
            std::snprintf(buf, sizeof buf, " RLAT0 %.4f", 48.0 + i / 7.0);
            want += buf;
        }
    });
    EXPECT_EQ(got, want);
}

}  // namespace
