// Maximus 3.0x: USER.BBS, records whose length the first one gives
// (struct_len). maximus.cpp reads it.
#pragma once

#include <string>

#include "fixed_records.h"
#include "user_source.h"

namespace boards {

// PATH is the system directory holding USER.BBS, or the user file itself
// (max.ctl's "File Password" may name it otherwise). Empty, the directory
// of the .prm file $MAXIMUS names.
bool locate_maximus(const std::string& path, base_location& where, std::string& error);
// The layout of a located base's records (the length read from the file now), as fixed_records.h reads them.
bool layout_maximus(const base_location& where, fixed::layout& form, std::string& error);

}  // namespace boards
