// The command line: argument vectors and the configuration or the message they give.
#include "app/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace {

// Output of one stream (STDOUT_FILENO or STDERR_FILENO) while a call runs.
class Capture {
   public:
    // Redirects the descriptor itself, so both stdio output and direct writes are caught. The
    // flush comes first: text still buffered from before would otherwise land in the temporary
    // file and be counted as the call's output.
    explicit Capture(int fd) : fd_(fd) {
        fflush(nullptr);
        tmp_ = tmpfile();
        saved_ = dup(fd_);
        dup2(fileno(tmp_), fd_);
    }
    // Puts the stream back even when nobody called end(); after an explicit end() this does
    // nothing more.
    ~Capture() { end(); }
    // Restores the stream and returns what was caught. Flushing has to come before dup2, or text
    // still in the stdio buffer would go to the real stream and be missing from the result.
    // Further calls return the same text.
    std::string end() {
        if (saved_ >= 0) {
            fflush(nullptr);
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
            // The redirected descriptor shares its file offset with tmp_, so after the writes the
            // offset stands at the end and a read from there would find nothing.
            rewind(tmp_);
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, tmp_)) > 0) text_.append(buf, n);
            fclose(tmp_);
        }
        return text_;
    }

   private:
    int fd_;
    // Goes back to -1 once the stream is restored, which keeps end() from closing the descriptor
    // and the file twice.
    int saved_ = -1;
    FILE* tmp_ = nullptr;
    std::string text_;
};

struct Parsed {
    // As the tests below expect it: 0 to go on with the options, 1 after --help or --version, 2
    // when the command line is refused.
    int result;
    ConsoleOptions options;  // its endpoints point into args, as into argv
    std::string out;
    std::string err;
    // Shared, not held by value: a copy of Parsed then refers to the same strings, and the
    // endpoint pointers stay good as long as one copy lives.
    std::shared_ptr<std::vector<std::string>> args;
};

// Builds an argv as main() would receive it, runs options_parse with both streams captured, and
// returns the result together with the strings the options point into.
Parsed parse(const std::vector<std::string>& words) {
    Parsed p;
    p.args = std::make_shared<std::vector<std::string>>(words);
    std::vector<std::string>& args = *p.args;
    // Must be done before any pointer is taken, since inserting moves the strings and may
    // reallocate the vector.
    args.insert(args.begin(), "modes-console");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // argv[argc] is a null pointer, as the C standard promises to main(). The count passed below
    // is args.size(), which leaves it out.
    argv.push_back(nullptr);
    Capture out(STDOUT_FILENO), err(STDERR_FILENO);
    p.result = options_parse(int(args.size()), argv.data(), &p.options);
    p.err = err.end();
    p.out = out.end();
    return p;
}

// Second line of a usage error. The refusal of --view table without a terminal, tested at the end,
// comes without it.
const char HINT[] = "modes-console: try 'modes-console --help' for the options\n";

TEST(Options, no_arguments_give_the_built_in_receiver_on_com1_and_nothing_on_com2) {
    Parsed p = parse({});
    ASSERT_EQ(p.result, 0);
    EXPECT_STREQ(p.options.machine.endpoint[0], "demo");
    EXPECT_STREQ(p.options.machine.endpoint[1], "none");
    EXPECT_EQ(p.options.machine.uart[0], UART_16550A);
    EXPECT_EQ(p.options.machine.uart[1], UART_16550A);
    EXPECT_DOUBLE_EQ(p.options.machine.demo_lat, 48.60);
    EXPECT_DOUBLE_EQ(p.options.machine.demo_lon, 2.35);
    EXPECT_EQ(p.options.machine.demo_seed, 1u);
    // Joining the two streams checks in one step that neither received anything.
    EXPECT_EQ(p.out + p.err, "");
}

