// Text files for writing: bytes the system refuses are counted exactly, the writes that
// follow land after the gap, and a file another process holds is neither written nor
// emptied.
#include "runtime/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/text-file-XXXXXX";
    char* made = mkdtemp(tmpl.data());
    return made ? made : "/tmp";
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A file size limit is a real refusal by the kernel (EFBIG), raised and lowered at will;
// the test's own process carries it, so it is put back before any assertion can end the
// test early.
struct FileSizeLimit {
    rlimit saved;
    FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_IGN);
    }
    void set(rlim_t bytes) {
        rlimit r = saved;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
    }
};

TEST(TextFile, bytes_the_disk_refuses_are_counted_and_later_writes_follow_the_gap) {
    std::string dir = temp_dir();
    std::string path = dir + "/log.txt";
    TextFile* f = text_open(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string first(100, 'a'), refused(90, 'b'), later(50, 'c');
    uint64_t lost = 0;
    {
        FileSizeLimit limit;
        text_write(f, first.data(), first.size());
        text_flush_all();
        // Room for 10 more bytes: the next 100 give 10 written and 90 refused.
        limit.set(110);
        text_write(f, "bbbbbbbbbb", 10);
        text_write(f, refused.data(), refused.size());
        text_flush_all();
        lost = text_bytes_lost(f);
    }
    text_write(f, later.data(), later.size());
    text_flush_all();
    EXPECT_EQ(lost, 90u);
    EXPECT_EQ(text_bytes_lost(f), 90u);
    text_close(f);
    EXPECT_EQ(contents(path), first + std::string(10, 'b') + later);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST(TextFile, a_file_another_process_holds_is_not_emptied_and_names_its_holder) {
    std::string dir = temp_dir();
    std::string path = dir + "/File.log";
    { std::ofstream(path) << "held\n"; }
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t holder = fork();
    if (holder == 0) {
        // Only system calls in the child of a threaded test program. It holds the
        // lock until the test closes its end of done.
        close(done[1]);
        int fd = open(path.c_str(), O_RDWR);
        struct flock lk = {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        char c = fcntl(fd, F_SETLK, &lk) == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        ssize_t n = read(done[0], &c, 1);
        _exit(n < 0 ? 1 : 0);
    }
    ASSERT_GT(holder, 0);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    for (const char* mode : {"w", "a+t"}) {
        SCOPED_TRACE(mode);
        long pid = 0;
        errno = 0;
        EXPECT_EQ(text_open(path.c_str(), mode, &pid), nullptr);
        EXPECT_EQ(errno, EAGAIN);
        EXPECT_EQ(pid, static_cast<long>(holder));
        EXPECT_EQ(contents(path), "held\n");
    }
    // Reading needs no lock.
    TextFile* reader = text_open(path.c_str(), "r");
    EXPECT_NE(reader, nullptr);
    text_close(reader);

    close(done[1]);
    waitpid(holder, nullptr, 0);
    // Released with its holder: now it opens, and "w" empties it.
    long pid = 0;
    TextFile* f = text_open(path.c_str(), "w", &pid);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pid, 0);
    text_close(f);
    EXPECT_EQ(contents(path), "");
    for (int fd : {ready[0], ready[1], done[0]}) close(fd);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
