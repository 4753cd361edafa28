#include "app/menu.h"

#include <stdio_ext.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/diagnostics.h"
#include "app/frame_reader.h"
#include "app/sky_link.h"
#include "app/sky_view.h"
#include "decode/message.h"
#include "report/console_report.h"
#include "report/raw_frame.h"
#include "report/sentence.h"
#include "runtime/console.h"
#include "serial/serial_port.h"
#include "state/files.h"
#include "table/aircraft_table.h"

namespace {

constexpr int CHOICE_END = 200;
// Live mode writes its reports out once this much waits (standard output's buffer holds
// 64 KiB, a report under 1 KiB), or at its looks at the line (console_flush_look).
constexpr size_t LIVE_WRITE_AT = 40 * 1024;

// Any name the platform can open; a longer one is refused as a file that cannot be
// opened.
char file_name[PATH_MAX + 1];

void show_menu() {
    static const char* const lines[] = {"\n",
                                        "Selection commande  \n",
                                        "1 test envoie fichier sortant   \n",
                                        "2 lecture 1 message \n",
                                        "3 extraction 112  \n",
                                        "4 RS232   \n",
                                        "5 test debug  \n",
                                        "6 conversion deg deg minuteDeci  \n",
                                        " fin 200\n ",
                                        " choix (tout en decimal) "};
    for (const char* l : lines) std::fputs(l, stdout);
}

// The console's own text says only that a file did not open; standard error says which
// and why.
void report_cannot_open(const char* name, int error) {
    console_flush();
    std::fprintf(stderr, "modes-console: cannot open '%.300s%s': %s\n", name,
                 std::strlen(name) > 300 ? "..." : "", std::strerror(error));
}

// Reads the file name and opens it as the input file. false: back to the menu (at the
// end of input nothing is printed, the mode simply returns).
bool open_input_file(const char* mode, const char* failure) {
    int got = console_read_word(file_name, sizeof file_name);
    if (got < 0) return false;
    input_file = got > 0 ? text_open(file_name, mode) : nullptr;
    if (!input_file) {
        int error = got > 0 ? errno : ENAMETOOLONG;
        std::fputs(failure, stdout);
        report_cannot_open(file_name, error);
        return false;
    }
    return true;
}

void close_input_file() {
    text_close(input_file);
    input_file = nullptr;
}

bool open_log_file(const char* mode) {
    if (files_open_log(mode)) return true;
    int error = errno;
    std::fputs("erreur ouverture out\n", stdout);
    // A log held by another process has been named already.
    if (error != EAGAIN) report_cannot_open(LOG_FILE_NAME, error);
    return false;
}

void close_log_file() {
    text_close(log_file);
    log_file = nullptr;
}

// The sky comes after the console's chain, so nothing the console shows or sends
// depends on it.
void decode_and_report() {
    decode_message();
    print_report();
    aircraft_table_op(TABLE_DUMP, 0);
    send_report_sentence();
    sky_link_frame(frame, frame_len, frame_reader_text());
}

enum class Queued { yes, port_closed, stopped };

// A byte that finds the ring full while COM2 is held by XOFF is not queued (serial_write
// returns 0): a held file waits; a key (or a signal) stops the sending.
Queued queue_on_output(uint8_t byte) {
    for (;;) {
        int queued = serial_write(&output_port, 1, &byte);
        if (queued < 0) return Queued::port_closed;
        if (queued == 1) return Queued::yes;
        if (kbhit() || console_interrupted()) return Queued::stopped;
        console_flush();
        wait_for_interrupt();
    }
}

void send_input_file() {
    unsigned long long not_sent = 0;
    bool stopped = false;
    bool port_closed = false;
    uint8_t byte;
    while (text_read(input_file, &byte)) {
        // Asked to end: what is left is counted as stored, not read byte by byte (a
        // large file would keep the program reading long after the signal).
        if (console_interrupted()) {
            stopped = true;
            not_sent += 1 + text_bytes_left(input_file);
            break;
        }
        if (stopped) {
            ++not_sent;
            continue;
        }
        std::putchar(byte);
        switch (queue_on_output(byte)) {
            case Queued::yes:
                break;
            case Queued::port_closed:
                port_closed = true;
                ++not_sent;
                break;
            case Queued::stopped:
                stopped = true;
                ++not_sent;
                continue;
        }
        if (byte == '\n') delay(2000);
    }
    if (not_sent == 0) return;
    console_flush();
    if (stopped)
        std::fprintf(stderr, "modes-console: COM2 sending stopped: %llu bytes not sent\n",
                     not_sent);
    else if (port_closed)
        std::fprintf(stderr, "modes-console: COM2 is not open: %llu bytes not sent\n", not_sent);
}

void file_sending_mode() {
    std::fputs(" nom du fichier?\n ", stdout);
    if (!open_input_file("rt", "erreur ouverture\n")) return;
    if (!open_log_file("a+t")) {
        close_input_file();
        return;
    }
    receiver_link(LINK_OPEN);
    send_input_file();
    receiver_link(LINK_CLOSE);
    close_input_file();
    close_log_file();
}

void replay_mode() {
    std::fputs(" nom du fichier?\n ", stdout);
    if (!open_input_file("r", "erreur ouverture\n")) return;
    if (!open_log_file("a+t")) {
        close_input_file();
        return;
    }
    receiver_link(LINK_OPEN);
    sentence_set_wait_for_room(true);
    std::fputs(" n next sinon end \n ", stdout);
    for (;;) {
        if (getch() != 'n') break;
        std::fputs("\n --------------------------------------------\n", stdout);
        if (!read_file_frame()) break;
        decode_and_report();
    }
    receiver_link(LINK_CLOSE);
    close_input_file();
    close_log_file();
}

// "TP: %d " without printf, which would cost more than reading the frame.
void print_frame_length() {
    static const char* const texts[FRAME_MAX + 1] = {
        "TP: 0 ", "TP: 1 ", "TP: 2 ",  "TP: 3 ",  "TP: 4 ",  "TP: 5 ",  "TP: 6 ", "TP: 7 ",
        "TP: 8 ", "TP: 9 ", "TP: 10 ", "TP: 11 ", "TP: 12 ", "TP: 13 ", "TP: 14 "};
    if (frame_len <= FRAME_MAX)
        std::fputs(texts[frame_len], stdout);
    else
        std::printf("TP: %d ", frame_len);
}

void extraction_mode() {
    if (!open_input_file("r", "erreur ouverture in\n")) return;
    if (!open_log_file("w")) {
        close_input_file();
        return;
    }
    while (read_file_frame()) {
        print_frame_length();
        if (frame_len == FRAME_MAX) write_raw_frame();
    }
    close_input_file();
    close_log_file();
}

LiveCounts live_counts;
LiveView live_view = LiveView::scroll;  // as menu_main or menu_live was given

// Log rotation renamed File.log and asked for a new one.
void reopen_log_file() {
    close_log_file();
    if (!open_log_file("a+t"))
        std::fputs("modes-console: File.log could not be reopened\n", stderr);
}

void live_mode() {
    live_counts = LiveCounts{};
    if (!open_log_file("a+t")) {
        live_counts.log_unusable = true;
        return;
    }
    frame_reader_take_unlogged();
    sky_view_begin(live_view);
    receiver_link(LINK_OPEN);
    // rx_dropped counts from the port's opening; a port that did not open holds the
    // count of an earlier mode.
    bool receiver_open = serial_is_open(&receiver_port);
    sentence_set_wait_for_room(false);
    // The key that ends the mode is only looked at, never taken: it starts the next
    // menu entry.
    while (!kbhit()) {
        if (console_take_hangup()) reopen_log_file();
        if (!receiver_link(LINK_READ_FRAME)) break;
        ++live_counts.frames;
        decode_and_report();
        // Each report whole, however many frames the ring holds: written out long before
        // the buffer fills, and at every wait (the reader's wait for the line's next
        // bytes), not frame by frame.
        if (__fpending(stdout) >= LIVE_WRITE_AT) console_flush();
    }
    sky_view_end();
    receiver_link(LINK_CLOSE);
    uint32_t lost = receiver_open ? serial_rx_dropped(&receiver_port) : 0;
    live_counts.com1_lost = lost;
    if (lost > 0) std::printf(" COM1 debordement: %u octets perdus\n", lost);
    // What came while File.log could not be reopened is counted with what the disk refused.
    uint64_t unlogged = frame_reader_take_unlogged();
    if (unlogged > 0) {
        console_flush();
        std::fprintf(stderr,
                     "modes-console: %llu bytes could not be written to File.log (it could "
                     "not be reopened)\n",
                     static_cast<unsigned long long>(unlogged));
    }
    close_log_file();
}

void run_mode(int choice) {
    switch (choice) {
        case 1:
            file_sending_mode();
            break;
        case 2:
            replay_mode();
            break;
        case 3:
            extraction_mode();
            break;
        case 4:
            live_mode();
            break;
        case 5:
            test_debug();
            break;
        case 6:
            convert_degrees();
            break;
        default:
            break;
    }
}

}  // namespace

int menu_main(LiveView view) {
    live_view = view;
    input_file = nullptr;
    aircraft_table_op(TABLE_CLEAR, 0);
    int choice = 1;
    while (choice != CHOICE_END) {
        show_menu();
        int entry = 0;
        int got = console_read_int(&entry);
        // The end of input (or Ctrl-C) ends the program as 200 does; on a terminal the
        // shell's prompt then starts on a line of its own.
        if (got < 0) {
            if (console_output_is_terminal()) std::putchar('\n');
            break;
        }
        if (got == 0) continue;
        choice = entry;
        run_mode(choice);
    }
    return 0;
}

LiveCounts menu_live(LiveView view) {
    live_view = view;
    input_file = nullptr;
    aircraft_table_op(TABLE_CLEAR, 0);
    live_mode();
    return live_counts;
}
