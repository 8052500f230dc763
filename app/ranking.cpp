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

uint64_t figure_of(const boards::board_user& user, figure what) {
    switch (what) {
        case figure::calls: return user.calls;
        case figure::uploads: return user.uploads_kb;
        case figure::downloads: return user.downloads_kb;
        case figure::messages: return user.messages;
    }
    return 0;
}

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

// Either of the user's names is `name`.
bool is(const boards::board_user& user, std::string_view name, bool exact_case) {
    return same_name(user.name, name, exact_case) || same_name(user.real_name, name, exact_case);
}

bool is_excluded(const boards::board_user& user, const people& who) {
    for (const auto& name : who.excluded)
        if (is(user, name, false)) return true;
    return false;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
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

result rank(std::span<const boards::board_user> users, figure what, const people& who) {
    result r;
    r.what = what;

    // The tallies: the sysop's record counts 1; excluded users not at all.
    std::vector<uint64_t> tally(users.size());
    for (size_t i = 0; i < users.size(); ++i) {
        if (is_excluded(users[i], who)) continue;
        tally[i] = is(users[i], who.sysop, who.exact_case) ? 1 : figure_of(users[i], what);
    }

    // Ten passes, each taking the largest tally left; among equal tallies the
    // lowest record wins. Once nothing above zero is left, no place follows.
    unsigned __int128 sum = 0;
    for (int p = 0; p < 10; ++p) {
        uint64_t best = 0;
        size_t pick = 0;
        for (size_t i = 0; i < tally.size(); ++i) {
            if (tally[i] > best) {
                best = tally[i];
                pick = i;
            }
        }
        if (best == 0) break;
        tally[pick] = 0;
        sum += best;
        r.total = saturating_add(r.total, best);
        r.places.push_back(place{pick, shown_name(users[pick].name), best, 0, is(users[pick], who.caller, who.exact_case)});
    }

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
