// decode_message, print_report, the table dump and the report sentence on arbitrary
// frames over arbitrary table states. Input: 14 frame bytes, a length byte, then records.
#include <cstdio>
#include <cstring>

#include "app/frame_reader.h"
#include "decode/message.h"
#include "decode/message_state.h"
#include "report/console_report.h"
#include "report/sentence.h"
#include "table/aircraft_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (std::freopen("/dev/null", "w", stdout) != nullptr);
    (void)quiet;
    if (size < FRAME_MAX + 1) return 0;
    std::memcpy(frame, data, FRAME_MAX);
    frame_len = data[FRAME_MAX] % (FRAME_MAX + 1);
    data += FRAME_MAX + 1;
    size -= FRAME_MAX + 1;
    // The rest fills the table byte for byte (floats included: NaN and infinities too).
    std::memset(&aircraft_table, 0, sizeof aircraft_table);
    std::memcpy(&aircraft_table, data, size < sizeof aircraft_table ? size : sizeof aircraft_table);
    std::memset(&message_state, 0, sizeof message_state);
    decode_message();
    print_report();
    aircraft_table_op(3, 0);
    char sentence[SENTENCE_MAX];
    int n = build_report_sentence(sentence);
    if (n < 0 || n >= SENTENCE_MAX) __builtin_trap();
    send_report_sentence();
    return 0;
}
