// The JSON folder: aircraft.json and receiver.json replaced whole each second (written to
// a temporary name in the same folder, then renamed), so a reader never sees half a file.
#pragma once
#include <string>

// The folder exists and a file can be created in it; false with *error set.
bool json_dir_check(const std::string& dir, std::string* error);
// Writes dir/name through dir/.name.tmp; false with *error set.
bool json_file_replace(const std::string& dir, const char* name, const std::string& text,
                       std::string* error);
