// The ranking without a screen: who takes which place (ties, the sysop,
// exclusions, either name), the scale and bars by the leader's share, 64-bit
// figures and totals, and the texts of the figure column and total line.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/ranking.h"

namespace {

using boards::board_user;
using ranking::figure;

// The largest 64-bit figure. It gives the widest texts for the figure column and total line, and
// two users holding it take the sum past 64 bits.
constexpr uint64_t u64_max = std::numeric_limits<uint64_t>::max();

// Users with calls only.
std::vector<board_user> calling(const std::vector<std::pair<std::string, uint64_t>>& users) {
    // The order of the pairs becomes the record order, and that order settles ties: the first pair
    // is record 0.
    std::vector<board_user> list;
    for (const auto& [name, calls] : users) {
        // The handle and the other three figures keep their defaults, so such a user is known by
        // one name alone. The empty-board case ranks these users by uploads and relies on that
        // default being 0.
        board_user u;
        u.name = name;
        u.calls = calls;
        list.push_back(u);
    }
    return list;
}

// Flattening the places into one list lets a single comparison check their number, order and text,
// with no index into a place that may not exist.
std::vector<std::string> names(const ranking::result& r) {
    std::vector<std::string> out;
    for (const auto& p : r.places) out.push_back(p.name);
    return out;
}
// Gives the figures as counted, which for the sysop is 1 and not the figure in his record.
std::vector<uint64_t> figures(const ranking::result& r) {
    std::vector<uint64_t> out;
    for (const auto& p : r.places) out.push_back(p.figure);
    return out;
}
// Bars come as computed and may exceed ten rows; the limit to the chart's height belongs to
// drawing, not to the result.
std::vector<int> bars(const ranking::result& r) {
    std::vector<int> out;
    for (const auto& p : r.places) out.push_back(p.bar);
    return out;
}

// Each case runs a small board through ranking::rank by calls and compares names, counted figures
// and total. A case that changes one rule, such as the match of the sysop's name, should leave the
// others as they are, since they share the same call.
TEST(ranking, who_takes_which_place) {
    struct rank_case {
        const char* name;
        std::vector<std::pair<std::string, uint64_t>> users;
        // Sysop, caller, excluded names and, last, whether the sysop's name must match in case. An
        // empty brace leaves all four at their defaults.
        ranking::people who;
        std::vector<std::string> expected;
        // What each place counts after the sysop's rule, in place order, so it can differ from the
        // figures in users.
        std::vector<uint64_t> tallies;
    };
    const rank_case cases[] = {
        {"ties go to the lower record",
         {{"Ann", 5}, {"Ben", 9}, {"Cid", 5}, {"Dot", 9}, {"Eli", 1}},
         {},
         {"Ben", "Dot", "Ann", "Cid", "Eli"},
         {9, 9, 5, 5, 1}},
        {"only users above zero take places",
         {{"Ann", 0}, {"Bob", 3}, {"Cy", 0}},
         {},
         {"Bob"},
         {3}},
        {"the sysop counts 1, whatever his figure above 0",
         {{"Zoe", 0}, {"Sam Sysop", 5000}, {"Xena", 3}, {"Yuri", 0}},
         {"Sam Sysop", "", {}, true},
         {"Xena", "Sam Sysop"},
         {3, 1}},
        {"a sysop with no figure stays 0: no number one on a new board",
         {{"Zoe", 0}, {"Sam Sysop", 0}, {"Xena", 0}},
         {"Sam Sysop", "", {}, true},
         {},
         {}},
        {"nor a place below the users who have one",
         {{"Sam Sysop", 0}, {"Xena", 3}, {"Yuri", 1}},
         {"Sam Sysop", "", {}, true},
         {"Xena", "Yuri"},
         {3, 1}},
        {"the sysop is matched exactly on RA 1.1x",
         {{"sam sysop", 50}, {"Xena", 3}},
         {"Sam Sysop", "", {}, true},
         {"sam sysop", "Xena"},
         {50, 3}},
        {"and regardless of case elsewhere",
         {{"SAM SYSOP", 50}, {"Xena", 3}},
         {"Sam Sysop", "", {}, false},
         {"Xena", "SAM SYSOP"},
         {3, 1}},
        {"an empty sysop name matches nobody",
         {{"", 50}, {"Xena", 3}},
         {"", "", {}, true},
         {"", "Xena"},
         {50, 3}},
        {"exclusions: either name, any case, never ranked",
         {{"Guest", 900}, {"Ann", 5}, {"NEW USER", 800}, {"Bob", 4}},
         {"", "", {"guest", "new user"}, true},
         {"Ann", "Bob"},
         {5, 4}},
        {"more than ten users: the ten largest",
         {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}, {"g", 7}, {"h", 8}, {"i", 9}, {"j", 10},
          {"k", 11}, {"l", 12}},
         {},
         {"l", "k", "j", "i", "h", "g", "f", "e", "d", "c"},
         {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ranking::rank(calling(c.users), figure::calls, c.who);
        EXPECT_EQ(names(r), c.expected);
        EXPECT_EQ(figures(r), c.tallies);
        // The total covers the places only, with the figures as counted. The sysop's 5000 beside
        // Xena's 3 gives 3 + 1 = 4, and the twelve users with 1 to 12 give 75, not 78, because the
        // two smallest have no place.
        uint64_t sum = 0;
        for (auto t : c.tallies) sum += t;
        EXPECT_EQ(r.total, sum);
    }
}

TEST(ranking, the_sysop_caller_and_exclusions_are_known_by_either_name) {
    // The second string is the handle. Sysop, caller and excluded user are each named here by that
    // second string, while the first is the one their place shows.
    std::vector<board_user> users(4);
    users[0] = {"Shadow", "Sam Sysop", 500, 0, 0, 0};
    users[1] = {"Wolf", "Carol Caller", 20, 0, 0, 0};
    users[2] = {"Ghost", "Guest Account", 900, 0, 0, 0};
    users[3] = {"Ann", "", 10, 0, 0, 0};
    // The last value is false, so the sysop's name is compared regardless of case. The exclusion
    // is written in small letters and must still match "Guest Account".
    ranking::people who{"Sam Sysop", "Carol Caller", {"guest account"}, false};
    auto r = ranking::rank(users, figure::calls, who);
    // Shadow's 500 counts as 1 and falls behind Ann's 10; Ghost's 900 would lead but is excluded,
    // so three places remain.
    EXPECT_EQ(names(r), (std::vector<std::string>{"Wolf", "Ann", "Shadow"}));
    EXPECT_EQ(figures(r), (std::vector<uint64_t>{20, 10, 1}));
    ASSERT_EQ(r.places.size(), 3u);
    EXPECT_TRUE(r.places[0].caller);
    EXPECT_FALSE(r.places[1].caller);
    EXPECT_FALSE(r.places[2].caller);
    // A place keeps the index of its user in the list passed in, not its rank: Wolf is first but
    // record 1, Shadow last but record 0.
    EXPECT_EQ(r.places[0].record, 1u);
    EXPECT_EQ(r.places[2].record, 0u);
}

TEST(ranking, each_figure_ranks_its_own_field) {
    // Each user leads in one field with 9 and has 1 in the others. Reading a wrong field would put
    // another name first, while the total is 9 + 1 + 1 + 1 = 12 for every figure.
    std::vector<board_user> users = {{"Calls", "", 9, 1, 1, 1},
                                     {"Ups", "", 1, 9, 1, 1},
                                     {"Downs", "", 1, 1, 9, 1},
                                     {"Posts", "", 1, 1, 1, 9}};
    const std::pair<figure, const char*> cases[] = {
        {figure::calls, "Calls"}, {figure::uploads, "Ups"}, {figure::downloads, "Downs"}, {figure::messages, "Posts"}};
    for (auto [what, leader] : cases) {
        auto r = ranking::rank(users, what, {});
        ASSERT_FALSE(r.places.empty());
        EXPECT_EQ(r.places[0].name, leader);
        EXPECT_EQ(r.what, what);
        EXPECT_EQ(r.total, 12u);
    }
}

// Ten users with a total of 100: the leader's share picks the scale and its
// factor; a bar is figure * factor / total rows (the small scale's 50 matches
// its labels).
TEST(ranking, the_leaders_share_chooses_the_scale_and_the_bars) {
    struct share_case {
        uint64_t share;
        ranking::scale chart;
        int multiplier;
        int leader_bar;
    };
    // Both sides of each limit are here: 10 and 11, 29 and 30, 50 and 51. At 11 the bar is 11 * 50
    // / 100 = 5.5, cut to 5; at 29 it is 14, more than the chart's ten rows, and the result keeps
    // it uncut.
    const share_case cases[] = {
        {10, ranking::scale::mini, 100, 10}, {11, ranking::scale::small, 50, 5}, {29, ranking::scale::small, 50, 14},
        {30, ranking::scale::mid, 20, 6},    {49, ranking::scale::mid, 20, 9},   {50, ranking::scale::mid, 20, 10},
        {51, ranking::scale::big, 10, 5},    {100, ranking::scale::big, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("share " + std::to_string(c.share));
        std::vector<std::pair<std::string, uint64_t>> users = {{"Leader", c.share}};
        uint64_t rest = 100 - c.share;
        // Shares the rest among nine users so that the total is exactly 100. For a share of 29 the
        // rest is 71: eight users get 8 and one gets 7. At 10 all nine tie with the leader, who
        // stays first as the lower record; at 100 nobody is added.
        for (uint64_t i = 0; i < 9 && rest > 0; ++i) users.emplace_back("User", rest / 9 + (i < rest % 9));
        auto r = ranking::rank(calling(users), figure::calls, {});
        EXPECT_EQ(r.share, c.share);
        EXPECT_EQ(r.chart, c.chart);
        EXPECT_EQ(r.multiplier, c.multiplier);
        EXPECT_EQ(r.places[0].bar, c.leader_bar);
    }
    // Three users, share 50: the mid scale, bars rounded down.
    auto r = ranking::rank(calling({{"Ann", 30}, {"Cy", 20}, {"Di", 10}}), figure::calls, {});
    // The total is 60 and the factor 20: 30 * 20 / 60 = 10, 20 * 20 / 60 = 6.67 and 10 * 20 / 60 =
    // 3.33, the last two cut to 6 and 3.
    EXPECT_EQ(bars(r), (std::vector<int>{10, 6, 3}));
}

TEST(ranking, an_empty_board_has_no_places_and_the_mini_scale) {
    // No users at all, and users who all have 0, must end alike: the total is 0 in both, so there
    // is nothing to divide a share by and it is expected as 0.
    for (const auto& users : {calling({}), calling({{"Ann", 0}, {"Bob", 0}})}) {
        auto r = ranking::rank(users, figure::uploads, {});
        EXPECT_TRUE(r.places.empty());
        EXPECT_EQ(r.total, 0u);
        EXPECT_EQ(r.share, 0u);
        EXPECT_EQ(r.chart, ranking::scale::mini);
        EXPECT_EQ(total_text(r), "TOTAL FOR TOP TEN UPLOADERS = 0 kb           ");
    }
}

// Figures beyond 32 bits keep their order, share and bars; a total beyond
// 64 bits is held at the largest, the share still right.
TEST(ranking, sixty_four_bit_figures) {
    auto r = ranking::rank(calling({{"Small", 1}, {"Big", 1ull << 40}, {"Mid", 1ull << 39}}), figure::calls, {});
    EXPECT_EQ(names(r), (std::vector<std::string>{"Big", "Mid", "Small"}));
    EXPECT_EQ(r.total, (1ull << 40) + (1ull << 39) + 1);
    // Big holds two thirds of the total, 66.67 cut to 66, which takes the big scale with factor
    // 10: bars of 6.67, 3.33 and nearly 0, each rounded down.
    EXPECT_EQ(r.share, 66u);
    EXPECT_EQ(bars(r), (std::vector<int>{6, 3, 0}));

    r = ranking::rank(calling({{"A", u64_max}, {"B", u64_max}}), figure::calls, {});
    EXPECT_EQ(r.total, u64_max);
    // The share must come from the true sum. Divided by the held total it would be 100 instead of
    // 50 and choose the big scale; the bars would be 10 either way, so only this line tells the
    // two apart.
    EXPECT_EQ(r.share, 50u);
    EXPECT_EQ(bars(r), (std::vector<int>{10, 10}));
}

TEST(ranking, names_are_shown_without_control_characters) {
    // A control character becomes one blank, so the length stays the same; the escape goes but its
    // "[2J" remains as plain text. The NUL case passes its length, 9, because a C string would end
    // at the NUL. Names longer than 35 are cut there.
    const std::pair<std::string, std::string> cases[] = {
        {"Plain Name", "Plain Name"},
        {"Evil\x1B[2JName", "Evil [2JName"},
        {std::string("Nul\0Bell\a", 9), "Nul Bell "},
        {"Del\x7F", "Del "},
        {"J\x81rgen \xDB", "J\x81rgen \xDB"},  // CP437 letters and blocks stay
        {std::string(40, 'x'), std::string(35, 'x')},
    };
    for (const auto& [stored, shown] : cases) EXPECT_EQ(ranking::shown_name(stored), shown);
    // The same cleaning must reach the names in a ranking, not just direct calls of shown_name.
    auto r = ranking::rank(calling({{"Evil\x1B[2J", 4}}), figure::calls, {});
    EXPECT_EQ(r.places.at(0).name, "Evil [2J");
}

TEST(ranking, split_names_takes_a_comma_list) {
    // Blanks around a name are dropped, those inside it stay, and empty entries between commas
    // vanish. An empty entry kept in the list could otherwise match users who have no handle.
    EXPECT_EQ(ranking::split_names(" Guest, New User ,,x , "), (std::vector<std::string>{"Guest", "New User", "x"}));
    EXPECT_EQ(ranking::split_names(""), std::vector<std::string>{});
}

// The figure column: 7 wide for calls, 8 for the others; a figure too wide
// goes into thousands of its unit with a suffix (kilobytes: M, G, T...).
TEST(ranking, figures_fit_their_column) {
    struct figure_case {
        figure what;
        uint64_t value;
        const char* text;
    };
    // The value is divided by 1000, rounding down, until digits and suffix fit. For calls,
    // 123456789012 is still ten wide as 123456789K, so it becomes 123456M, exactly seven. Uploads
    // and downloads start in kilobytes, so their first suffix is M, where calls and messages start
    // with K.
    const figure_case cases[] = {
        {figure::calls, 0, "      0"},
        {figure::calls, 9999999, "9999999"},
        {figure::calls, 10000000, " 10000K"},
        {figure::calls, 123456789012, "123456M"},
        {figure::calls, u64_max, " 18446P"},
        {figure::messages, 99999999, "99999999"},
        {figure::messages, 100000000, " 100000K"},
        {figure::uploads, 65535, "   65535"},
        {figure::uploads, 99999999, "99999999"},
        {figure::uploads, 123456789, " 123456M"},
        {figure::downloads, 1234567890123, "1234567G"},
        {figure::downloads, u64_max, "  18446E"},
    };
    for (const auto& c : cases) EXPECT_EQ(ranking::figure_text(c.what, c.value), c.text) << c.value;
}

// Totals keep the DOS-era wording in 64 bits and never run past column 80
// (75 columns from column 6): only the trailing blanks give way.
TEST(ranking, total_lines_fit_the_row) {
    struct total_case {
        figure what;
        uint64_t total;
        std::string text;
    };
    // Calls are written in full, while the others divide by 1000 from 1000 on, so 1999 kb is 1
    // Meg. The largest message total takes 71 columns as text, which leaves room for 4 of its
    // usual 8 trailing blanks.
    const total_case cases[] = {
        {figure::calls, 70000, "TOTAL FOR TOP TEN CALLERS = 70000 CALLS           "},
        {figure::calls, u64_max, "TOTAL FOR TOP TEN CALLERS = 18446744073709551615 CALLS           "},
        {figure::uploads, 999, "TOTAL FOR TOP TEN UPLOADERS = 999 kb           "},
        {figure::uploads, 1999, "TOTAL FOR TOP TEN UPLOADERS = 1 Meg           "},
        {figure::downloads, u64_max, "TOTAL FOR TOP TEN DOWNLOADERS = 18446744073709551 Meg" + std::string(16, ' ')},
        {figure::messages, 1000, "TOTAL FOR TOP TEN MESSAGE WRITERS = 1 Thousand Messages        "},
        {figure::messages, u64_max, "TOTAL FOR TOP TEN MESSAGE WRITERS = 18446744073709551 Thousand Messages    "},
    };
    for (const auto& c : cases) {
        // total_text needs only the kind of figure and the total, so the result is filled by hand
        // without ranking anyone.
        ranking::result r;
        r.what = c.what;
        r.total = c.total;
        std::string text = ranking::total_text(r);
        EXPECT_EQ(text, c.text);
        EXPECT_LE(text.size(), 75u);
    }
}

}  // namespace
