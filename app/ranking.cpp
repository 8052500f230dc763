// The ranking itself (see ranking.h): tallies, the ten passes, the scale and
// the bars, and the texts of the figure column and the total line. Nothing
// here reads a board or draws; rankings.cpp does both.
#include "ranking.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "platform/cp437.h"

namespace ranking {

namespace {

// The most characters of a name the chart keeps (the leader's line holds 35).
constexpr size_t name_capacity = 35;

bool same_regardless_of_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::cp437::to_lower(static_cast<uint8_t>(a[i])) !=
            platform::cp437::to_lower(static_cast<uint8_t>(b[i])))
            return false;
    return true;
}

bool same_name(std::string_view a, std::string_view b, bool exact_case) {
    if (a.empty() || b.empty()) return false;
    return exact_case ? a == b : same_regardless_of_case(a, b);
}

uint64_t figure_of(const boards::board_user& user, figure what) {
    switch (what) {
        case figure::calls: return user.calls;
        case figure::uploads: return user.uploads_kb;
        case figure::downloads: return user.downloads_kb;
        case figure::messages: return user.messages;
    }
    return 0;
}

}  // namespace

std::string shown_name(std::string_view name) {
    std::string shown(name.substr(0, std::min(name.size(), name_capacity)));
    for (char& c : shown) {
        auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return shown;
}

std::vector<std::string> split_names(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        size_t first = item.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        size_t last = item.find_last_not_of(" \t");
        names.emplace_back(item.substr(first, last - first + 1));
    }
    return names;
}

bool is_person(std::string_view name, std::string_view other_name, std::string_view person, bool exact_case) {
    return same_name(name, person, exact_case) || same_name(other_name, person, exact_case);
}

bool is_excluded(std::string_view name, std::string_view other_name, const people& who) {
    for (const auto& excluded : who.excluded)
        if (is_person(name, other_name, excluded, false)) return true;
    return false;
}

uint64_t tally(std::string_view name, std::string_view other_name, uint64_t figure, const people& who) {
    if (is_excluded(name, other_name, who)) return 0;
    // The sysop counts 1 so that he is never ranked above his users, but
    // never more than his own figure: a sysop with none stays off the chart.
    if (is_person(name, other_name, who.sysop, who.exact_case)) return std::min<uint64_t>(figure, 1);
    return figure;
}

result rank(std::span<const boards::board_user> users, figure what, const people& who) {
    board_ranking ranked(who);
    ranked.show(what);
    ranked.start();
    for (size_t i = 0; i < users.size(); ++i) ranked.take(users[i], i);
    return ranked.rank(what);
}

namespace {

// Whether entry a ranks above or with b: a larger tally, or an equal one
// of a record no later.
template <typename E>
bool ranks_with(const E& a, uint64_t tally, uint64_t record) {
    return a.tally > tally || (a.tally == tally && a.record <= record);
}

}  // namespace

void board_ranking::show(figure what) {
    shown_.fill(false);
    shown_[static_cast<size_t>(what)] = true;
    ranked_.fill(true);
}

void board_ranking::show_all() {
    shown_.fill(true);
    ranked_.fill(true);
}

void board_ranking::start() {
    for (top_list& list : lists_) {
        list.count = 0;
        list.let_go = false;
    }
    for (size_t f = 0; f < lists_.size(); ++f) set_floor(f);
    passed_ = 0;
    passed_above_zero_.fill(false);
    bounds_set_ = false;
    users_ = 0;
    holds_read = 0;
}

uint64_t board_ranking::tally_of(const boards::board_user& user, figure what) const {
    return tally(user.name, user.real_name, figure_of(user, what), who_);
}

void board_ranking::take(const boards::board_user& user, uint64_t record) {
    ++users_;
    if (is_excluded(user.name, user.real_name, who_)) return;
    // The sysop counts 1 so that he is never ranked above his users, but
    // never more than his own figure: a sysop with none stays off the chart.
    bool sysop = is_person(user.name, user.real_name, who_.sysop, who_.exact_case);
    for (size_t f = 0; f < lists_.size(); ++f) {
        if (!ranked_[f]) continue;
        uint64_t value = figure_of(user, static_cast<figure>(f));
        offer(lists_[f], sysop ? std::min<uint64_t>(value, 1) : value, record, user);
    }
}

