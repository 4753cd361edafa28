// The real modes-decode as a user runs it: files good and bad, compressed and not,
// standard input, --jobs, closed standard descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batch/compressed.h"
#include "receiver/adsb_commb.h"
#include "receiver/adsb_encoder.h"
#include "support/hex_line.h"
#include "support/run_binary.h"

namespace {

const std::string DATA = std::string(MODES_TEST_DATA) + "/data/";

RunResult decode(const std::vector<std::string>& args, const std::string& stdin_data = "",
                 const std::string& cwd = "") {
    return run_program(MODES_DECODE_BINARY, args, stdin_data, cwd, 120);
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The CSV body: the header line dropped.
std::string body(const std::string& csv) {
    size_t nl = csv.find('\n');
    return nl == std::string::npos ? "" : csv.substr(nl + 1);
}

// The value of a row of the --stats table ("  name    value").
std::string stat_row(const std::string& err, const std::string& name) {
    size_t at = err.find("  " + name + " ");
    if (at == std::string::npos) return "missing";
    size_t end = err.find('\n', at);
    std::string s = err.substr(at + name.size() + 2, end - at - name.size() - 2);
    return s.substr(s.find_first_not_of(' '));
}

TEST(BatchProgram, a_bad_input_is_named_its_output_so_far_kept_and_the_others_go_on) {
    TempDir dir;
    const std::string good = read_file(DATA + "traffic-toulouse-2020-02-12.txt");
    const std::string other = read_file(DATA + "antirez-modes1.txt");
    const std::string gz = gzip_of(good);
    write_file(dir.file("good.txt"), good);
    write_file(dir.file("cut.gz"), gz.substr(0, gz.size() * 2 / 3));
    write_file(dir.file("other.txt.zst"), zstd_of(other));
    const std::vector<std::string> files = {"good.txt", "absent.txt", "cut.gz", "other.txt.zst"};

    RunResult whole_good = decode({"good.txt"}, "", dir.path);
    RunResult whole_other = decode({"other.txt.zst"}, "", dir.path);
    ASSERT_EQ(whole_good.status, 0) << whole_good.err;
    ASSERT_EQ(whole_other.status, 0) << whole_other.err;
    EXPECT_EQ(whole_good.err, "");

    for (const char* jobs : {"1", "3"}) {
        std::vector<std::string> args = {"--jobs", jobs};
        args.insert(args.end(), files.begin(), files.end());
        RunResult r = decode(args, "", dir.path);
        EXPECT_EQ(r.status, 1) << jobs;
        EXPECT_EQ(r.err,
                  "modes-decode: absent.txt: No such file or directory\n"
                  "modes-decode: cut.gz: truncated gzip data; the rows before it are written\n")
            << jobs;
        // good.txt whole, then what cut.gz held before its cut (a start of good.txt's
        // records), then other.txt.zst whole.
        std::string out = body(r.out);
        const std::string g = body(whole_good.out), o = body(whole_other.out);
        ASSERT_EQ(out.compare(0, g.size(), g), 0) << jobs;
        ASSERT_GE(out.size(), g.size() + o.size());
        EXPECT_EQ(out.compare(out.size() - o.size(), o.size(), o), 0) << jobs;
        std::string partial = out.substr(g.size(), out.size() - g.size() - o.size());
        EXPECT_GT(partial.size(), 0u) << jobs;
        EXPECT_EQ(g.compare(0, partial.size(), partial), 0) << jobs;
    }
}

TEST(BatchProgram, usage_errors_exit_2_with_no_output) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--messages", "--aircraft"},
                                          {"--format", "tsv", "x.txt"},
                                          {"--nope"}}) {
        RunResult r = decode(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("modes-decode: ", 0), 0u) << r.err;
    }
    RunResult help = decode({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: modes-decode", 0), 0u);
}

TEST(BatchProgram, reader_rules_crlf_ctrl_z_noise_and_spoilt_frames_are_counted) {
    TempDir dir;
    // Line 1 noise, 2 a frame in CRLF, 3 blank, 4 a frame with noise after it, 5 a spoilt
    // frame, 6 a frame too short for Mode S, 7 the same aircraft again, 8 a frame cut by
    // Ctrl-Z: it and all after it are never read.
    const std::string text =
        "# recorded at the field\r\n"
        "*8D4840D6202CC371C32CE0576098;\r\n"
        "\r\n"
        "*8D4840D6202CC371C32CE0576098; rssi -12\n"
        "*8D4840D6202CC3Z1C32CE0576098;\n"
        "*8D4840;\n"
        "*8D4840D6202CC371C32CE0576098;\n"
        "*8D4840D6\x1a"
        "202CC371C32CE0576098;\n"
        "*8D4840D6202CC371C32CE0576098;\n";
    write_file(dir.file("f.txt"), text);
    RunResult r = decode({"--stats", "f.txt"}, "", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_EQ(out[1].substr(0, 14), ",,2,17,4,,4840");
    EXPECT_EQ(out[2].substr(0, 14), ",,4,17,4,,4840");
    EXPECT_EQ(out[3].substr(0, 14), ",,7,17,4,,4840");
    auto row = [&](const char* name) { return stat_row(r.err, name); };
    EXPECT_EQ(row("lines"), "8") << r.err;
    EXPECT_EQ(row("lines with no frame"), "1") << r.err;
    EXPECT_EQ(row("frames read"), "4") << r.err;
    EXPECT_EQ(row("frame texts rejected"), "2") << r.err;  // the Z, and the one Ctrl-Z cut
    EXPECT_EQ(row("frames not 56 or 112 bits"), "1") << r.err;
    EXPECT_EQ(row("frames fed to the sky"), "3") << r.err;
    EXPECT_EQ(row("accepted"), "3") << r.err;
}

TEST(BatchProgram, lines_across_read_blocks_keep_their_numbers_and_counts) {
    TempDir dir;
    // About 3.5 MB: frames, noise and frames with a carriage return inside cross the
    // reader's blocks (128 KiB) wherever they fall.
    std::string text;
    std::vector<int> frame_lines;
    int line = 0, noise = 0;
    for (int i = 0; text.size() < 3500000; ++i) {
        ++line;
        switch (i % 4) {
            case 0:
                text += "*8D4840D6202CC371C32CE0576098;\r\n";
                frame_lines.push_back(line);
                break;
            case 1:
                text += "a line of noise, ";
                text += std::to_string(i);
                text += '\n';
                ++noise;
                break;
            case 2:
                text += "*8D4840D6202C\rC371C32CE0576098;\n";  // the reader drops the CR
                frame_lines.push_back(line);
                break;
            default:
                text += "   \n";  // blank: not noise
        }
    }
    write_file(dir.file("f.txt"), text);
    RunResult r = decode({"--stats", "f.txt"}, "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), frame_lines.size() + 1);
    for (size_t i = 0; i < frame_lines.size(); ++i) {
        std::string want = ",,";
        want += std::to_string(frame_lines[i]);
        want += ',';
        ASSERT_EQ(out[i + 1].compare(0, want.size(), want), 0) << out[i + 1] << " " << want;
    }
    EXPECT_EQ(stat_row(r.err, "lines"), std::to_string(line)) << r.err;
    EXPECT_EQ(stat_row(r.err, "lines with no frame"), std::to_string(noise)) << r.err;
    EXPECT_EQ(stat_row(r.err, "accepted"), std::to_string(frame_lines.size())) << r.err;
}

TEST(BatchProgram, times_come_from_each_frames_own_clock) {
    TempDir dir;
    // 0x000000B71B00 = 12,000,000 ticks of the 12 MHz clock: 1 s; 0x000008F0D180 =
    // 150,000,000: 12.5 s. A recorder's line gives seconds since 1970; a bare frame none.
    write_file(dir.file("f.txt"),
               "@000000B71B008D4840D6202CC371C32CE0576098;\n"
               "@000008F0D1808D4840D6202CC371C32CE0576098;\n"
               "1581502020.117815 *8D4840D6202CC371C32CE0576098;\n"
               "*8D4840D6202CC371C32CE0576098;\n");
    RunResult r = decode({"f.txt"}, "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 5u) << r.out;
    EXPECT_EQ(out[1].substr(0, 20), "1.000000,12000000,1,");
    EXPECT_EQ(out[2].substr(0, 22), "12.500000,150000000,2,");
    EXPECT_EQ(out[3].substr(0, 21), "1581502020.117815,,3,");
    EXPECT_EQ(out[4].substr(0, 4), ",,4,");
    RunResult json = decode({"--format", "jsonl", "f.txt"}, "", dir.path);
    std::vector<std::string> lines = lines_of(json.out);
    ASSERT_EQ(lines.size(), 4u) << json.out;
    EXPECT_EQ(lines[0].rfind("{\"time\":1.000000,\"clock\":12000000,\"line\":1,", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[2].rfind("{\"time\":1581502020.117815,\"line\":3,", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("{\"line\":4,", 0), 0u) << lines[3];
}

// A recorder's time is a measurement: it comes back with the digits it came with, none
// rounded, added or lost, however many there are and whatever their values.
TEST(BatchProgram, a_recorders_time_comes_back_exactly_as_written) {
    const char* const times[] = {
        "1700000000.400683",      // a sum of tenths, hundredths... gave .400684
        "1700000000.922659",      // ... and .922660
        "1700000000.4",           // one digit stays one
        "1700000000.000001",      //
        "1700000000.999999",      // no carry into the seconds
        "1700000000.123456789",   // nine digits stay nine
        "1753827785.8086092",     // seven, as a real recorder writes them
        "0.000000001",            //
        "99999999999.999999999",  // twenty digits, the most a time has
        "18446744073709551609",   // the most whole seconds
        "1700000000",             // no fraction
    };
    std::string text;
    for (const char* t : times) text += std::string(t) + " *8D4840D6202CC371C32CE0576098;\n";
    TempDir dir;
    write_file(dir.file("f.txt"), text);
    std::vector<std::string> csv = lines_of(decode({"f.txt"}, "", dir.path).out);
    std::vector<std::string> json =
        lines_of(decode({"--format", "jsonl", "f.txt"}, "", dir.path).out);
    ASSERT_EQ(csv.size(), std::size(times) + 1);
    ASSERT_EQ(json.size(), std::size(times));
    for (size_t i = 0; i < std::size(times); ++i) {
        EXPECT_EQ(csv[i + 1].substr(0, csv[i + 1].find(',')), times[i]);
        std::string head = std::string("{\"time\":") + times[i] + ",";
        EXPECT_EQ(json[i].substr(0, head.size()), head);
    }
}

// An aircraft's first and last times are those of its first and last lines, as written.
TEST(BatchProgram, an_aircrafts_times_are_its_lines_times_as_written) {
    const std::string path = DATA + "rs1090-short-flights-ts.txt";
    std::vector<std::string> in = lines_of(read_file(path));
    std::vector<std::string> out = lines_of(decode({"--aircraft", path}).out);
    ASSERT_GT(out.size(), 2u);
    auto field = [](const std::string& row, int k) {
        size_t at = 0;
        for (int i = 0; i < k; ++i) at = row.find(',', at) + 1;
        return row.substr(at, row.find(',', at) - at);
    };
    auto column = [&](const std::string& name) {
        for (int k = 0; field(out[0], k) != out[0]; ++k)
            if (field(out[0], k) == name) return k;
        return -1;
    };
    const int first_time = column("first_time"), last_time = column("last_time");
    const int first_line = column("first_line"), last_line = column("last_line");
    ASSERT_GE(std::min({first_time, last_time, first_line, last_line}), 0) << out[0];
    for (size_t i = 1; i < out.size(); ++i) {
        size_t first = std::stoul(field(out[i], first_line)),
               last = std::stoul(field(out[i], last_line));
        ASSERT_LE(last, in.size());
        EXPECT_EQ(field(out[i], first_time), in[first - 1].substr(0, in[first - 1].find(' ')))
            << out[i];
        EXPECT_EQ(field(out[i], last_time), in[last - 1].substr(0, in[last - 1].find(' ')))
            << out[i];
    }
}

// A5AA20 of the recording, worked from its frames' bits (tests/modes/adsb_status_test.cpp):
// operational status version 2, NIC-A 1, NACp 10, GVA 2, SDA 2, SIL 3 per hour, NIC baro
// 1; TC 11 positions with NIC-B 1 (NIC 9, under 75 m); velocity NACv 2; last target
// state 4000 ft MCP, 1015.2 hPa, altitude hold. Both formats carry them.
TEST(BatchProgram, the_accuracy_and_selected_state_keys_reach_both_formats) {
    const std::string path = DATA + "rs1090-short-flights-ts.txt";
    std::string row;
    for (const std::string& l : lines_of(decode({"--aircraft", "--format", "jsonl", path}).out))
        if (l.find("\"hex\":\"a5aa20\"") != std::string::npos) row = l;
    for (const char* kv :
         {"\"type\":\"adsb_icao\"", "\"nav_altitude_mcp\":4000", "\"nav_qnh\":1015.2",
          "\"nav_modes\":[\"althold\"],\"nic\":9,\"rc\":75,\"nic_baro\":1,\"nac_p\":10,"
          "\"nac_v\":2,\"sil\":3,\"sil_type\":\"perhour\",\"gva\":2,\"sda\":2"})
        EXPECT_NE(row.find(kv), std::string::npos) << kv << " in " << row;
    std::string csv_row;
    for (const std::string& l : lines_of(decode({"--aircraft", path}).out))
        if (l.rfind("a5aa20,", 0) == 0) csv_row = l;
    EXPECT_NE(csv_row.find(",adsb_icao,4000,,1015.2,,althold,9,75,1,10,2,3,perhour,2,2,"),
              std::string::npos)
        << csv_row;
}

// 42460C's ADS-B says airborne at 34,000 ft; a real DF 21 reply 5.8 s later says "on the
// ground" (flight status 3). The reply's flag is not taken, in its record or the aircraft's.
TEST(BatchProgram, a_replys_ground_flag_leaves_an_aircraft_airborne_by_its_adsb) {
    constexpr uint32_t HEARD = 0x42460C;
    auto position = [](bool odd) {
        return hex_line(adsb_extended_squitter(
            5, HEARD, adsb_me_airborne_position(11, 34000, false, 52.1, 4.9, odd)));
    };
    std::string velocity =
        hex_line(adsb_extended_squitter(5, HEARD, adsb_me_airborne_velocity(418, 95, 0, 200)));
    TempDir dir;
    write_file(dir.file("f.txt"), "1700000100.0 " + position(false) + "\n1700000100.6 " +
                                      position(true) + "\n1700000101.2 " + velocity +
                                      "\n1700000107.0 *AB2F8306E80E084B715DA4C24BD3;\n");
    std::vector<std::string> messages =
        lines_of(decode({"--format", "jsonl", "f.txt"}, "", dir.path).out);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_NE(messages[3].find("\"line\":4,\"df\":21,\"hex\":\"42460c\""), std::string::npos)
        << messages[3];
    EXPECT_EQ(messages[3].find("\"ground\""), std::string::npos) << messages[3];
    std::vector<std::string> aircraft =
        lines_of(decode({"--aircraft", "--format", "jsonl", "f.txt"}, "", dir.path).out);
    ASSERT_EQ(aircraft.size(), 1u);
    EXPECT_NE(aircraft[0].find("\"alt_baro\":34000,"), std::string::npos) << aircraft[0];
    EXPECT_NE(aircraft[0].find("\"ground\":false,"), std::string::npos) << aircraft[0];
    EXPECT_NE(aircraft[0].find("\"messages\":4,"), std::string::npos) << aircraft[0];
}

TEST(BatchProgram, recordings_of_replies_alone_need_trusted_addresses) {
    // junzis/pyModeS sample_data_commb_df21.csv (GPL-3.0): DF 21 replies of BDS 6,0, 4,0,
    // 5,0, 2,0 and 1,0 (tests/modes/bds*_test.cpp), with no DF 11/17 of their aircraft;
    // then two made here: an empty MB field, and one 5,0 and 6,0 both fit.
    const AdsbMe both = adsb_mb_track_turn({{true, 5}, {true, 250.3}, {true, 404}, {}, {}});
    const std::string text =
        "*A8000D9FA55A032DBFFC000D8123;\n*A8001719C4600030AA0000F6C26A;\n"
        "*A80001AAFFFD7332BFFCD73D2593;\n*A800079E2010C2395C1820041476;\n"
        "*A800178D10010080F50000D5893C;\n" +
        hex_line(adsb_commb_identity(0, 0x4840D6, 0, AdsbMe{})) + "\n" +
        hex_line(adsb_commb_identity(0, 0x4840D6, 0, both)) + "\n";
    TempDir dir;
    write_file(dir.file("replies.txt"), text);
    write_file(dir.file("two.txt"), "# the first two\n406674\n  471F6D  # 4,0\n\n");
    write_file(dir.file("bad.txt"), "406674\n47-1F6D\n");
    const auto column = [](const std::string& line, int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) at = line.find(',', at) + 1;
        return line.substr(at, line.find(',', at) - at);
    };

    RunResult r = decode({"--stats", "replies.txt"}, "", dir.path);
    EXPECT_EQ(body(r.out), "");
    EXPECT_EQ(stat_row(r.err, "refused by parity"), "7") << r.err;

    r = decode({"--stats", "--trust-addresses", "all", "replies.txt"}, "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 8u) << r.out;
    EXPECT_EQ(column(out[0], 5), "bds");
    const char* const bds[] = {"60", "40", "50", "20", "10", "", ""};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(column(out[i + 1], 5), bds[i]) << out[i + 1];
    EXPECT_EQ(column(out[4], 6), "3c674d");
    EXPECT_EQ(stat_row(r.err, "Comm-B replies"), "7") << r.err;
    EXPECT_EQ(stat_row(r.err, "fitting no register"), "1") << r.err;
    EXPECT_EQ(stat_row(r.err, "fitting several"), "1") << r.err;
    EXPECT_EQ(stat_row(r.err, "BDS 5,0"), "1") << r.err;

    r = decode({"--format=jsonl", "--trust-addresses=two.txt", "replies.txt"}, "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    out = lines_of(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    EXPECT_NE(out[1].find("\"bds\":\"40\",\"hex\":\"471f6d\""), std::string::npos) << out[1];

    r = decode({"--trust-addresses", "bad.txt", "replies.txt"}, "", dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("bad.txt line 2: expected a 24-bit hex address"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(BatchProgram, standard_input_takes_a_compressed_stream_and_o_writes_a_file) {
    TempDir dir;
    const std::string text = read_file(DATA + "antirez-modes1.txt");
    RunResult plain = decode({DATA + "antirez-modes1.txt"});
    RunResult piped = decode({"--output", "out.csv", "-"}, zstd_of(text), dir.path);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(read_file(dir.file("out.csv")), plain.out);
    RunResult bad = decode({"-"}, gzip_of(text).substr(0, 200), dir.path);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err,
              "modes-decode: standard input: truncated gzip data; the rows before it are "
              "written\n");
}

TEST(BatchProgram, jobs_give_the_output_of_one_file_after_the_other_each_with_its_own_sky) {
    TempDir dir;
    std::vector<std::string> files;
    for (const char* name :
         {"traffic-toulouse-2020-02-12.txt", "antirez-modes1.txt", "rs1090-short-flights.txt",
          "rs1090-short-flights-ts.txt", "traffic-toulouse-2020-02-12-ts.txt"})
        files.push_back(DATA + name);
    // The same aircraft in two files: a sky per file counts them twice.
    files.push_back(DATA + "traffic-toulouse-2020-02-12.txt");
    for (std::vector<std::string> mode : {std::vector<std::string>{},
                                          {"--aircraft"},
                                          {"--format", "jsonl"},
                                          {"--aircraft", "--format", "jsonl"}}) {
        std::vector<std::string> args = mode;
        args.insert(args.end(), files.begin(), files.end());
        std::vector<std::string> seq = args, par = args;
        seq.insert(seq.begin(), {"--jobs", "1"});
        par.insert(par.begin(), {"--jobs", "4"});
        RunResult one = decode(seq), four = decode(par);
        ASSERT_EQ(one.status, 0) << one.err;
        ASSERT_EQ(four.status, 0) << four.err;
        EXPECT_GT(lines_of(one.out).size(), files.size());
        EXPECT_EQ(four.out, one.out);
        bool csv = std::find(mode.begin(), mode.end(), "jsonl") == mode.end();
        std::string joined = csv ? one.out.substr(0, one.out.find('\n') + 1) : "";
        for (const std::string& f : files) {
            std::vector<std::string> alone = mode;
            alone.push_back(f);
            RunResult r = decode(alone);
            joined += csv ? body(r.out) : r.out;
        }
        EXPECT_EQ(one.out, joined);
    }
}

// Runs argv (argv[0] the program's path) in a child once setup, run there, returns true;
// its exit status, or 128 + the signal.
template <typename Setup>
int run_child(std::vector<std::string> argv, Setup setup) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!setup()) _exit(126);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs sh in cwd with standard output on path, opened with flags: "head", modes-decode
// with args, "tail", each after the other through the same descriptor.
int run_between_lines(const std::string& cwd, const std::string& path, int flags,
                      const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "echo head; \"$0\" \"$@\"; echo tail",
                                     MODES_DECODE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(argv, [&] {
        int fd = open(path.c_str(), flags | O_WRONLY | O_CREAT, 0644);
        return fd >= 0 && dup2(fd, 1) >= 0 && chdir(cwd.c_str()) == 0;
    });
}

TEST(BatchProgram, jobs_write_in_file_order_to_every_kind_of_output) {
    TempDir dir;
    // Files of several MB of rows (more than a job keeps in memory) between small ones
    // (more than there are jobs), so that jobs wait for their place in memory, in
    // temporary files and while still decoding.
    std::string a, b;
    for (int i = 0; i < 150; ++i) a += read_file(DATA + "traffic-toulouse-2020-02-12.txt");
    for (int i = 0; i < 40; ++i) b += read_file(DATA + "rs1090-short-flights-ts.txt");
    write_file(dir.file("a.txt"), a);
    write_file(dir.file("b.txt"), b);
    std::vector<std::string> files = {"a.txt"};
    for (const char* name :
         {"antirez-modes1.txt", "rs1090-short-flights.txt", "traffic-toulouse-2020-02-12-ts.txt",
          "antirez-modes1.txt", "rs1090-short-flights.txt", "traffic-toulouse-2020-02-12.txt"})
        files.push_back(DATA + name);
    files.insert(files.end(), {"b.txt", DATA + "antirez-modes1.txt", "a.txt", "b.txt"});
    std::vector<std::string> seq = {"--jobs", "1", "--stats"}, par = {"--jobs", "4", "--stats"};
    seq.insert(seq.end(), files.begin(), files.end());
    par.insert(par.end(), files.begin(), files.end());
    RunResult one = decode(seq, "", dir.path);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_GT(one.out.size(), size_t(8) << 20);  // several 1 MiB buffers a file

    RunResult piped = decode(par, "", dir.path);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == one.out);
    EXPECT_EQ(piped.err, one.err);
    // Standard output a regular file, at an offset; the same opened to append.
    for (int flags : {O_TRUNC, O_TRUNC | O_APPEND}) {
        EXPECT_EQ(run_between_lines(dir.path, dir.file("out.csv"), flags, par), 0) << flags;
        EXPECT_TRUE(read_file(dir.file("out.csv")) == "head\n" + one.out + "tail\n") << flags;
    }
    // -o a file, and /dev/null: the same counts.
    std::vector<std::string> to_file = par;
    to_file.insert(to_file.begin(), {"-o", "out.csv"});
    RunResult written = decode(to_file, "", dir.path);
    EXPECT_EQ(written.err, one.err);
    EXPECT_TRUE(read_file(dir.file("out.csv")) == one.out);
    to_file[1] = "/dev/null";
    RunResult nowhere = decode(to_file, "", dir.path);
    EXPECT_EQ(nowhere.status, 0);
    EXPECT_EQ(nowhere.err, one.err);
}

TEST(BatchProgram, an_output_that_cannot_be_written_is_named_and_exits_1) {
    for (const char* jobs : {"1", "2"}) {
        RunResult r = decode({"--jobs", jobs, "-o", "/dev/full", DATA + "antirez-modes1.txt",
                              DATA + "rs1090-short-flights.txt"});
        EXPECT_EQ(r.status, 1) << jobs;
        EXPECT_EQ(r.err, "modes-decode: cannot write /dev/full: No space left on device\n") << jobs;
    }
    RunResult r = decode({"-o", "/nonexistent-folder/out.csv", DATA + "antirez-modes1.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "modes-decode: cannot open /nonexistent-folder/out.csv: No such file or directory\n");
}

// Runs modes-decode with some of its standard descriptors closed.
int run_with_closed(const std::vector<int>& closed, const std::vector<std::string>& args,
                    const std::string& cwd) {
    std::vector<std::string> argv = {MODES_DECODE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(argv, [&] {
        if (chdir(cwd.c_str()) != 0) return false;
        for (int fd : closed) close(fd);
        return true;
    });
}

TEST(BatchProgram, closed_standard_descriptors_never_take_an_input_or_the_output) {
    TempDir dir;
    const std::string text = read_file(DATA + "traffic-toulouse-2020-02-12.txt");
    write_file(dir.file("in.txt"), text);
    RunResult expected = decode({"in.txt"}, "", dir.path);
    // All three closed: out.csv and in.txt would otherwise become descriptors 0 and 1.
    EXPECT_EQ(run_with_closed({0, 1, 2}, {"-o", "out.csv", "in.txt"}, dir.path), 0);
    EXPECT_EQ(read_file(dir.file("out.csv")), expected.out);
    EXPECT_EQ(read_file(dir.file("in.txt")), text);
    // Standard output closed: the records go nowhere, the input stays as it was.
    EXPECT_EQ(run_with_closed({1}, {"in.txt"}, dir.path), 0);
    EXPECT_EQ(read_file(dir.file("in.txt")), text);
    // A failure still sets the status when nobody can read the message.
    EXPECT_EQ(run_with_closed({2}, {"-o", "out.csv", "absent.txt"}, dir.path), 1);
}

}  // namespace
