// The ranking itself (see ranking.h): tallies, the ten passes, the scale and
// the bars, and the texts of the figure column and the total line. Nothing
// here reads a board or draws; rankings.cpp does both.
#include "ranking.h"

#include <algorithm>
#include <array>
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
    std::vector<uint64_t> tallies(users.size());
    for (size_t i = 0; i < users.size(); ++i)
        tallies[i] = tally(users[i].name, users[i].real_name, figure_of(users[i], what), who);
    return rank_tallies(tallies, what, [&](place& p) {
        const boards::board_user& u = users[p.record];
        p.name = shown_name(u.name);
        p.caller = is_person(u.name, u.real_name, who.caller, who.exact_case);
    });
}

result rank_tallies(std::span<const uint64_t> tally, figure what, const std::function<void(place&)>& describe) {
    result r;
    r.what = what;

    // The ten largest tallies above zero, largest first and among equal
    // tallies the lowest record first: what ten passes each taking the
    // largest tally left would pick, found in one pass.
    struct pick {
        uint64_t tally;
        size_t record;
    };
    std::array<pick, 10> top{};
    size_t count = 0;
    for (size_t i = 0; i < tally.size(); ++i) {
        uint64_t t = tally[i];
        if (t == 0 || (count == top.size() && t <= top[count - 1].tally)) continue;
        size_t at = count < top.size() ? count++ : count - 1;
        for (; at > 0 && top[at - 1].tally < t; --at) top[at] = top[at - 1];
        top[at] = {t, i};
    }

    unsigned __int128 sum = 0;
    for (size_t p = 0; p < count; ++p) {
        sum += top[p].tally;
        place pl;
        pl.record = top[p].record;
        pl.figure = top[p].tally;
        describe(pl);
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
