// ENiGMA½'s user base: db/user.sqlite3, a user table and one property row
// per user and figure, read through SQLite (fresh data may still be in the
// write-ahead log). enigma.cpp reads it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "user_source.h"

namespace boards {

// PATH is the install (its db/user.sqlite3), the db directory, or the
// database file itself. ENiGMA tells a door neither, so PATH must be given.
bool locate_enigma(const std::string& path, base_location& where, std::string& error);
std::unique_ptr<user_source> open_enigma(const base_location& where, const std::optional<std::string>& home);

}  // namespace boards