// Each row states all the settings compared, also those its arguments leave alone, so an option
// that disturbs another one's setting is caught. The limits are included: 90,180 is accepted, and
// so is seed 4294967295, the largest uint32_t; the next test refuses 91 and 4294967296.
TEST(Options, accepted_vectors_set_the_configuration) {
    struct {
        std::vector<std::string> args;  // input
        const char* com1;               // expected
        const char* com2;
        UartChip uart1;
        UartChip uart2;
        double lat;
        double lon;
        uint32_t seed;
    } cases[] = {
        {{"--com1", "pty", "--com2", "pty"},
         "pty",
         "pty",
         UART_16550A,
         UART_16550A,
         48.60,
         2.35,
         1},
        {{"--com1=tcp:127.0.0.1:30002", "--com2=listen:5000"},
         "tcp:127.0.0.1:30002",
         "listen:5000",
         UART_16550A,
         UART_16550A,
         48.60,
         2.35,
         1},
        {{"--com1", "/dev/ttyUSB0", "--uart1", "8250", "--uart2=16450"},
         "/dev/ttyUSB0",
         "none",
         UART_8250,
         UART_16450,
         48.60,
         2.35,
         1},
        {{"--uart1", "16550", "--uart2", "16550A"},
         "demo",
         "none",
         UART_16550,
         UART_16550A,
         48.60,
         2.35,
         1},
        {{"--demo-center=-33.9,151.2"}, "demo", "none", UART_16550A, UART_16550A, -33.9, 151.2, 1},
        {{"--demo-center", "-33.9,-151.25", "--demo-seed", "4294967295"},
         "demo",
         "none",
         UART_16550A,
         UART_16550A,
         -33.9,
         -151.25,
         4294967295u},
        {{"--demo-center", "90,180", "--demo-seed=0"},
         "demo",
         "none",
         UART_16550A,
         UART_16550A,
         90,
         180,
         0},
        // The last of a repeated option counts; an unambiguous prefix is the option.
        {{"--com2", "pty", "--com2", "file:out.txt", "--demo-s", "7"},
         "demo",
         "file:out.txt",
         UART_16550A,
         UART_16550A,
         48.60,
         2.35,
         7},
        // A value is taken whole, even one that looks like an option.
        {{"--com1", "--com2"}, "--com2", "none", UART_16550A, UART_16550A, 48.60, 2.35, 1},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        // Adds the row's arguments to every failure message below, as the loop would otherwise not
        // tell which row failed.
        SCOPED_TRACE(shown);
        Parsed p = parse(c.args);
        // A refused row ends the whole test, since the settings compared below mean nothing after
        // an error.
        ASSERT_EQ(p.result, 0) << p.err;
        EXPECT_STREQ(p.options.machine.endpoint[0], c.com1);
        EXPECT_STREQ(p.options.machine.endpoint[1], c.com2);
        EXPECT_EQ(p.options.machine.uart[0], c.uart1);
        EXPECT_EQ(p.options.machine.uart[1], c.uart2);
        // Equal to within 4 units in the last place, so decimal values such as -33.9, which have
        // no exact binary form, can be compared with the literal.
        EXPECT_DOUBLE_EQ(p.options.machine.demo_lat, c.lat);
        EXPECT_DOUBLE_EQ(p.options.machine.demo_lon, c.lon);
        EXPECT_EQ(p.options.machine.demo_seed, c.seed);
        EXPECT_EQ(p.out + p.err, "");
    }
}

