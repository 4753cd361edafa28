#include "report/sentence.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/console.h"
#include "runtime/number_text.h"
#include "serial/hw.h"
#include "serial/serial_port.h"
#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

bool wait_for_room = false;
uint32_t dropped_count = 0;
uint32_t queued_count = 0;

constexpr char TERMINATOR[] = ";\r\n";
constexpr int TERMINATOR_LEN = 3;
constexpr int FIELD_SIZE = 24;  // one piece, NUL included

// A number piece (its comma included) longer than this is no value the decoder produces
// (the longest real one is an altitude of six digits); such a field, like one that is not
// a finite number, is sent empty rather than cut, so the peer never reads a wrong number.
constexpr int NUMBER_PIECE_MAX = 17;

// Pieces at their widest: '+' and the frame, ",50", ",%02d" of a byte, ",%06X" of 32 bits,
// ",%d" of an int, the six empty fields, five number pieces, the terminator and the NUL.
constexpr int LONGEST_SENTENCE =
    1 + 2 * FRAME_MAX + 3 + 4 + 9 + 12 + 6 + 5 * NUMBER_PIECE_MAX + TERMINATOR_LEN + 1;
static_assert(LONGEST_SENTENCE <= SENTENCE_MAX, "a sentence could overflow its buffer");

struct Sentence {
    char* text;  // SENTENCE_MAX bytes
    int len;
};

// n is the piece's length, or what snprintf returned for it (a cut piece is refused).
void append(Sentence& s, const char* piece, int n) {
    if (n < 0 || n >= FIELD_SIZE) return;
    if (s.len + n >= SENTENCE_MAX) return;  // cannot happen, see LONGEST_SENTENCE
    std::memcpy(s.text + s.len, piece, static_cast<size_t>(n));
    s.len += n;
    s.text[s.len] = '\0';
}

void append_number(Sentence& s, const char* field, int n, double value) {
    if (!std::isfinite(value) || n < 0 || n > NUMBER_PIECE_MAX)
        append(s, ",", 1);
    else
        append(s, field, n);
}

// ",%.*f" of value: its length as snprintf would return it, the piece in field when it
// fits there.
int fixed_piece(char* field, double value, int precision) {
    char wide[1 + FIXED_TEXT_MAX];
    wide[0] = ',';
    int n = static_cast<int>(fixed_text(wide + 1, wide + sizeof wide, value, precision) - wide);
    if (n < FIELD_SIZE) std::memcpy(field, wide, static_cast<size_t>(n));
    return n;
}

const AircraftRecord* sentence_record() {
    const AircraftRecord* rec = aircraft_record(message_state.slot);
    if (!rec || !message_state.crc_ok) return nullptr;
    if (rec->last_df != 11 && rec->last_df != 17 && rec->last_df != 18) return nullptr;
    return rec;
}

// The sentence without its terminator; returns its length.
int build_body(const AircraftRecord* rec, char* buf) {
    Sentence s{buf, 0};
    buf[0] = '\0';
    char field[FIELD_SIZE];
    int n;

    append(s, "+", 1);
    int bytes = frame_len > FRAME_MAX ? FRAME_MAX : frame_len;
    // The integer pieces are written by hand, the frame's bytes straight into place
    // ("%02X" each; LONGEST_SENTENCE has room): a sentence is built for every frame.
    for (int i = 0; i < bytes; ++i) {
        s.text[s.len++] = "0123456789ABCDEF"[frame[i] >> 4];
        s.text[s.len++] = "0123456789ABCDEF"[frame[i] & 15];
    }
    s.text[s.len] = '\0';
    append(s, ",50", 3);
    field[0] = ',';
    append(s, field, int(number_text(field + 1, rec->last_df, 10, 2) - field));
    append(s, field, int(number_text(field + 1, rec->address, 16, 6) - field));
    append(s, ",,,", 3);
    // ",%2.3f", ",%3.3f", ",%.0f" (no width is ever reached: "0.000" is five long).
    n = fixed_piece(field, rec->latitude, 3);
    append_number(s, field, n, rec->latitude);
    n = fixed_piece(field, rec->longitude, 3);
    append_number(s, field, n, rec->longitude);
    double altitude = std::fabs(static_cast<double>(rec->altitude_ft));
    n = fixed_piece(field, altitude, 0);
    append_number(s, field, n, altitude);
    if (rec->identity_count > 5) {
        field[0] = ',';
        append(s, field, int(signed_text(field + 1, static_cast<int>(rec->identity)) - field));
    } else {
        append(s, ",", 1);
    }
    append(s, ",,,", 3);
    n = fixed_piece(field, rec->track, 0);
    append_number(s, field, n, rec->track);
    n = fixed_piece(field, rec->speed, 0);
    append_number(s, field, n, rec->speed);
    return s.len;
}

int append_terminator(char* buf, int len) {
    Sentence s{buf, len};
    append(s, TERMINATOR, TERMINATOR_LEN);
    return s.len;
}

// Whole or not at all. Only the interrupt routine changes the ring while we wait, and it
// only drains it, so once there is room for the sentence serial_write queues it without
// waiting and cannot stop half-way on a hold.
bool queue_sentence(const char* text, int len) {
    if (len > serial_tx_capacity(&output_port)) return false;  // no ring could take it
    while (serial_tx_free(&output_port) < len) {
        // A receiver cannot wait: in live mode the receive ring would overflow behind us.
        if (!wait_for_room || serial_tx_held(&output_port) || !serial_is_open(&output_port))
            return false;
        // Only a signal ends the wait: the end of scripted input must not change what is sent.
        if (console_interrupted()) return false;
        wait_for_interrupt();
    }
    // -1: the port is not open.
    return serial_write(&output_port, len, reinterpret_cast<const uint8_t*>(text)) >= 0;
}

}  // namespace

void sentence_set_wait_for_room(bool wait) {
    wait_for_room = wait;
}
uint32_t sentences_dropped() {
    return dropped_count;
}
uint32_t sentences_queued() {
    return queued_count;
}

int build_report_sentence(char* buf) {
    const AircraftRecord* rec = sentence_record();
    if (!rec) return 0;
    return append_terminator(buf, build_body(rec, buf));
}

void send_report_sentence() {
    const AircraftRecord* rec = sentence_record();
    if (!rec) return;
    char sentence[SENTENCE_MAX];
    int shown = build_body(rec, sentence);
    {
        PrintedLine out;  // printf("\n\r"), then printf("%s %d \n", sentence, shown)
        out.text("\n\r");
        out.text(sentence, static_cast<size_t>(shown));
        out.text(" ");
        out.decimal(shown);
        out.text(" \n");
    }
    int len = append_terminator(sentence, shown);
    if (queue_sentence(sentence, len)) {
        ++queued_count;
    } else {
        ++dropped_count;
        PrintedLine out;  // printf(" phrase COM2 perdue (%d)\n"): a slow line drops most
        out.text(" phrase COM2 perdue (");
        out.decimal(static_cast<int>(dropped_count));
        out.text(")\n");
    }
}
