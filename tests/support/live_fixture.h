// What the end-to-end tests of the live and file-sending modes share: the real program
// in a fresh folder, its pty lines opened as their far ends, frames built by the
// encoder, and the texts the program prints for a frame and its sentence.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "receiver/adsb_encoder.h"
#include "support/live_session.h"
#include "support/loopback.h"
#include "support/run_binary.h"

namespace live {

// Every wait is bounded by this; under ASan on a busy machine things are slow, not stuck.
constexpr double BOUND_S = 30;
constexpr const char* MENU_PROMPT = " choix (tout en decimal) ";
constexpr const char* PROBE = "probe\n";

inline std::string hex_line(const AdsbFrame& f) {
    char text[ADSB_HEX_MAX];
    adsb_format_hex(f, text, sizeof text);
    return std::string(text) + "\n";
}

// Frames of one tracked aircraft near Paris: identification, an even and an odd airborne
// position (so a position is decoded), an all-call reply. Each is an accepted frame of a
// tracked aircraft, so each has a sentence.
inline std::vector<std::string> tracked_frames(uint32_t address = 0x39C4A1) {
    return {
        hex_line(adsb_extended_squitter(5, address, adsb_me_identification(4, 3, "AFR1234"))),
        hex_line(adsb_extended_squitter(
            5, address, adsb_me_airborne_position(11, 35000, false, 48.61, 2.36, false))),
        hex_line(adsb_extended_squitter(
            5, address, adsb_me_airborne_position(11, 35025, false, 48.62, 2.37, true))),
        hex_line(adsb_all_call(5, address)),
    };
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l;
    return all;
}

// The bodies of the sentences echoed on standard output ("\n\r" body " %d \n"), each with
// the terminator COM2 gets after it.
inline std::vector<std::string> echoed_sentences(const std::string& out) {
    std::vector<std::string> got;
    for (size_t at = out.find("\n\r+"); at != std::string::npos; at = out.find("\n\r+", at + 1)) {
        size_t start = at + 2;
        size_t end = out.find(' ', start);
        if (end == std::string::npos) break;
        got.push_back(out.substr(start, end - start) + ";\r\n");
    }
    return got;
}

inline size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The number in the last " phrase COM2 perdue (N)", or 0.
inline int last_dropped(const std::string& out) {
    size_t at = out.rfind(" phrase COM2 perdue (");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 21);
}

// The program with both lines on ptys whose far ends the test holds.
struct PtyRig {
    TempDir dir;
    LiveSession s;
    int com1 = -1;
    int com2 = -1;
    size_t mark = 0;  // where in standard output the present mode's output starts

    ~PtyRig() {
        if (com1 >= 0) close(com1);
        if (com2 >= 0) close(com2);
    }

    // Starts the program; false (with a gtest failure) when the ptys do not appear.
    bool start(const std::vector<std::string>& args = {"--com1", "pty", "--com2", "pty"}) {
        if (!s.start(modes_binary(), args, dir.path)) {
            ADD_FAILURE() << "cannot start " << modes_binary();
            return false;
        }
        for (int com = 1; com <= 2; ++com) {
            bool wanted = false;
            for (size_t i = 0; i + 1 < args.size(); ++i)
                if (args[i] == "--com" + std::to_string(com) && args[i + 1] == "pty") wanted = true;
            if (!wanted) continue;
            std::string path = s.wait_for_stderr_line(
                "COM" + std::to_string(com) + " pty (/dev/pts/[0-9]+)", BOUND_S);
            int fd = path.empty() ? -1 : open_pty_peer(path);
            if (fd < 0) {
                ADD_FAILURE() << "no pty for COM" << com << "; stderr:\n" << s.stderr_text();
                return false;
            }
            (com == 1 ? com1 : com2) = fd;
        }
        return true;
    }

    // Chooses 4 and waits until COM1 takes bytes (a probe written into it comes back as
    // echo); COM2 is open by then too. feed is the COM1 far end (a pty or a socket).
    bool enter_live_mode(int feed = -1) {
        if (feed < 0) feed = com1;
        size_t at = s.wait_for_stdout(MENU_PROMPT, BOUND_S, mark);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no menu; stdout:\n" << s.stdout_text();
            return false;
        }
        mark = at;
        s.send_stdin("4\n");
        // Probes that reach the port before it opens are lost, as on a real line.
        double end = monotonic_seconds() + BOUND_S;
        while (monotonic_seconds() < end) {
            if (!write_all(feed, PROBE, 1)) break;
            size_t got = s.wait_for_stdout(PROBE, 0.5, mark);
            if (got != std::string::npos) {
                mark = got;
                return true;
            }
        }
        ADD_FAILURE() << "live mode did not take bytes; stdout:\n" << s.stdout_text();
        return false;
    }

    // Writes text into the COM1 far end (feed, or the pty) and waits for its echo: what
    // came before it has been read, and every frame before it decoded and reported.
    bool sync(const std::string& text, int feed = -1) {
        if (feed < 0) feed = com1;
        if (!write_all(feed, text, BOUND_S)) return false;
        size_t at = s.wait_for_stdout(text, BOUND_S, mark);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no echo of " << text << "; stdout tail:\n" << tail();
            return false;
        }
        return true;
    }

    // XOFF into COM2's far end, in effect once this returns. It crosses a 9600-baud line
    // and a 16550A tells of a lone byte only after four character times (about 4 ms), so
    // a line of 256 characters on COM1 (22 ms at 115200) is echoed only after the hold.
    bool hold_com2() {
        if (!write_all(com2, "\x13", BOUND_S)) return false;
        std::string line = "--hold" + std::string(249, '-') + "\n";
        if (!sync(line)) return false;
        mark = s.wait_for_stdout(line, BOUND_S, mark);
        return true;
    }

    // Waits for the nth report (counted from mark) on standard output.
    bool wait_reports(size_t n) {
        size_t at = mark;
        for (size_t i = 0; i < n; ++i) {
            at = s.wait_for_stdout("Taille bits", BOUND_S, at);
            if (at == std::string::npos) {
                ADD_FAILURE() << "only " << i << " of " << n << " reports; stdout:\n"
                              << s.stdout_text();
                return false;
            }
        }
        return true;
    }

    // Presses a key (Enter) and waits for the menu after the mode.
    bool leave_mode() {
        s.send_stdin("\n");
        size_t at = s.wait_for_stdout(MENU_PROMPT, BOUND_S, mark);
        if (at == std::string::npos) {
            ADD_FAILURE() << "still in the mode; stdout tail:\n" << tail();
            return false;
        }
        // At the prompt, so that the next mode starts from it.
        mark = at - std::string(MENU_PROMPT).size();
        return true;
    }

    // 200 and the exit status.
    int end_program() {
        s.send_stdin("200\n");
        int status = s.wait_exit(BOUND_S);
        if (status < 0) ADD_FAILURE() << "the program did not end; stdout tail:\n" << tail();
        return status;
    }

    std::string since_mark() {
        std::string out = s.stdout_text();
        return mark < out.size() ? out.substr(mark) : "";
    }
    std::string tail() {
        std::string out = s.stdout_text();
        return out.size() > 3000 ? out.substr(out.size() - 3000) : out;
    }
};

}  // namespace live