// The sysop's and the exclusions' rules only lower a tally: a user no
// list would keep by its figures as they stand is kept by none, and the
// sink passes it by (user_sink::needs_names).
void board_ranking::set_floor(size_t f) {
    const top_list& list = lists_[f];
    // A figure not ranked takes no user: none passes its floor.
    floor_[f] = !ranked_[f] ? UINT64_MAX : list.count < kept ? 0 : list.entries[kept - 1].tally;
}

// Keeps the user in the list when it ranks among the best `kept`: users
// come in record order, so one with a tally equal to the last kept ranks
// below it.
void board_ranking::offer(top_list& list, uint64_t tally, uint64_t record, const boards::board_user& user) {
    if (tally == 0) return;
    size_t at;
    if (list.count < kept) {
        at = list.count;
        list.entries[at].user = at;
        ++list.count;
    } else {
        list.let_go = true;
        if (tally <= list.entries[kept - 1].tally) return;
        at = kept - 1;  // the last one let go, its slot taken
    }
    size_t slot = list.entries[at].user;
    for (; at > 0 && list.entries[at - 1].tally < tally; --at) list.entries[at] = list.entries[at - 1];
    list.entries[at] = {tally, record, slot};
    list.users[slot] = user;
    set_floor(static_cast<size_t>(&list - lists_.data()));
}

void board_ranking::shown(std::vector<uint64_t>& records) {
    size_t first = records.size();
    for (size_t f = 0; f < lists_.size(); ++f) {
        if (!shown_[f]) continue;
        const top_list& list = lists_[f];
        for (size_t i = 0; i < std::min<size_t>(list.count, 10) && list.entries[i].tally > 0; ++i) {
            uint64_t record = list.entries[i].record;
            if (std::find(records.begin() + static_cast<std::ptrdiff_t>(first), records.end(), record) == records.end())
                records.push_back(record);
        }
    }
}

bool board_ranking::retake(uint64_t record, const boards::board_user* now) {
    static const boards::board_user nobody;
    const boards::board_user& user = now != nullptr ? *now : nobody;
    if (!bounds_set_) {
        // Every user let go ranks below the last kept as the read ended.
        for (size_t f = 0; f < lists_.size(); ++f) {
            top_list& list = lists_[f];
            if (!ranked_[f] || !let_go(f)) continue;
            list.bound_tally = list.entries[list.count - 1].tally;
            list.bound_record = list.entries[list.count - 1].record;
        }
        bounds_set_ = true;
    }
    bool changed = false;
    for (size_t f = 0; f < lists_.size(); ++f) {
        top_list& list = lists_[f];
        for (size_t i = 0; i < list.count; ++i) {
            entry& e = list.entries[i];
            if (e.record != record || list.users[e.user] == user) continue;
            list.users[e.user] = user;
            e.tally = now != nullptr ? tally_of(user, static_cast<figure>(f)) : 0;
            changed = true;
        }
        // Back in order: by tally, then record.
        std::sort(list.entries.begin(), list.entries.begin() + static_cast<std::ptrdiff_t>(list.count),
                  [](const entry& a, const entry& b) { return a.tally > b.tally || (a.tally == b.tally && a.record < b.record); });
        set_floor(f);
    }
    return changed;
}

bool board_ranking::needs_whole_read() const {
    if (!bounds_set_) return false;  // nothing retaken
    for (size_t f = 0; f < lists_.size(); ++f) {
        const top_list& list = lists_[f];
        if (!shown_[f] || !let_go(f)) continue;
        // Only users still ranked with the bound are sure to rank above every
        // user let go.
        size_t sure = 0;
        while (sure < list.count && sure < 10 && list.entries[sure].tally > 0 &&
               ranks_with(list.entries[sure], list.bound_tally, list.bound_record))
            ++sure;
        if (sure < 10) return true;
    }
    return false;
}

// Every figure, shown or not: a screen may rank one it does not show.
bool board_ranking::settled_above(size_t f, uint64_t value, uint64_t record) const {
    const top_list& list = lists_[f];
    size_t sure = 0;
    while (sure < list.count && sure < 10 && list.entries[sure].tally > 0 && ranks_with(list.entries[sure], value, record))
        ++sure;
    return sure == 10;
}

