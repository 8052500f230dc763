// WWIV 5.x: user.lst of 1024-byte records in the data directory that
// config.json (or the older config.dat) names. wwiv.cpp reads it.
#pragma once

#include <string>

#include "fixed_records.h"
#include "user_source.h"

namespace boards {

// PATH is the BBS root, holding config.json or config.dat; or the data
// directory holding user.lst itself. Empty, $WWIV_DIR, as WWIV's own tools.
bool locate_wwiv(const std::string& path, base_location& where, std::string& error);
// The layout of a located base's records, as fixed_records.h reads them.
bool layout_wwiv(const base_location& where, fixed::layout& form, std::string& error);

}  // namespace boards
