// The console unattended: --live until a signal, its feeds, SIGHUP, start-up refusals,
// the replay feeding the raw and Beast feeds with the frames' own clocks.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/beast_reader.h"
#include "support/hex_bytes.h"
#include "support/loopback.h"
#include "support/run_binary.h"
#include "support/station_run.h"

namespace {

// Everything a client reads until the server closes (or seconds pass).
std::string read_until_closed(int fd, double seconds) {
    // wait_until serves as the read loop: the predicate takes one chunk per call and returns false
    // to be called again. Its result is dropped, so a timeout returns what has come so far and the
    // caller's checks must notice the shortage.
    std::string got;
    char buf[65536];
    wait_until(
        [&] {
            pollfd p = {fd, POLLIN, 0};
            // The 50 ms limit keeps a silent connection from blocking in recv, so that the overall
            // time limit is looked at again.
            if (poll(&p, 1, 50) <= 0) return false;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            // Zero is the server's orderly close and a negative value an error such as a reset;
            // both end the reading with the bytes kept.
            if (n <= 0) return true;
            got.append(buf, static_cast<size_t>(n));
            return false;
        },
        seconds);
    return got;
}

// The exists flag is read and dropped: callers poll this size until a log has grown past a
// threshold, so they need no separate answer for a file not yet created.
size_t file_size(const std::string& path) {
    bool exists = false;
    return read_file(path, &exists).size();
}

TEST(ConsoleLive, live_serves_every_feed_until_sigterm_ignoring_input_and_ends_with_its_summary) {
    TempDir dir;
    StationRun s;
    // Standard input stays open and carries what would end live mode and the program at
    // the menu: it must not be read.
    ASSERT_TRUE(station_start(&s, modes_binary(),
                              {"--live", "--raw-out", "0", "--sbs-out", "0", "--beast-out", "0",
                               "--http", "0", "--json", dir.path},
                              dir.path, "x\n200\n", true));
    // The feeds were given port 0, which lets the system pick free ports; the numbers actually
    // bound have to be asked for before a client can connect.
    uint16_t raw = station_port(&s, "raw feed");
    uint16_t sbs = station_port(&s, "SBS feed");
    uint16_t beast = station_port(&s, "Beast feed");
    uint16_t http = station_port(&s, "map page");
    ASSERT_NE(raw, 0) << station_err(&s);
    ASSERT_NE(sbs, 0);
    ASSERT_NE(beast, 0);
    ASSERT_NE(http, 0);
    int raw_fd = connect_to(raw), sbs_fd = connect_to(sbs), beast_fd = connect_to(beast);
    std::string raw_text = loopback_read(raw_fd, 2000, 30);
    EXPECT_GE(raw_text.size(), 2000u);
    // The newline in the pattern ties the mark to the start of a line. Either mark will do: '*'
    // opens a frame without a clock, '@' one with it.
    EXPECT_TRUE(raw_text.find("\n*") != std::string::npos ||
                raw_text.find("\n@") != std::string::npos);
    std::string sbs_text = loopback_read(sbs_fd, 2000, 30);
    EXPECT_NE(sbs_text.find("MSG,"), std::string::npos);
    BeastReader reader;
    std::vector<BeastRecord> records;
    wait_until(
        [&] {
            // A read may end in the middle of a record. The same reader is passed each time so
            // that the next chunk can complete it, and the short one-second read lets the
            // predicate return to count the records.
            beast_read(&reader, loopback_read(beast_fd, 1, 1), &records);
            return records.size() >= 20;
        },
        30);
    EXPECT_GE(records.size(), 20u);
    httplib::Client client("127.0.0.1", http);
    EXPECT_TRUE(wait_until(
        [&] {
            auto r = client.Get("/data/aircraft.json");
            // The order matters: r is null when the request failed, and parse throws on a body
            // that is not JSON, so both are ruled out first.
            return r && r->status == 200 && !nlohmann::json::parse(r->body)["aircraft"].empty();
        },
        30));
    EXPECT_TRUE(wait_until([&] { return file_exists(dir.file("aircraft.json")); }, 30));
    // Asked after all the feeds have delivered, when a program that had read the x and the 200
    // would have had ample time to end.
    EXPECT_TRUE(station_running(&s)) << "the input was read";

    EXPECT_EQ(station_stop(&s, SIGTERM), 0);
    std::string err = station_err(&s);
    std::string summary = station_wait_err(&s, "modes-console: live ended: ", 1);
    EXPECT_NE(summary.find(" frames, "), std::string::npos) << err;
    EXPECT_NE(summary.find(" aircraft, "), std::string::npos) << err;
    EXPECT_NE(summary.find(" sentences sent; lost: "), std::string::npos) << err;
    EXPECT_GT(file_size(dir.file("File.log")), 0u);
    // The menu never showed.
    EXPECT_EQ(station_out(&s).find("Selection commande"), std::string::npos);
    // The clients are closed after the stop, so the program has had to end cleanly with
    // connections still open.
    for (int fd : {raw_fd, sbs_fd, beast_fd}) close(fd);
}

TEST(ConsoleLive, sighup_in_live_reopens_file_log_and_sigint_ends_it) {
    TempDir dir;
    StationRun s;
    ASSERT_TRUE(station_start(&s, modes_binary(), {"--live"}, dir.path));
    std::string log = dir.file("File.log");
    // Waiting for some content first makes sure that the log is open and being written when it is
    // renamed.
    ASSERT_TRUE(wait_until([&] { return file_size(log) > 500; }, 30));
    // A rename does not disturb an open descriptor: the program goes on writing to the renamed
    // file until SIGHUP makes it open File.log anew.
    ASSERT_EQ(rename(log.c_str(), dir.file("File.log.1").c_str()), 0);
    size_t rotated = file_size(dir.file("File.log.1"));
    kill(s.p.pid, SIGHUP);
    // A new File.log fills while the renamed one stops growing once the reopen is done.
    EXPECT_TRUE(wait_until([&] { return file_size(log) > 500; }, 30));
    // The default action of SIGHUP is to end the process, so still running shows that the signal
    // was handled.
    EXPECT_TRUE(station_running(&s));
    // At least, not equal: lines may still have reached the renamed file between the size being
    // taken and the reopen.
    EXPECT_GE(file_size(dir.file("File.log.1")), rotated);
    EXPECT_EQ(station_stop(&s, SIGINT), 0);
    EXPECT_NE(station_err(&s).find("modes-console: live ended: "), std::string::npos);
}

TEST(ConsoleLive, a_feed_that_cannot_open_stops_the_program_before_the_menu) {
    TempDir dir;
    // This listener holds its port until the loop is over, so the four cases that ask for the port
    // fail at listening, whichever feed it is.
    int taken = loopback_listener();
    std::string port = std::to_string(port_of(taken));
    struct Case {
        std::vector<std::string> args;
        const char* said;  // expected in the one line on standard error
    } cases[] = {
        {{"--sbs-out", port}, "modes-console: SBS feed: cannot listen on 127.0.0.1:"},
        {{"--raw-out", port}, "modes-console: raw feed: cannot listen on 127.0.0.1:"},
        {{"--beast-out", port}, "modes-console: Beast feed: cannot listen on 127.0.0.1:"},
        {{"--http", port}, "modes-console: map page: cannot listen on 127.0.0.1:"},
        {{"--json", dir.file("missing")}, "modes-console: --json: "},
        {{"--raw-out", "127.0.0.1:99999"}, "modes-console: --raw-out: expected [HOST:]PORT"},
    };
    for (const Case& c : cases) {
        // Without serial ports the refusal can come from nothing but the option under test.
        std::vector<std::string> args = {"--com1", "none", "--com2", "none"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The 200 would end the program at the menu, so a case that wrongly got that far fails on
        // its status and output instead of hanging.
        RunResult r = run_binary(args, "200\n", dir.path);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_EQ(r.out, "") << c.said;
        // rfind with position 0 is a prefix test: the refusal must be the first thing on standard
        // error, with nothing said before it.
        EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
    }
    close(taken);
}

// Replay of a file whose frames carry receiver clocks ('@' + 12 digits): the raw feed
// gives back each frame the sky accepted with its clock, in order, and the Beast feed
// the same frames with the same clocks. The clocks are chosen with 0x1A bytes in them.
TEST(ConsoleLive, replay_feeds_the_frames_with_their_clocks) {
    TempDir dir;
    std::ifstream in(std::string(MODES_TEST_DATA) + "/data/traffic-toulouse-2020-02-12.txt");
    std::string line, file;
    std::vector<std::string> sent;  // "CLOCKHEX" of each frame in the file
    // 0x1A is the byte that opens a Beast record, and inside one it is sent twice. Clocks that
    // contain it show whether the doubling is done and undone.
    uint64_t clock = 0x1A1A00000000ull;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line[0] != '*') continue;
        // In "*5D4840D6F8740F;" the semicolon is at index 15, so 14 characters are taken from
        // index 1: the hex digits without their marks.
        std::string hex = line.substr(1, line.find(';') - 1);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%012llX", static_cast<unsigned long long>(clock));
        file += std::string("@") + digits + hex + ";\n";
        // Kept without '@' and ';', the form to which the output of both feeds is brought back
        // below, so that plain string comparison is enough.
        sent.push_back(std::string(digits) + hex);
        clock += 0x1A0000 + 12000;  // about a millisecond and a bit apart
    }
    write_file(dir.file("timed.txt"), file);
    StationRun s;
    ASSERT_TRUE(
        station_start(&s, modes_binary(),
                      {"--com1", "none", "--com2", "none", "--raw-out", "0", "--beast-out", "0"},
                      dir.path, "", true));
    uint16_t raw = station_port(&s, "raw feed");
    uint16_t beast = station_port(&s, "Beast feed");
    ASSERT_NE(raw, 0);
    ASSERT_NE(beast, 0);
    // Both clients connect before the script is written, so the replay cannot begin ahead of them.
    int raw_fd = connect_to(raw), beast_fd = connect_to(beast);
    // The script picks menu entry 2, names the file, gives one n per frame and one to spare,
    // leaves with x and ends the program with 200.
    std::string script = "2\ntimed.txt\n" + std::string(sent.size() + 1, 'n') + "x200\n";
    ASSERT_EQ(write(s.p.in_fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    // The -1 marks the descriptor as closed, so that it is not used again through s.
    close(s.p.in_fd);
    s.p.in_fd = -1;
    // Reading to the close, not to a byte count, gives the complete output, so a frame too many
    // would be seen as well as one missing.
    std::string raw_text = read_until_closed(raw_fd, 60);
    std::string beast_bytes = read_until_closed(beast_fd, 60);
    EXPECT_EQ(station_stop(&s, SIGTERM), 0);

    std::vector<std::string> got;
    std::istringstream lines(raw_text);
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.front(), '@') << line;
        ASSERT_EQ(line.back(), ';') << line;
        got.push_back(line.substr(1, line.size() - 2));
    }
    // At least every DF 17 of the file (clean extended squitters), in the file's order.
    EXPECT_GE(got.size(), 23u);
    // The sky may refuse frames, so got need not equal sent but must be a subsequence of it: at
    // moves forward over the refused ones and never back.
    size_t at = 0;
    for (const std::string& g : got) {
        while (at < sent.size() && sent[at] != g) ++at;
        ASSERT_LT(at, sent.size()) << g << " is not a frame of the file, or out of order";
        // Stepping past the match makes a frame that was sent out twice fail, as its clock occurs
        // once in sent.
        ++at;
    }
    BeastReader reader;
    std::vector<BeastRecord> records;
    beast_read(&reader, beast_bytes, &records);
    EXPECT_EQ(reader.bad, 0u);
    // Fatal on a difference, because the loop below indexes got by the record's number.
    ASSERT_EQ(records.size(), got.size());
    for (size_t i = 0; i < records.size(); ++i) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%012llX",
                      static_cast<unsigned long long>(records[i].clock12));
        EXPECT_EQ(std::string(digits) + bytes_hex(records[i].frame.data(), records[i].frame.size()),
                  got[i]);
        // Beast marks a 7-byte Mode S frame with type '2' and a 14-byte one with '3'.
        EXPECT_EQ(records[i].type, records[i].frame.size() == 7 ? '2' : '3');
    }
    close(raw_fd);
    close(beast_fd);
}

