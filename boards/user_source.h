// Every user base the door ranks, behind one seam: a registry of kinds
// (its name, how to find its base from what the sysop names, how to open
// it) and one user_source per opened base, which reads the users for a
// screen, reads the shown records again, and describes itself. Each board's
// reader is one file beside this one (ra for RA 1.1x, ra2, synchronet,
// enigma, mystic, wwiv, talisman, maximus); fixed_records and sqlite_base
// hold what several of them share. Nothing here writes a base.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
    std::string real_name;  // the other name: RA 1.1x's handle, the others' real name; empty where there is none
    uint64_t calls = 0;
    uint64_t uploads_kb = 0;  // kilobytes: bytes / 1024, rounded down
    uint64_t downloads_kb = 0;
    uint64_t messages = 0;

    bool operator==(const board_user&) const = default;
};

// Where a base is: its kind and the file (or files) its reader opens.
struct base_location {
    std::string kind;                // the registry's name of it: "synchronet"
    std::string path;                // what the sysop named (install or data directory, or a file)
    std::vector<std::string> files;  // what the reader found there, resolved; first is the main file
    std::string notice;              // a base found that holds no users yet: what the sysop is told
};

// A screen's choice of the records it will show: it ranks `users` as they
// stand and adds the index of each record it shows to `shown`.
using shown_records = std::function<void(std::span<const board_user> users, std::vector<size_t>& shown)>;

// One opened base. It may keep what it needs from one read to the next (an
// SQLite connection and the users read last): open it once and read it at
// every screen.
class user_source {
public:
    explicit user_source(base_location where) : where_(std::move(where)) {}
    virtual ~user_source() = default;
    user_source(const user_source&) = delete;
    user_source& operator=(const user_source&) = delete;

    // Every listed user in record order. False, with a reason, when the base
    // cannot be read now (gone, locked past the timeout, not this format); a
    // damaged record is skipped or read as zeros, never a failure of the whole.
    virtual bool read(std::vector<board_user>& users, std::string& error) = 0;

    // As read, for one screen, then `shown` called on the users read. A base
    // of fixed-size records, which a board rewrites in place without a lock,
    // has the records `shown` names read again and any that changed taken as
    // they are now and `shown` called again, a few rounds at most, so that no
    // record torn by a writer is shown; the other kinds are read under the
    // board's locks or in one transaction. The last call of `shown` sees the
    // users as returned. False, with a reason, as read (an empty reason: the
    // base was never there to read, nothing worth a log line); `shown` is not
    // called then.
    virtual bool read_for_screen(std::vector<board_user>& users, const shown_records& shown, std::string& error);

    // What was chosen, for the log: "synchronet:/sbbs/data/".
    virtual std::string describe() const { return where_.kind + ":" + where_.path; }
    // The base a failed read_for_screen names in the log; describe() but
    // where a kind reads elsewhere than it was named.
    virtual std::string describe_read() const { return describe(); }

    // The sysop's name in the board configuration this base was found
    // through (RA 2.50's CONFIG.RA); empty where there is none.
    virtual std::string configured_sysop() const { return {}; }

    const base_location& where() const { return where_; }

    // How many users the last read left out as the board would not list
    // them (deleted, inactive, locked out, hidden), for rankscope --check.
    size_t left_out() const { return left_out_; }

protected:
    base_location where_;
    size_t left_out_ = 0;
};

// One row of the registry: a kind of base.
struct base_kind {
    const char* name;  // the word of DOOR_USERBASE=KIND:PATH
    // Finds the base at `path` (empty: where the board itself says, if it
    // says) as that board lays it out into `where` (kind and path already
    // set). False, with a sysop-readable reason ("no Synchronet data directory
    // ... at /x"), when there is none: a start-up failure. A board with no
    // users yet (a new Synchronet's data directory without user.tab) is
    // found, with `notice` saying so.
    bool (*locate)(const std::string& path, base_location& where, std::string& error);
    // The source of a located base. `home` is the directory of the board's
    // own RA 1.1x base (CONFIG.RA's message base path, else the drop file's
    // directory; nothing when that could not be held), for a kind that reads
    // there.
    std::unique_ptr<user_source> (*open)(const base_location& where, const std::optional<std::string>& home);
    // The sysop's and caller's names are compared exactly, as the DOS-era
    // door did, not regardless of case.
    bool exact_names = false;
    // The board's CONFIG.RA is the one the runtime reads (od_read_config):
    // it names the board and its sysop.
    bool reads_config_ra = false;
};

// Every kind, in the order --help lists them.
std::span<const base_kind> kinds();

// "synchronet" (any case) -> its row; null for an unknown word.
const base_kind* find_kind(std::string_view word);

// "ra, ra2, synchronet, ...": the kinds' names in order.
std::string kind_list(std::string_view separator = ", ");

// Finds the base of kind `word` at `path`; false with a reason for an unknown
// kind or no base there.
bool locate(std::string_view word, const std::string& path, base_location& where, std::string& error);

// The source of a base `locate` found.
std::unique_ptr<user_source> open(const base_location& where, const std::optional<std::string>& home = std::nullopt);

}  // namespace boards