// Standard error is compared whole, so a further line or a missing hint fails. Some rows pin what
// gets quoted: --bogus=1 is named without its value, and -xy by its first letter only. --com is
// ambiguous because it begins both --com1 and --com2, whereas --demo-s in the table above fits
// --demo-seed alone.
TEST(Options, a_usage_error_is_one_line_and_a_hint_on_standard_error) {
    struct {
        std::vector<std::string> args;  // input
        std::string line;               // expected, before the hint
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-xy"}, "unknown option '-x'"},
        {{"--com"}, "ambiguous option '--com'"},
        {{"--com1"}, "option '--com1' needs a value"},
        {{"--demo-seed"}, "option '--demo-seed' needs a value"},
        {{"--help=yes"}, "option '--help' takes no value"},
        {{"--uart1", "16551"}, "--uart1: unknown chip '16551' (8250, 16450, 16550 or 16550a)"},
        {{"--uart2="}, "--uart2: unknown chip '' (8250, 16450, 16550 or 16550a)"},
        {{"--demo-center", "48.6"},
         "--demo-center: expected LAT,LON in degrees (-90 to 90, -180 to 180), got '48.6'"},
        {{"--demo-center", "48.6,2.35x"},
         "--demo-center: expected LAT,LON in degrees (-90 to 90, -180 to 180), got "
         "'48.6,2.35x'"},
        {{"--demo-center", "91,0"},
         "--demo-center: expected LAT,LON in degrees (-90 to 90, -180 to 180), got '91,0'"},
        {{"--demo-center", ",2"},
         "--demo-center: expected LAT,LON in degrees (-90 to 90, -180 to 180), got ',2'"},
        {{"--demo-center", "nan,2"},
         "--demo-center: expected LAT,LON in degrees (-90 to 90, -180 to 180), got 'nan,2'"},
        {{"--demo-seed", "-1"}, "--demo-seed: expected a number from 0 to 4294967295, got '-1'"},
        {{"--demo-seed", "4294967296"},
         "--demo-seed: expected a number from 0 to 4294967295, got '4294967296'"},
        {{"--demo-seed", "12ab"},
         "--demo-seed: expected a number from 0 to 4294967295, got '12ab'"},
        {{"--com1", "pty", "extra"}, "unexpected argument 'extra'"},
        // The feeds' options, as the station takes them; the pushes are the station's only.
        {{"--raw-out", "x"}, "--raw-out: expected [HOST:]PORT, got 'x'"},
        {{"--http=:80x"}, "--http: expected [HOST:]PORT, got ':80x'"},
        {{"--json="}, "--json: empty folder name"},
        {{"--beast-push", "h:1"}, "unknown option '--beast-push'"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        Parsed p = parse(c.args);
        // EXPECT, not ASSERT, so one wrong row does not hide the results of those after it.
        EXPECT_EQ(p.result, 2) << shown;
        EXPECT_EQ(p.err, "modes-console: " + c.line + "\n" + HINT) << shown;
        EXPECT_EQ(p.out, "") << shown;
    }
}

TEST(Options, help_lists_every_option_and_endpoint_form_on_standard_output) {
    // A valid option comes first, to show that --help is still obeyed later on the line.
    Parsed p = parse({"--com1", "pty", "--help"});
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.err, "");
    // Spaces in some of these words matter: "16550 " cannot be satisfied by 16550a, and "  pty "
    // asks for a list entry, not for the word inside a sentence.
    for (const char* word : {"--com1 ENDPOINT",
                             "--com2 ENDPOINT",
                             "--uart1 TYPE",
                             "--uart2 TYPE",
                             "--demo-center LAT,LON",
                             "--demo-seed N",
                             "--ttl SECONDS",
                             "--receiver LAT,LON",
                             "--max-range NM",
                             "--fix",
                             "--view table|scroll",
                             "--help",
                             "--version",
                             "8250",
                             "16450",
                             "16550 ",
                             "16550a",
                             "/dev/ttyUSB0",
                             "  pty ",
                             "tcp:HOST:PORT",
                             "listen:[HOST:]PORT",
                             "file:PATH",
                             "  none ",
                             "  demo ",
                             "--option=VALUE",
                             "Examples:"}) {
        EXPECT_NE(p.out.find(word), std::string::npos) << word;
    }
}

