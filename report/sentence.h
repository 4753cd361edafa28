// The report sentence of an accepted frame of a tracked aircraft, echoed on the console
// and queued on the output port.
#pragma once
#include <cstdint>

// When the transmit ring has no room for a whole sentence: wait for room (replay, while
// transmission runs) or drop it and count it (live mode, or while held by XOFF).
void sentence_set_wait_for_room(bool wait);
uint32_t sentences_dropped();
uint32_t sentences_queued();

void send_report_sentence();

// Builds the sentence of the current frame into buf (terminator ";\r\n" included) and
// returns its length, or 0 when no sentence is due. buf holds at least SENTENCE_MAX bytes.
constexpr int SENTENCE_MAX = 152;
int build_report_sentence(char* buf);
