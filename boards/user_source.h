// Other boards' user bases, read for the ranking: each reader in this
// directory (one file a board) finds a base from what the sysop names and
// yields its users in record order, the ones the board itself would not list
// (deleted, inactive, hidden) already left out. Nothing here writes a base.
// The RA 1.1x base is not here: the runtime reads it behind od_read_user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boards {

// One user as the ranking takes it. Names are CP437 bytes (a base that stores
// UTF-8 is converted, '?' for what CP437 lacks); control characters are left
// for the ranking to blank.
struct board_user {
    std::string name;       // the name the board shows its users (alias or handle where it has one)
    std::string real_name;  // empty where the board keeps none
    uint64_t calls = 0;
    uint64_t uploads_kb = 0;  // kilobytes: bytes / 1024, rounded down
    uint64_t downloads_kb = 0;
    uint64_t messages = 0;
};

enum class base_kind { ra, ra2, synchronet, enigma, mystic, wwiv, talisman, maximus };

// "synchronet" -> base_kind::synchronet; nothing for an unknown word.
std::optional<base_kind> parse_kind(std::string_view word);
const char* kind_name(base_kind kind);

// Where a base is: its kind and the file (or files) its reader opens.
struct base_location {
    base_kind kind = base_kind::ra;
    std::string path;                // what the sysop named (install or data directory, or a file)
    std::vector<std::string> files;  // what the reader found there, resolved; first is the main file
};

// Finds the base of `kind` at `path` as that board lays it out. False, with a
// sysop-readable reason in `error` ("no user.tab or user.dat in /sbbs/data/user"),
// when there is none: a start-up failure.
bool locate(base_kind kind, const std::string& path, base_location& where, std::string& error);

// Reads every listed user of a located base. False, with a reason, when the
// base cannot be read now (gone, locked past the timeout, not this format);
// a damaged record is skipped or read as zeros, never a failure of the whole.
bool read_users(const base_location& where, std::vector<board_user>& users, std::string& error);

}  // namespace boards
