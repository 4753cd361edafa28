// Temporary: stand-ins until the module lands.
#include "report/console_report.h"
#include "report/sentence.h"
void print_report() {}
void sentence_set_wait_for_room(bool) {}
uint32_t sentences_dropped() { return 0; }
uint32_t sentences_queued() { return 0; }
void send_report_sentence() {}
int build_report_sentence(char*) { return 0; }
