// The whole menu, menu_main, over an arbitrary standard input: the choices, file names,
// keystrokes of the replay and the numbers of the diagnostic commands, as an operator
// could type them. No machine runs, so the serial driver finds no UART on either port.
// It runs in a folder of its own holding the sample files (traffic.txt, and t, a short
// name for it); an input naming a path with '/' is skipped, so only those files and
// File.log are ever opened. Delays return at once.
//
// Checked: menu_main ends and returns 0, no file and no port is left open, and File.log
// holds only whole 112-bit frame lines: with no receiver only the extraction mode writes
// to it (the fixed decoding test and the other modes empty it or add nothing).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/frame_reader.h"
#include "app/menu.h"
#include "runtime/console.h"
#include "serial/serial_port.h"
#include "state/files.h"
#include "state/message_state.h"

namespace fs = std::filesystem;

namespace {

// In memory when the machine has a tmpfs at /dev/shm: every input empties and rewrites
// File.log, which on a disk file system costs more than the menu's own work.
char work_folder[] = "/dev/shm/fuzz-menu-XXXXXX";

void remove_work_folder() {
    std::error_code ec;
    fs::remove_all(work_folder, ec);
}

bool enter_work_folder() {
    char* tmpl = work_folder;
    if (!mkdtemp(tmpl)) {
        std::memcpy(tmpl, "/tmp/fuzz-menu-XXXXXX", sizeof "/tmp/fuzz-menu-XXXXXX");
        if (!mkdtemp(tmpl)) return false;
    }
    std::atexit(remove_work_folder);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(MODES_SOURCE_DIR) / "samples", ec)) {
        if (e.path().extension() != ".txt") continue;
        fs::copy_file(e.path(), fs::path(tmpl) / e.path().filename(), ec);
    }
    fs::copy_file(fs::path(MODES_SOURCE_DIR) / "samples" / "traffic.txt", fs::path(tmpl) / "t", ec);
    return chdir(tmpl) == 0;
}

// Every line "*", 28 upper-case hex digits, ";".
bool log_holds_only_long_frames() {
    FILE* f = std::fopen(LOG_FILE_NAME, "rb");
    if (!f) return true;
    char line[64];
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f)) {
        ok = std::strlen(line) == 31 && line[0] == '*' && line[29] == ';' && line[30] == '\n';
        for (int i = 1; ok && i <= 28; ++i)
            ok = (line[i] >= '0' && line[i] <= '9') || (line[i] >= 'A' && line[i] <= 'F');
    }
    std::fclose(f);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = std::freopen("/dev/null", "w", stdout) != nullptr && enter_work_folder();
    if (!ready) return 0;
    if (std::memchr(data, '/', size)) return 0;

    int in = memfd_create("menu-input", 0);
    if (in < 0) return 0;
    if (write(in, data, size) != static_cast<ssize_t>(size) || lseek(in, 0, SEEK_SET) != 0) {
        close(in);
        return 0;
    }
    console_reset_for_input(in, true);
    // Each input starts as a fresh program would.
    unlink(LOG_FILE_NAME);
    std::memset(frame, 0, sizeof frame);
    frame_len = 0;
    std::memset(&message_state, 0, sizeof message_state);

    if (menu_main(LiveView::scroll) != 0) __builtin_trap();
    if (input_file != nullptr || log_file != nullptr) __builtin_trap();
    if (receiver_port.is_open || output_port.is_open) __builtin_trap();
    if (!log_holds_only_long_frames()) __builtin_trap();
    close(in);
    return 0;
}
