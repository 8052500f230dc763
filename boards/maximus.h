// Maximus 3.0x: USER.BBS, records whose length the first one gives
// (struct_len). maximus.cpp reads it.
#pragma once

#include <string>
#include <vector>

#include "fixed_records.h"
#include "user_source.h"

namespace boards {

// PATH is the system directory holding USER.BBS, or the user file itself
// (max.ctl's "File Password" may name it otherwise). Empty, the directory
// of the .prm file $MAXIMUS names.
bool locate_maximus(const std::string& path, base_location& where, std::string& error);
bool read_maximus(const base_location& where, std::vector<board_user>& users, std::string& error);
// The layout of a located base's records (the length read from the file now), for reading them again.
bool layout_maximus(const base_location& where, fixed::layout& form, std::string& error);

}  // namespace boards
