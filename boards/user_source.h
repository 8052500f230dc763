// Every user base the door ranks, behind one seam: a registry of kinds
// (its name, how to find its base from what the sysop names, how to open
// it) and one user_source per opened base, which reads the users for a
// screen, reads the shown records again, and describes itself. Each board's
// reader is one file beside this one (ra for RA 1.1x, ra2, synchronet,
// enigma, mystic, wwiv, talisman, maximus); fixed_records and sqlite_base
// hold what several of them share. Nothing here writes a base.
#pragma once

#include <array>
#include <cstddef>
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

// What a screen keeps of a base while it is read: a source streams every
// listed user into one in record order, so the base is never held whole.
// `record` is the user's record number in the file (the row's place in
// the order read, for a base that has no record numbers): it rises from
// user to user, tells equal figures apart and names a record to read again.
class user_sink {
public:
    virtual ~user_sink() = default;
    // A read of the whole base begins: whatever was taken before is dropped.
    virtual void start() = 0;
    // The next listed user, as read now.
    virtual void take(const board_user& user, uint64_t record) = 0;
    // The next listed user by its four figures alone, its names not read
    // yet: true when the sink needs the whole user (the source reads its
    // names and calls take), false when the sink has no use for it beyond
    // its count (none of its figures passes the sink's floor), and has
    // counted it. A source may call take without asking. Inline: a source
    // asks it of every user.
    bool needs_names(const board_user& figures) {
        if (!by_figures_) return true;
        // Field by field: the figures were just stored one by one, and a
        // wider load of them would wait for the stores.
        if (figures.calls > floor_[0] || figures.uploads_kb > floor_[1] || figures.downloads_kb > floor_[2] ||
            figures.messages > floor_[3])
            return true;
        ++passed_;
        passed_above_zero_[0] |= figures.calls > 0;
        passed_above_zero_[1] |= figures.uploads_kb > 0;
        passed_above_zero_[2] |= figures.downloads_kb > 0;
        passed_above_zero_[3] |= figures.messages > 0;
        return false;
    }

    // needs_names for a source that compares many users' figures itself,
    // in its own loop: whether the sink asks by figures at all, the floors
    // a user must pass in one (calls, uploads, downloads, messages; they
    // rise after a take), and the users it found passing none, with which
    // figures any of them had above 0.
    bool by_figures() const { return by_figures_; }
    const std::array<uint64_t, 4>& figure_floors() const { return floor_; }
    void count_passed(uint64_t users, const std::array<bool, 4>& above_zero) {
        passed_ += users;
        for (size_t f = 0; f < above_zero.size(); ++f) passed_above_zero_[f] |= above_zero[f];
    }

    // For a source that can pick each figure's best users itself (by the
    // figure alone, before the ranking's rules) and stream only those: how
    // many users a figure the sink keeps; 0 when it needs every user.
    virtual size_t keeps() const { return 0; }
    // After such a read: whether the places of figure f (0 calls, 1 uploads,
    // 2 downloads, 3 messages) are settled by the users streamed, each
    // ranking with or above a user whose figure is `value` at `record` (the
    // best of that figure the source left out); false when the source must
    // stream more of the base, or all of it.
    virtual bool settled_above(size_t, uint64_t, uint64_t) const { return false; }
    // The listed users such a read left out, counted as taken.
    void count_left_out(uint64_t users) { passed_ += users; }

    // The records shown as the sink ranks now, added to `records`.
    virtual void shown(std::vector<uint64_t>& records) = 0;
    // A shown record read again: `now` as it is, null when the board no
    // longer lists it. True when it differs from what was taken.
    virtual bool retake(uint64_t record, const board_user* now) = 0;
    // After retakes: true when the records taken no longer settle the
    // places (a shown user fell below one the sink let go): the base must
    // be read whole again.
    virtual bool needs_whole_read() const { return false; }

    // Set by a source that can tell its base unchanged (an SQLite base):
    // the read this sink holds. A source given a sink that holds its last
    // read of a base unchanged since streams nothing, and the sink keeps
    // what it has.
    uint64_t holds_read = 0;

protected:
    // For a sink that sets by_figures_: a user none of whose figures (calls,
    // uploads, downloads, messages) is above floor_ is only counted, in
    // passed_, with whether it had each figure above 0.
    bool by_figures_ = false;
    std::array<uint64_t, 4> floor_{};
    uint64_t passed_ = 0;
    std::array<bool, 4> passed_above_zero_{};
};

// One opened base. It may keep what it needs from one read to the next (an
// SQLite connection and its prepared queries): open it once and read it at
// every screen.
class user_source {
public:
    explicit user_source(base_location where) : where_(std::move(where)) {}
    virtual ~user_source() = default;
    user_source(const user_source&) = delete;
    user_source& operator=(const user_source&) = delete;

    // Every listed user in record order into `sink` (start, then take for
    // each). False, with a reason, when the base cannot be read now (gone,
    // locked past the timeout, not this format); a damaged record is
    // skipped or read as zeros, never a failure of the whole. What the sink
    // took before a failure is not the base.
    virtual bool stream(user_sink& sink, std::string& error) = 0;

    // As stream, for one screen. A base of fixed-size records, which a
    // board rewrites in place without a lock, has the records the sink
    // shows read again and any that changed retaken as they are now, a few
    // rounds at most, so that no record torn by a writer is shown; the
    // other kinds are read under the board's locks or in one transaction.
    // False, with a reason, as stream (an empty reason: the base was never
    // there to read, nothing worth a log line).
    virtual bool stream_for_screen(user_sink& sink, std::string& error) { return stream(sink, error); }

    // Every listed user in record order, held whole (tests, tools).
    bool read(std::vector<board_user>& users, std::string& error);
    // As stream_for_screen into the users held whole, `shown` called on
    // them at each round; its last call sees the users as returned, and it
    // is not called when the read fails.
    bool read_for_screen(std::vector<board_user>& users, const shown_records& shown, std::string& error);

    // Whether the source reads the whole base for every screen, never
    // holding a read for the next (a sink may then take only what the
    // screen shows).
    virtual bool reads_every_screen() const { return false; }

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
    // A number no read of any source has had: what a source that can tell
    // its base unchanged marks a sink with (holds_read).
    static uint64_t new_read_mark();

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
