#include "state/files.h"

TextFile* input_file = nullptr;
TextFile* log_file = nullptr;
const char* const LOG_FILE_NAME = "File.log";

void files_close_all() {
    if (input_file) text_close(input_file);
    if (log_file) text_close(log_file);
    input_file = nullptr;
    log_file = nullptr;
}
