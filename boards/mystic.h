// Mystic BBS 1.10: users.dat of 1536-byte records, found through
// mystic.dat's data path. mystic.cpp reads it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "user_source.h"

namespace boards {

// PATH is the directory holding mystic.dat (Mystic's own directory); empty,
// the current directory when it holds mystic.dat, else $mysticbbs. Any
// mystic.dat whose data version is not 1.10's "1.10 A11" is refused.
bool locate_mystic(const std::string& path, base_location& where, std::string& error);
// The source of a located base.
std::unique_ptr<user_source> open_mystic(const base_location& where, const std::optional<std::string>& home);

}  // namespace boards
