// The program-wide files: the input file of modes 1 to 3 and the log file "File.log".
#pragma once
#include "runtime/text_file.h"

extern TextFile* input_file;
extern TextFile* log_file;
extern const char* const LOG_FILE_NAME;  // "File.log"

// Opens "File.log" as log_file with mode ("a+t" or "w"). When another process has it
// (its record lock), says so once on standard error, naming that process; nullptr then,
// and on any other failure (errno set).
TextFile* files_open_log(const char* mode);

// Closes whatever is still open (used at exit and on a signal).
void files_close_all();