result board_ranking::rank(figure what) const {
    result r;
    r.what = what;
    const top_list& list = lists_[static_cast<size_t>(what)];
    unsigned __int128 sum = 0;
    for (size_t i = 0; i < std::min<size_t>(list.count, 10) && list.entries[i].tally > 0; ++i) {
        const entry& e = list.entries[i];
        const boards::board_user& u = list.users[e.user];
        sum += e.tally;
        place pl;
        pl.record = static_cast<size_t>(e.record);
        pl.figure = e.tally;
        pl.name = shown_name(u.name);
        pl.caller = is_person(u.name, u.real_name, who_.caller, who_.exact_case);
        r.places.push_back(std::move(pl));
    }
    constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
    r.total = sum > most ? most : static_cast<uint64_t>(sum);

    // The leader's share picks the scale; an empty board has none and gets the 10% scale.
    r.share = sum == 0 ? 0 : static_cast<uint64_t>(static_cast<unsigned __int128>(r.places[0].figure) * 100 / sum);
    if (r.share <= 10) {
        r.chart = scale::mini;
        r.multiplier = 100;
    } else if (r.share <= 29) {
        // Twice the bars the labels' 2% a row would give at 40: 50 matches them.
        r.chart = scale::small;
        r.multiplier = 50;
    } else if (r.share <= 50) {
        r.chart = scale::mid;
        r.multiplier = 20;
    } else {
        r.chart = scale::big;
        r.multiplier = 10;
    }
    for (auto& p : r.places)
        p.bar = static_cast<int>(static_cast<unsigned __int128>(p.figure) * static_cast<unsigned>(r.multiplier) / sum);
    return r;
}

std::string figure_text(figure what, uint64_t value) {
    bool kilobytes = what == figure::uploads || what == figure::downloads;
    size_t width = what == figure::calls ? 7 : 8;
    // Thousands of the figure's own unit: counts go K, M, G...; kilobytes M, G, T...
    static constexpr const char* count_units[] = {"K", "M", "G", "T", "P", "E"};
    static constexpr const char* kilobyte_units[] = {"M", "G", "T", "P", "E", "Z"};
    std::string text = std::to_string(value);
    for (size_t unit = 0; text.size() > width && unit < 6; ++unit) {
        value /= 1000;
        text = std::to_string(value) + (kilobytes ? kilobyte_units[unit] : count_units[unit]);
    }
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string total_text(const result& r) {
    struct wording {
        const char* large;  // above 999, with total / divisor
        uint64_t divisor;
        const char* small;  // with the total
    };
    static constexpr wording words[] = {
        {"TOTAL FOR TOP TEN CALLERS = %" PRIu64 " CALLS           ", 1,
         "TOTAL FOR TOP TEN CALLERS = %" PRIu64 " CALLS           "},
        {"TOTAL FOR TOP TEN UPLOADERS = %" PRIu64 " Meg           ", 1000,
         "TOTAL FOR TOP TEN UPLOADERS = %" PRIu64 " kb           "},
        {"TOTAL FOR TOP TEN DOWNLOADERS = %" PRIu64 " Meg                ", 1000,
         "TOTAL FOR TOP TEN DOWNLOADERS = %" PRIu64 " kb                "},
        {"TOTAL FOR TOP TEN MESSAGE WRITERS = %" PRIu64 " Thousand Messages        ", 1000,
         "TOTAL FOR TOP TEN MESSAGE WRITERS = %" PRIu64 " Messages                "},
    };
    const wording& w = words[static_cast<int>(r.what)];
    char line[128];
    if (r.total > 999)
        std::snprintf(line, sizeof line, w.large, r.total / w.divisor);
    else
        std::snprintf(line, sizeof line, w.small, r.total);
    // From column 6 the line has 75 columns; only its trailing blanks can
    // need them, and a wide total gives up what does not fit.
    std::string text = line;
    constexpr size_t room = 80 - 6 + 1;
    if (text.size() > room) text.resize(std::max(room, text.find_last_not_of(' ') + 1));
    return text;
}

}  // namespace ranking