// The lists of --help: each name from column 2 and its text from column 25 (on a line of
// its own below a longer name), continued at column 25; the note that feeds listen on
// 127.0.0.1 heads the feeds' list, and only listen: speaks of it otherwise.
TEST(Options, help_aligns_every_text_and_puts_each_note_by_what_it_explains) {
    Parsed p = parse({"--help"});
    ASSERT_EQ(p.result, 1);
    std::vector<std::string> lines;
    // Splits the text into lines without their newlines. If the last line has none, end is set to
    // the size, and at then passes it and stops the loop.
    for (size_t at = 0, end; at < p.out.size(); at = end + 1) {
        end = p.out.find('\n', at);
        if (end == std::string::npos) end = p.out.size();
        lines.push_back(p.out.substr(at, end - at));
    }
    // Columns count from 0, so text after these 25 spaces starts at index 25. A line that begins
    // with them continues the entry above it.
    const std::string indent(25, ' ');
    // True from the "Examples:" line to the next empty one; command lines shown there do not
    // follow the columns of the lists.
    bool examples = false;
    std::string name;  // of the entry the line belongs to
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l == "Examples:") examples = true;
        if (l.empty()) examples = false;
        // Lines starting at column 0 are headings and notes, not entries, so they are passed over
        // as well.
        if (examples || l.empty() || l[0] != ' ') continue;
        // rfind with position 0 tries only the start of the line, which makes this a "starts with"
        // test.
        if (l.rfind(indent, 0) == 0) {
            EXPECT_NE(l[25], ' ') << l;
            EXPECT_FALSE(name.empty()) << l;
        } else {
            ASSERT_EQ(l.compare(0, 2, "  "), 0) << l;
            EXPECT_NE(l[2], ' ') << l;
            // Two spaces in a row end the name, as a single one may belong to it. In "  --com1
            // ENDPOINT" followed by padding, the name takes indexes 2 to 16 and gap is 17.
            size_t gap = l.find("  ", 2);
            if (gap == std::string::npos) {  // a long name: its text on the next line
                // Keeps lines[i + 1] within bounds when a long name stands on the last line.
                ASSERT_LT(i + 1, lines.size());
                EXPECT_EQ(lines[i + 1].rfind(indent, 0), 0u) << l;
                EXPECT_NE(lines[i + 1][25], ' ') << l;
                name = l.substr(2);
            } else {
                // Leaves at least two spaces before column 25, so a name of 21 characters is the
                // longest that can share a line with its text. "--beast-out [HOST:]PORT" has 23
                // and needs the next line, which the last check of this test confirms.
                EXPECT_LE(gap, 23u) << l;
                EXPECT_EQ(l.find_first_not_of(' ', gap), 25u) << l;
                // The length is gap - 2 because the name starts at index 2: with gap 17 that gives
                // the 15 characters of "--com1 ENDPOINT".
                name = l.substr(2, gap - 2);
            }
        }
        // name still holds the entry above on a continuation line, so the address is charged to
        // the right entry wherever its text wraps.
        if (l.find("127.0.0.1") != std::string::npos) {
            EXPECT_EQ(name, "listen:[HOST:]PORT") << l;
        }
    }
    // The newlines are part of the search: the note has to break at this place and stand directly
    // above the first feed option.
    size_t note = p.out.find("listens on 127.0.0.1 unless\nHOST is given):\n  --raw-out ");
    EXPECT_NE(note, std::string::npos) << p.out;
    EXPECT_NE(p.out.find("  --beast-out [HOST:]PORT\n" + indent + "serve Beast"),
              std::string::npos);
}

TEST(Options, version_names_the_program_and_its_version) {
    Parsed p = parse({"--version"});
    EXPECT_EQ(p.result, 1);
    // MODES_VERSION has to be a string literal, since the compiler joins it with its neighbours
    // here.
    EXPECT_EQ(p.out, "modes-console " MODES_VERSION "\n");
}

// Goes through the real program, because parse() sees only the function's result: the 1 that
// options_parse returns for help becomes exit status 0, while 2 stays 2.
TEST(Options, the_program_exits_0_after_help_and_2_after_a_usage_error) {
    TempDir dir;
    RunResult help = run_binary({"--help"}, "", dir.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: modes-console [OPTION]...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // The valid --com1 comes before the mistake, and standard output must still be empty: nothing
    // of the menu appears before the whole line is accepted.
    RunResult bad = run_binary({"--com1", "pty", "--uart1=8251"}, "", dir.path);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err,
              std::string("modes-console: --uart1: unknown chip '8251' (8250, 16450, 16550 or "
                          "16550a)\n") +
                  HINT);
}

