// The ranking of a board's users by one figure, apart from any screen: rank
// takes the users in record order and gives the top ten with the chart scale
// and bar heights; draw puts such a result on the chart rows (6 to 21)
// through the runtime's output functions. rankings.cpp holds the four TOP TEN
// screens that read the board and call both; scales.cpp the axes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boards/user_source.h"

namespace ranking {

enum class figure { calls, uploads, downloads, messages };

// The chart scales by their top label: 10%, 20%, 50% and 100%.
enum class scale { mini, small, mid, big };

// Whose records the ranking treats apart. Each is recognised by either of a
// user's two names; an empty name here matches nobody.
struct people {
    std::string sysop;                  // counts 1 where his figure is above 0
    std::string caller;                 // the caller's own line
    std::vector<std::string> excluded;  // never ranked; matched without regard to case
    bool exact_case = true;             // sysop and caller: exact (RA 1.1x) or regardless of case

    bool operator==(const people&) const = default;
};

struct place {
    size_t record = 0;    // index into the users ranked
    std::string name;     // as shown: control characters as blanks
    uint64_t figure = 0;  // the tally, also shown: the user's figure, 1 for the sysop
    int bar = 0;          // bar height in rows; above 10 is drawn as 10
    bool caller = false;  // the caller's own record
};

struct result {
    figure what = figure::calls;
    std::vector<place> places;  // place 1 first; only users above zero, at most ten
    uint64_t total = 0;         // the places' figures summed (held at UINT64_MAX should it overflow)
    uint64_t share = 0;         // the leader's figure * 100 / total, rounded down; 0 when empty
    scale chart = scale::mini;
    int multiplier = 100;  // bar rows per whole total, times ten: 100, 50, 20, 10
};

// The top ten of `users` by `what`: ten passes, each taking the largest tally
// left (ties to the lower record); the sysop's tally is 1 (0 where his
// figure is 0); excluded users are left out; the scale follows the leader's share.
result rank(std::span<const boards::board_user> users, figure what, const people& who);

// The ranking of a base as its source streams it (boards::user_sink): for
// each of the four figures only the users its ten places can need, the
// leaders and a few behind them, so memory does not grow with the base.
// It ranks as rank does; a shown record read again is retaken, and should a
// shown user fall below one let go, the base is read whole again.
class board_ranking : public boards::user_sink {
public:
    explicit board_ranking(people who) : who_(std::move(who)) { by_figures_ = true; }

    // The figures whose places are shown (read again for a screen): `what`
    // alone, or all four. All four are ranked whichever are shown (a source
    // may hold a read for the next screen, of another figure).
    void show(figure what);
    void show_all();
    // Until the next show: only the shown figures ranked, a user none of
    // them would keep not taken, for a source that reads the whole base
    // for every screen.
    void rank_shown_only() { ranked_ = shown_; }

    void start() override;
    void take(const boards::board_user& user, uint64_t record) override;
    void shown(std::vector<uint64_t>& records) override;
    bool retake(uint64_t record, const boards::board_user* now) override;
    bool needs_whole_read() const override;
    size_t keeps() const override { return kept; }
    bool settled_above(size_t f, uint64_t value, uint64_t record) const override;

    // The places, scale and bars by `what` of the users taken.
    result rank(figure what) const;
    // How many users were taken.
    uint64_t users() const { return users_ + passed_; }
    const people& who() const { return who_; }

    // Users kept a figure: the ten places and six behind them, for shown
    // users that drop out when read again.
    static constexpr size_t kept = 16;

private:
    struct entry {
        uint64_t tally;
        uint64_t record;
        size_t user;  // its slot in users
    };
    struct top_list {
        std::array<entry, kept> entries{};  // by tally, then record: the best first
        std::array<boards::board_user, kept> users;
        size_t count = 0;
        // Set once a user above zero was let go: every user let go ranks
        // below the last kept when the read ended, `bound` once retaken.
        bool let_go = false;
        uint64_t bound_tally = 0, bound_record = 0;
    };
    // The tally a user must pass to be kept in list f: 0 while it has room.
    void set_floor(size_t f);
    // Whether a user above zero in figure f was let go.
    bool let_go(size_t f) const { return lists_[f].let_go || passed_above_zero_[f]; }
    void offer(top_list& list, uint64_t tally, uint64_t record, const boards::board_user& user);
    uint64_t tally_of(const boards::board_user& user, figure what) const;

    people who_;
    std::array<top_list, 4> lists_;
    std::array<bool, 4> shown_{};
    std::array<bool, 4> ranked_{true, true, true, true};
    bool bounds_set_ = false;  // since the read: the lists' bounds taken before the first retake
    uint64_t users_ = 0;
};

// The ranking's rules for one user known by `name` and `other_name` (empty
// when the board keeps none): an excluded user tallies 0 and is never
// placed, the sysop 1 (or 0 when `figure` is 0), everyone else `figure`.
uint64_t tally(std::string_view name, std::string_view other_name, uint64_t figure, const people& who);

// Whether either name is `person` (the sysop or the caller), compared as
// `exact_case` says; an empty name is nobody.
bool is_person(std::string_view name, std::string_view other_name, std::string_view person, bool exact_case);

// Whether either name is on the exclusion list.
bool is_excluded(std::string_view name, std::string_view other_name, const people& who);

// A name as the chart shows it: every control character (00h-1Fh, 7Fh) a
// blank, so no name can carry a sequence to a caller's terminal.
std::string shown_name(std::string_view name);

// "Guest, New User ,x" -> {"Guest", "New User", "x"}; blanks around a name
// and empty names dropped.
std::vector<std::string> split_names(std::string_view list);

// What the figure column shows for a figure, right-aligned in its field
// (7 columns for calls, 8 for the others, from column 72): the number, or in
// a larger unit with a suffix when it does not fit.
std::string figure_text(figure what, uint64_t value);

// The total line as the chart shows it from column 6.
std::string total_text(const result& r);

// Draws a ranking on the chart rows: the scale, the ten name lines with
// their figures and bars, the total line and the number-one line. With
// `own_line` false no line is the caller's (no bright white place, no
// congratulations): for a chart that no caller is looking at.
void draw(const result& r, bool own_line = true);

// This session's board and people, as the four screens rank them
// (rankings.cpp): every user of the board in record order (none when the
// base cannot be read), and the sysop, caller and exclusions.
std::vector<boards::board_user> read_board();
people session_people();

}  // namespace ranking
