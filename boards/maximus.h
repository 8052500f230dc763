// Maximus 3.0x: USER.BBS, records whose length the first one gives
// (struct_len). maximus.cpp reads it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "user_source.h"

namespace boards {

// PATH is the system directory holding USER.BBS, or the user file itself
// (max.ctl's "File Password" may name it otherwise). Empty, the directory
// of the .prm file $MAXIMUS names.
bool locate_maximus(const std::string& path, base_location& where, std::string& error);
// The source of a located base.
std::unique_ptr<user_source> open_maximus(const base_location& where, const std::optional<std::string>& home);

}  // namespace boards
