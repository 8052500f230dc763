// WWIV 5.x: user.lst of 1024-byte records in the data directory that
// config.json (or the older config.dat) names. wwiv.cpp reads it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "user_source.h"

namespace boards {

// PATH is the BBS root, holding config.json or config.dat; or the data
// directory holding user.lst itself. Empty, $WWIV_DIR, as WWIV's own tools.
bool locate_wwiv(const std::string& path, base_location& where, std::string& error);
// The source of a located base.
std::unique_ptr<user_source> open_wwiv(const base_location& where, const std::optional<std::string>& home);

}  // namespace boards
