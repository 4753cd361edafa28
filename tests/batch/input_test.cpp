/*
 * Feeds files and a pipe to the batch input layer and checks the kind it reports, the bytes it
 * gives back and the words of its errors. Each test makes its bytes in memory, plain or packed by
 * the compressing helpers, then has one helper open, drain and close the input and return a record
 * of what happened. That record is compared with the text the test began from. The pipe test
 * replaces the process's own descriptor 0, so it has to put it back before the next test runs.
 */
#include "batch/input.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "batch/compressed.h"
#include "support/run_binary.h"

namespace {

// The error text belongs to the open when opened is false, and to a read when failed is true. The
// kind starts as plain, so it means something only once opened is true.
struct ReadAll {
    bool opened = false;
    InputKind kind = InputKind::plain;
    std::string data;
    bool failed = false;
    std::string error;
};

// Reads in steps of at most block bytes until a read returns 0 for the end or a negative number
// for a failure. Data gathered before a failure is kept, because the truncation test checks it.
ReadAll read_all(const std::string& path, size_t block = 4096) {
    ReadAll r;
    char err[256] = "";
    Input* in = input_open(path.c_str(), err, sizeof err);
    if (!in) {
        r.error = err;
        return r;
    }
    r.opened = true;
    r.kind = input_kind(in);
    std::string buf(block, '\0');
    for (;;) {
        long n = input_read(in, reinterpret_cast<uint8_t*>(buf.data()), block, err, sizeof err);
        if (n < 0) {
            r.failed = true;
            r.error = err;
            break;
        }
        if (n == 0) break;
        r.data.append(buf.data(), static_cast<size_t>(n));
    }
    input_close(in);
    return r;
}

// Frames enough for several blocks of every reader.
std::string frames_text(int n) {
    std::string s;
    // One round is 31 + 17 = 48 bytes, so 20000 rounds make 960,000.
    for (int i = 0; i < n; ++i) s += "*8D4840D6202CC371C32CE0576098;\n*5D3981E46DC8EB;\n";
    return s;
}

TEST(BatchInput, kinds_are_told_by_content_not_by_name) {
    TempDir dir;
    const std::string text = frames_text(20000);
    struct {
        const char* name;   // input: a misleading name on purpose
        std::string bytes;  // input
        InputKind kind;     // expected
    } cases[] = {
        {"plain.gz", text, InputKind::plain},
        {"packed.txt", gzip_of(text), InputKind::gzip},
        {"packed.gz", zstd_of(text), InputKind::zstd},
        {"two-members.txt", gzip_of(text) + gzip_of("*02E18CA8F1D2ED;\n"), InputKind::gzip},
        {"two-frames.txt", zstd_of(text) + zstd_of("*02E18CA8F1D2ED;\n"), InputKind::zstd},
    };
    for (const auto& c : cases) {
        write_file(dir.file(c.name), c.bytes);
        ReadAll r = read_all(dir.file(c.name));
        ASSERT_TRUE(r.opened) << c.name;
        EXPECT_FALSE(r.failed) << c.name << ": " << r.error;
        EXPECT_EQ(r.kind, c.kind) << c.name;
        std::string want = text;
        // Streams laid end to end must read as one text, so the second one's line follows the
        // first one's.
        if (std::string(c.name).rfind("two-", 0) == 0) want += "*02E18CA8F1D2ED;\n";
        EXPECT_EQ(r.data, want) << c.name;
    }
}

TEST(BatchInput, short_and_empty_files_read_as_plain_text) {
    TempDir dir;
    // 1F is the first of gzip's two magic bytes, and 28 B5 2F the first three of zstd's four: part
    // of a signature must not count as one.
    for (const char* bytes : {"", "*", "\x1f", "\x28\xb5\x2f"}) {
        write_file(dir.file("f"), bytes);
        ReadAll r = read_all(dir.file("f"));
        ASSERT_TRUE(r.opened);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.kind, InputKind::plain);
        EXPECT_EQ(r.data, bytes);
    }
}