// One configuration holds the whole command line: the machine's, the sky's, the feeds'
// and live mode's settings.
TEST(Options, one_configuration_holds_the_machine_the_sky_the_feeds_and_live_mode) {
    Parsed d = parse({});
    ASSERT_EQ(d.result, 0);
    const ConsoleOptions& none = d.options;
    EXPECT_EQ(none.sky.ttl_s, 60);
    EXPECT_FALSE(none.sky.have_receiver);
    EXPECT_EQ(none.sky.max_range_nm, 300);
    // One feed switched on is enough to make the whole expression true and fail the check.
    EXPECT_FALSE(none.feeds.raw.enabled || none.feeds.sbs.enabled || none.feeds.beast.enabled ||
                 none.feeds.http.enabled);
    EXPECT_EQ(none.feeds.json_dir, "");
    EXPECT_EQ(none.view, LiveView::scroll);
    EXPECT_FALSE(none.live);

    // Mixes "--option value" with "--option=value" and leaves --raw-out out, so that the checks
    // can tell the feeds asked for from one that was not.
    Parsed p = parse({"--com1", "pty", "--ttl", "30.5", "--receiver=51.47,-0.46", "--fix",
                      "--sbs-out", "0.0.0.0:30003", "--beast-out=30005", "--json", "run",
                      "--map-tiles", "https://t/{z}/{x}/{y}.png", "--live", "--view", "scroll"});
    ASSERT_EQ(p.result, 0) << p.err;
    const ConsoleOptions& o = p.options;
    EXPECT_STREQ(o.machine.endpoint[0], "pty");
    // Exact comparison works here because 30.5 is representable in binary; 51.47 is not, hence
    // EXPECT_DOUBLE_EQ for the latitude.
    EXPECT_EQ(o.sky.ttl_s, 30.5);
    EXPECT_TRUE(o.sky.have_receiver);
    EXPECT_DOUBLE_EQ(o.sky.receiver_lat, 51.47);
    EXPECT_TRUE(o.sky.fix);
    EXPECT_FALSE(o.feeds.raw.enabled);
    EXPECT_TRUE(o.feeds.sbs.enabled);
    EXPECT_EQ(o.feeds.sbs.host, "0.0.0.0");
    EXPECT_EQ(o.feeds.sbs.port, 30003);
    EXPECT_TRUE(o.feeds.beast.enabled);
    // Only a port was given for this feed, so the host falls back to the local address, unlike
    // --sbs-out above, which names its own.
    EXPECT_EQ(o.feeds.beast.host, "127.0.0.1");
    EXPECT_EQ(o.feeds.beast.port, 30005);
    EXPECT_EQ(o.feeds.json_dir, "run");
    EXPECT_EQ(o.feeds.map_tiles, "https://t/{z}/{x}/{y}.png");
    EXPECT_TRUE(o.live);
    EXPECT_EQ(p.out + p.err, "");

    // A configuration parsed into again starts from the defaults.
    ConsoleOptions reused = o;
    // Built by hand because parse() fills a new ConsoleOptions each time, while this call needs
    // one that already holds settings. The strings stay in scope until the last check, as
    // endpoints may point into them.
    std::vector<std::string> words = {"modes-console", "--max-range=0"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ASSERT_EQ(options_parse(int(words.size()), argv.data(), &reused), 0);
    // Zero is a value in its own right here and is not replaced by the default of 300.
    EXPECT_EQ(reused.sky.max_range_nm, 0);
    EXPECT_FALSE(reused.sky.fix || reused.sky.have_receiver || reused.live);
    EXPECT_FALSE(reused.feeds.sbs.enabled);
    // The copy held "pty" before the call, so this shows that endpoints are reset too.
    EXPECT_STREQ(reused.machine.endpoint[0], "demo");
}

// The sky's own options (--receiver, --max-range, --ttl, --fix) are judged alike with
// modes-decode's: tests/batch/options_test.cpp holds their table for both programs.
TEST(Options, bad_view_values_are_usage_errors) {
    // A wrong value, a missing value, and a value given to an option that takes none: three
    // different messages, each followed by the hint.
    struct {
        std::vector<std::string> args;  // input
        std::string line;               // expected, before the hint
    } cases[] = {
        {{"--view", "grid"}, "--view: expected table or scroll, got 'grid'"},
        {{"--view"}, "option '--view' needs a value"},
        {{"--live=1"}, "option '--live' takes no value"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        Parsed p = parse(c.args);
        EXPECT_EQ(p.result, 2) << shown;
        EXPECT_EQ(p.err, "modes-console: " + c.line + "\n" + HINT) << shown;
        EXPECT_EQ(p.out, "") << shown;
    }
}

TEST(Options, the_table_view_is_refused_without_a_terminal_on_standard_output) {
    // Standard output is captured into a file here.
    Parsed p = parse({"--view", "table"});
    EXPECT_EQ(p.result, 2);
    // The option is spelled correctly and only the surroundings are unsuitable, so the expected
    // text is this line alone, without HINT.
    EXPECT_EQ(p.err, "modes-console: --view table needs a terminal on standard output\n");
    TempDir dir;
    // The same refusal from the program itself: it ends with 2 and prints no menu, although a
    // choice is waiting on its input.
    RunResult r = run_binary({"--com1", "none", "--view=table"}, "200\n", dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "modes-console: --view table needs a terminal on standard output\n");
}

}  // namespace
