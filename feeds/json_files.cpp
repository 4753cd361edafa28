/*
 * Checks that a folder takes files, and replaces files in it whole. json_file_replace writes a
 * temporary file beside the target, closes it, then renames it over the target; a failure before
 * the rename leaves the old file as it was, and each failure is reported through *error.
 */
#include "feeds/json_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part, so the loop goes on from `done`; a result of 0 counts as
        // failure rather than looping for ever.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool json_dir_check(const std::string& dir, std::string* error) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        *error = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = dir + ": not a folder";
        return false;
    }
    // access() answers for the real user, and root passes it on a read-only mount: a
    // real file created and removed is the only sure answer.
    std::string probe = dir + "/.modes-console-probe";
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = dir + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool json_file_replace(const std::string& dir, const char* name, const std::string& text,
                       std::string* error) {
    std::string final_path = dir + "/" + name;
    std::string temp_path = dir + "/." + name + ".tmp";
    int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = temp_path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = write_all(fd, text);
    // Kept now, because close and unlink may change errno before the message is built.
    int saved = errno;
    // Some file systems report a failed write only at close, so the rename must wait for its
    // result.
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp_path.c_str());
        *error = temp_path + ": " + std::strerror(saved);
        return false;
    }
    if (rename(temp_path.c_str(), final_path.c_str()) != 0) {
        *error = final_path + ": " + std::strerror(errno);
        unlink(temp_path.c_str());
        return false;
    }
    return true;
}
