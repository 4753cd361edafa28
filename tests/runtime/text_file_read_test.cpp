// Text files read a block at a time give what byte-by-byte reads give: carriage returns
// dropped wherever a block ends, nothing from Ctrl-Z on.
#include <gtest/gtest.h>

#include <string>

#include "runtime/text_file.h"
#include "support/run_binary.h"

namespace {

// About 200 KiB of frame lines with CR LF ends, so carriage returns fall on the 64 KiB
// block edges too, then a Ctrl-Z and text after it.
std::string dos_text() {
    std::string s;
    for (int i = 0; s.size() < 200000; ++i) {
        s += "*8D4840D6202CC371C32CE0576098;";
        s += (i % 3 == 0) ? "\r\r\n" : "\r\n";
    }
    for (size_t edge : {size_t(65535), size_t(65536), size_t(131071), size_t(131072)}) {
        s[edge] = '\r';
    }
    return s + "\x1A" + "after the end\r\n";
}

std::string as_text(const std::string& raw) {
    std::string out;
    for (char c : raw) {
        if (c == '\x1A') break;
        if (c != '\r') out += c;
    }
    return out;
}

TEST(TextFile, blocks_and_bytes_read_the_same_text) {
    TempDir dir;
    const std::string raw = dos_text();
    write_file(dir.file("in.txt"), raw);
    const std::string expected = as_text(raw);

    TextFile* f = text_open(dir.file("in.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    uint8_t b;
    while (text_read(f, &b)) bytes += static_cast<char>(b);
    EXPECT_EQ(text_read(f, &b), 0) << "the end is for good";
    text_close(f);
    EXPECT_EQ(bytes, expected);

    f = text_open(dir.file("in.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string blocks;
    const uint8_t* p;
    size_t take = 1;
    for (size_t n; (n = text_peek(f, &p)) > 0;) {
        size_t k = std::min(n, take);
        blocks.append(reinterpret_cast<const char*>(p), k);
        text_take(f, k);
        take = take * 3 + 1;  // pieces of every size, some across a block's end
        if (take > 100000) take = 1;
    }
    text_close(f);
    EXPECT_EQ(blocks, expected);
}

TEST(TextFile, byte_and_block_reads_mix_in_order) {
    TempDir dir;
    write_file(dir.file("in.txt"),
               "ab\r\ncd\x1A"
               "ef");
    TextFile* f = text_open(dir.file("in.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    uint8_t b = 0;
    ASSERT_EQ(text_read(f, &b), 1);
    EXPECT_EQ(b, 'a');
    const uint8_t* p;
    size_t n = text_peek(f, &p);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(p), n), "b\ncd");
    text_take(f, 2);
    ASSERT_EQ(text_read(f, &b), 1);
    EXPECT_EQ(b, 'c');
    text_take(f, 10);  // more than there is: takes what there is
    EXPECT_EQ(text_peek(f, &p), 0u);
    text_close(f);
}

}  // namespace
