// Talisman's user base: users.sqlite3 (users, details) and call_log.sqlite3
// (a calllog row per call), read through SQLite. The figures are sums over
// a user's calls; calls of users no longer in users.sqlite3 drop out.
// talisman.cpp reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "user_source.h"

namespace boards {

// PATH is Talisman's directory (talisman.ini's [paths] "data path", default
// data, relative to it), the data directory, or its users.sqlite3. Talisman
// tells a door none of these, so PATH must be given.
bool locate_talisman(const std::string& path, base_location& where, std::string& error);
std::unique_ptr<user_source> open_talisman(const base_location& where, const std::optional<std::string>& home);

namespace talisman {

// A ranking's read sums the calls of this many users at a time (some 70
// bytes each while they are summed), reading the calls once a part.
constexpr uint64_t users_a_part = 32768;
// Past this many parts the calls are summed by SQLite instead, sorted by
// name in its own bounded memory (and temporary files), which is slower
// on a few parts than reading the calls once a part, but not on many.
constexpr uint64_t parts_read_apart = 4;

}  // namespace talisman

}  // namespace boards