TEST(ConsoleLive, the_man_page_names_every_option_of_the_help) {
    RunResult help = run_binary({"--help"}, "", ".");
    std::string man = read_file(std::string(modes_source_dir()) + "/doc/modes-console.1");
    ASSERT_FALSE(man.empty());
    std::set<std::string> options;
    // Two spaces before the dashes tell an option's own entry from a mention within a sentence.
    // For "  --raw-out PORT" found at 0, the name starts at 4 and ends at the space at 11, which
    // gives raw-out.
    for (size_t at = help.out.find("  --"); at != std::string::npos;
         at = help.out.find("  --", at + 1)) {
        size_t end = help.out.find_first_of(" =\n", at + 4);
        options.insert(help.out.substr(at + 4, end - at - 4));
    }
    // Without a minimum, a change in the help's layout could leave the set empty and the loop
    // below would check nothing.
    EXPECT_GE(options.size(), 15u);
    for (const std::string& o : options) {
        std::string roff;
        // The man page's source writes a literal hyphen as \-, so raw-out is looked for as
        // raw\-out.
        for (char c : o) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find("\\-\\-" + roff), std::string::npos) << "--" << o;
    }
    // The two literals are joined by the compiler, so MODES_VERSION has to be a string literal.
    EXPECT_NE(man.find("modes-console " MODES_VERSION), std::string::npos);
}

}  // namespace
