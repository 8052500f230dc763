// Which user base the screens rank, chosen once at start-up, and reading it
// at a screen. DOOR_USERBASE (`userbase`) names KIND:PATH; unset, a board
// that sets SBBSDATA (Synchronet) is read there; otherwise the RA base of the
// drop file's board: RA 2.x when its CONFIG.RA says 2.50, else RA 1.1x.
// Every kind is read through its source in boards/ (user_source.h).
#pragma once

#include <string>
#include <vector>

#include "boards/user_source.h"
#include "ranking.h"

struct config;  // CONFIG.RA as the runtime reads it (runtime/door.h)

namespace userbase {

// Before the session starts: the base the sysop named, through DOOR_USERBASE
// or SBBSDATA, found where it is said to be. False, with the reason naming
// the setting, when the kind is unknown or no such base is there.
bool choose(std::string& error);

// Once CONFIG.RA has been read, when nothing was named: the drop file's
// board (`drop_dir`) is RA 2.x when its CONFIG.RA has RA 2.50's version
// word, else the RA 1.1x base in msg_path.
void choose_default(const std::string& drop_dir);

// Once choose_default has run: whether the chosen base can be read now,
// as the door checks at start-up (an empty base can). False, with what
// the sysop must fix in `error`: the base missing, unreadable (with the
// system's reason) or not that board's; for a board with no user base
// named and no RA base, that `userbase` must be set. `users` gets what was
// read, `left_out` (when given) how many users the board would not list.
bool readable(std::vector<boards::board_user>& users, std::string& error, size_t* left_out = nullptr);
// As readable, keeping nothing of what was read: memory that does not grow
// with the base.
bool readable(std::string& error);

// The files the chosen base is read from (resolved), for the sysop.
std::vector<std::string> files();

// Every user of the chosen base in record order; none when it cannot be
// read now (missing, damaged, locked past its time-out).
std::vector<boards::board_user> read();

// The chosen base ranked by `what` for one screen: streamed through a
// ranking kept from screen to screen (an SQLite base unchanged since is not
// read again), and on a base of fixed-size records (RA 1.1x among them) the
// shown records read again until they agree (another node may be writing
// them).
ranking::result rank(ranking::figure what, const ranking::people& who);

// As read, but false with a reason ("no USERS.BBS in /srv/ra") when the
// base cannot be read: for the bulletins, where an empty chart would hide it.
bool read(std::vector<boards::board_user>& users, std::string& error);

// The chosen base streamed once into `ranked`, every figure at once; false
// with a reason as read.
bool read(ranking::board_ranking& ranked, std::string& error);

// The sysop's name in the board configuration read for the chosen base:
// `ra_config` (CONFIG.RA as the runtime read it, or null) for RA 1.1x, the
// located CONFIG.RA for RA 2.50 and EleBBS; empty for the other boards.
std::string configured_sysop(const config* ra_config);

// What the sysop should hear of a base chosen that holds no users yet (a
// new Synchronet board); empty otherwise. choose logs it.
const std::string& notice();

// Whether the chosen base is RA 1.1x, whose CONFIG.RA names the board and its sysop.
bool is_ra();

// The RA 1.1x base compares the sysop's and caller's names exactly, as the
// DOS-era door did; the other boards regardless of case.
bool exact_names();

// What was chosen, for the log: "ra" (the drop file's board, msg_path),
// "ra:/srv/ra", "synchronet:/sbbs/data/", ...
std::string describe();

// Back to nothing chosen (tests).
void reset();

}  // namespace userbase
