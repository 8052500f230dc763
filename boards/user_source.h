// Other boards' user bases, read for the ranking: each reader in this
// directory (one file a board) finds a base from what the sysop names and
// yields its users in record order, the ones the board itself would not list
// (deleted, inactive, hidden) already left out. Nothing here writes a base.
// The RA 1.1x base is not here: the runtime reads it behind od_read_user.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

    bool operator==(const board_user&) const = default;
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
    std::string notice;              // a base found that holds no users yet: what the sysop is told
};

// Finds the base of `kind` at `path` as that board lays it out. False, with a
// sysop-readable reason in `error` ("no Synchronet data directory ... at /x"),
// when there is none: a start-up failure. A board with no users yet (a new
// Synchronet's data directory without user.tab) is found, with `notice` saying so.
bool locate(base_kind kind, const std::string& path, base_location& where, std::string& error);

// Reads every listed user of a located base. False, with a reason, when the
// base cannot be read now (gone, locked past the timeout, not this format);
// a damaged record is skipped or read as zeros, never a failure of the whole.
bool read_users(const base_location& where, std::vector<board_user>& users, std::string& error);

// A screen's choice of the records it will show: it ranks `users` as they
// stand and adds the index of each record it shows to `shown`.
using shown_records = std::function<void(std::span<const board_user> users, std::vector<size_t>& shown)>;

// As read_users, for one screen, then `shown` called on the users read. On a
// base of fixed-size records (RA 2.50, Mystic, WWIV, Maximus), which a board
// rewrites in place without a lock, the records `shown` names are read again
// and any that changed since taken as they are now and `shown` called again,
// a few rounds at most, so that no record torn by a writer is shown; the
// other kinds are read under the board's locks or in one transaction. The
// last call of `shown` sees the users as returned. False, with a reason, as
// read_users; `shown` is not called then.
bool read_users_for_screen(const base_location& where, std::vector<board_user>& users, const shown_records& shown,
                           std::string& error);

}  // namespace boards