TEST(BatchInput, truncated_and_corrupt_streams_fail_after_what_they_held) {
    TempDir dir;
    const std::string text = frames_text(50000);  // 2.3 MB: many blocks before the cut
    const std::string gz = gzip_of(text), zs = zstd_of(text);
    // A byte of each stream's checksum changed: gzip's CRC-32 (the trailer's first four
    // bytes), zstd's content checksum (the frame's last four).
    std::string gz_flipped = gz;
    gz_flipped[gz.size() - 8] ^= 0x55;
    std::string zs_flipped = zs;
    zs_flipped[zs.size() - 2] ^= 0x55;
    struct {
        const char* name;   // input
        std::string bytes;  // input
        const char* error;  // expected
    } cases[] = {
        {"gzip cut in half", gz.substr(0, gz.size() / 2), "truncated gzip data"},
        {"gzip without its trailer", gz.substr(0, gz.size() - 4), "truncated gzip data"},
        {"gzip with a byte changed", gz_flipped, "corrupt gzip data"},
        {"gzip then garbage", gz + "garbage", "corrupt gzip data"},
        {"zstd cut in half", zs.substr(0, zs.size() / 2), "truncated zstd data"},
        {"zstd without its last byte", zs.substr(0, zs.size() - 1), "truncated zstd data"},
        {"zstd with a byte changed", zs_flipped, "corrupt zstd data"},
        {"zstd then garbage", zs + "garbage!", "corrupt zstd data"},
    };
    for (const auto& c : cases) {
        write_file(dir.file("f"), c.bytes);
        ReadAll r = read_all(dir.file("f"));
        ASSERT_TRUE(r.opened) << c.name;
        EXPECT_TRUE(r.failed) << c.name;
        // Only the start of the message is compared, so the reader may add details after it.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.name << ": " << r.error;
        // Everything given out before a cut or trailing bytes is the start of the original
        // (damage inside a stream may show only at its checksum).
        if (std::string(c.name).find("changed") == std::string::npos) {
            EXPECT_EQ(text.compare(0, r.data.size(), r.data), 0) << c.name;
        } else {
            // Only the checksum was changed: every byte is given before it fails.
            EXPECT_EQ(r.data.size(), text.size()) << c.name;
            EXPECT_TRUE(r.data == text) << c.name;
        }
        if (std::string(c.name).find("half") != std::string::npos) {
            // Half of the stream must give more than a quarter of the text, here 600,000 of
            // 2,400,000 bytes, so a reader that drops its output on an error fails.
            EXPECT_GT(r.data.size(), text.size() / 4) << c.name;
        }
    }
}

TEST(BatchInput, a_missing_file_or_a_folder_is_named_with_its_reason) {
    TempDir dir;
    ReadAll r = read_all(dir.file("absent.txt"));
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.error, "No such file or directory");
    r = read_all(dir.path);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.error, "Is a directory");
}

TEST(BatchInput, standard_input_through_a_pipe_is_recognised_by_content) {
    const std::string text = frames_text(3000);
    const std::string gz = gzip_of(text);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Keeps the real standard input so that it can be restored after the read.
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    pid_t pid = fork();
    if (pid == 0) {
        // Dribbles the stream one byte first, so the kind check sees a short read.
        close(0);
        ssize_t w = write(fds[1], gz.data(), 1);
        usleep(20000);
        w = write(fds[1], gz.data() + 1, gz.size() - 1);
        _exit(w < 0);
    }
    // The parent must drop its own write end, or the pipe would never report its end and read_all
    // would wait forever.
    close(fds[1]);
    ReadAll r = read_all("-");
    dup2(saved, 0);
    close(saved);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(r.kind, InputKind::gzip);
    EXPECT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.data, text);
}

}  // namespace
