// The ranking as a base streams into it (ranking::board_ranking): the same
// places as ten passes over the whole base for every figure at once, shown
// records read again and retaken, a base read whole again when a shown user
// falls below the users let go, and an SQLite base unchanged since the last
// read not streamed again into the sink that holds it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/ranking.h"
#include "boards/talisman.h"
#include "boards/user_source.h"
#include "support/enigma_base.h"
#include "support/ra2_base.h"
#include "support/scratch_dir.h"
#include "support/sqlite_file.h"
#include "support/talisman_base.h"

namespace {

using boards::board_user;
using ranking::figure;

constexpr figure every_figure[] = {figure::calls, figure::uploads, figure::downloads, figure::messages};

uint64_t figure_of(const board_user& u, figure what) {
    switch (what) {
        case figure::calls: return u.calls;
        case figure::uploads: return u.uploads_kb;
        case figure::downloads: return u.downloads_kb;
        case figure::messages: return u.messages;
    }
    return 0;
}

// "name=figure" of each place, by ten passes over the whole list, each
// taking the largest tally left, the first of equal ones.
std::string ten_passes(std::vector<board_user> users, figure what, const ranking::people& who) {
    std::vector<uint64_t> tally;
    for (const auto& u : users) tally.push_back(ranking::tally(u.name, u.real_name, figure_of(u, what), who));
    std::string places;
    for (int pass = 0; pass < 10; ++pass) {
        size_t best = tally.size();
        for (size_t i = 0; i < tally.size(); ++i)
            if (tally[i] > 0 && (best == tally.size() || tally[i] > tally[best])) best = i;
        if (best == tally.size()) break;
        places += users[best].name + "=" + std::to_string(tally[best]) + " ";
        tally[best] = 0;
    }
    return places;
}

std::string places_of(const ranking::result& r) {
    std::string places;
    for (const auto& p : r.places) places += p.name + "=" + std::to_string(p.figure) + " ";
    return places;
}

// A screen's read of the base found at `path` ranks every figure as ten
// passes over its whole read do; `users`, when given, is the whole read's size.
void expect_screen_ranks_as_whole_read(const char* kind, const std::string& path, const ranking::people& who,
                                       std::optional<size_t> users = std::nullopt) {
    boards::base_location where;
    std::string error;
    ASSERT_TRUE(boards::locate(kind, path, where, error)) << error;
    std::vector<board_user> whole;
    ASSERT_TRUE(boards::open(where)->read(whole, error)) << error;
    if (users) {
        ASSERT_EQ(whole.size(), *users);
    }
    ranking::board_ranking ranked(who);
    ranked.show(figure::calls);
    ASSERT_TRUE(boards::open(where)->stream_for_screen(ranked, error)) << error;
    EXPECT_EQ(ranked.users(), whole.size());
    for (figure what : every_figure) {
        SCOPED_TRACE(static_cast<int>(what));
        EXPECT_EQ(places_of(ranked.rank(what)), ten_passes(whole, what, who));
    }
}

TEST(streamed_ranking, places_as_ten_passes_over_the_whole_base_for_every_figure_at_once) {
    struct base_case {
        const char* what;
        size_t users;
        uint64_t most;  // figures drawn from 0 to this: small means many ties
        int order;      // 0 random, 1 rising (every user a new leader), -1 falling
    };
    const base_case cases[] = {
        {"none", 0, 10, 0},          {"fewer than ten", 7, 3, 0},      {"exactly the kept", 16, 100, 0},
        {"one past the kept", 17, 100, 0}, {"many ties", 2000, 4, 0}, {"rising", 500, 1000000, 1},
        {"falling", 500, 1000000, -1}, {"random", 5000, 1000000, 0},
    };
    ranking::people who;
    who.sysop = "User 3";
    who.excluded = {"user 5", "Other 8"};
    who.exact_case = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937_64 random(c.users);
        std::uniform_int_distribution<uint64_t> draw(0, c.most);
        std::vector<board_user> users;
        for (size_t i = 0; i < c.users; ++i) {
            board_user u;
            u.name = "User " + std::to_string(i);
            u.real_name = "Other " + std::to_string(i);
            uint64_t step = c.order > 0 ? i : c.users - i;
            u.calls = c.order == 0 ? draw(random) : step;
            u.uploads_kb = c.order == 0 ? draw(random) : step * 3;
            u.downloads_kb = draw(random);
            u.messages = draw(random) / 2;
            users.push_back(u);
        }
        // Taken whole, and as a source streams them: asked by figures first.
        ranking::board_ranking taken(who), asked(who);
        taken.start();
        asked.start();
        for (size_t i = 0; i < users.size(); ++i) {
            taken.take(users[i], 100 + 3 * i);
            board_user figures = users[i];
            figures.name = figures.real_name = "";
            if (asked.needs_names(figures)) asked.take(users[i], 100 + 3 * i);
        }
        EXPECT_EQ(taken.users(), users.size());
        EXPECT_EQ(asked.users(), users.size());
        for (figure what : every_figure) {
            SCOPED_TRACE(static_cast<int>(what));
            EXPECT_EQ(places_of(taken.rank(what)), ten_passes(users, what, who));
            EXPECT_EQ(places_of(asked.rank(what)), ten_passes(users, what, who));

            // The one figure shown ranked alone, asked by figures.
            ranking::board_ranking alone(who);
            alone.show(what);
            alone.rank_shown_only();
            alone.start();
            for (size_t i = 0; i < users.size(); ++i) {
                board_user figures = users[i];
                figures.name = figures.real_name = "";
                if (alone.needs_names(figures)) alone.take(users[i], 100 + 3 * i);
            }
            EXPECT_EQ(alone.users(), users.size());
            EXPECT_EQ(places_of(alone.rank(what)), ten_passes(users, what, who));
        }

        // Streamed by a base of fixed-size records (its own loop over the
        // records' figures), with a deleted user after every seventh.
        std::vector<fixture::ra2::user> stored;
        std::vector<board_user> listed;
        for (size_t i = 0; i < users.size(); ++i) {
            board_user u = users[i];
            u.messages %= 65536;  // RA 2.50 keeps 16 bits
            stored.push_back({u.real_name, u.name, static_cast<uint32_t>(u.calls), static_cast<uint32_t>(u.uploads_kb),
                              static_cast<uint32_t>(u.downloads_kb), static_cast<uint16_t>(u.messages)});
            listed.push_back(u);
            if (i % 7 == 6) stored.push_back({"Gone " + std::to_string(i), "", 9999999, 9999999, 9999999, 65535,
                                              fixture::ra2::deleted});
        }
        scratch_dir root;
        root.write("USERS.BBS", fixture::ra2::users_bbs(stored));
        boards::base_location where;
        std::string error;
        ASSERT_TRUE(boards::locate("ra2", root.path(), where, error)) << error;
        std::unique_ptr<boards::user_source> source = boards::open(where);
        ranking::board_ranking streamed(who);
        ASSERT_TRUE(source->stream(streamed, error)) << error;
        EXPECT_EQ(streamed.users(), listed.size());
        EXPECT_EQ(source->left_out(), stored.size() - listed.size());
        for (figure what : every_figure) {
            SCOPED_TRACE(static_cast<int>(what));
            EXPECT_EQ(places_of(streamed.rank(what)), ten_passes(listed, what, who));
        }
    }
}

// Thirty users with calls 300 down to 10: the ten shown and six behind them kept.
std::vector<board_user> thirty_users() {
    std::vector<board_user> users;
    for (int i = 0; i < 30; ++i) {
        board_user u;
        u.name = "User " + std::to_string(i);
        u.calls = static_cast<uint64_t>(300 - 10 * i);
        users.push_back(u);
    }
    return users;
}

TEST(streamed_ranking, a_shown_record_read_again_is_retaken_and_the_places_follow) {
    struct retake_case {
        const char* what;
        std::vector<std::pair<size_t, uint64_t>> now;  // record and its calls as read again (0: not listed)
        bool whole_read;                               // the places can no longer be told from the users kept
    };
    const retake_case cases[] = {
        {"unchanged", {{0, 300}}, false},
        {"risen", {{9, 1000}}, false},
        {"fallen among the kept", {{0, 155}}, false},
        {"six fallen out: the kept still tell the ten", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, false},
        {"seven fallen out", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}, true},
        {"no longer listed", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<board_user> users = thirty_users();
        ranking::board_ranking ranked({});
        ranked.show(figure::calls);
        ranked.start();
        for (size_t i = 0; i < users.size(); ++i) ranked.take(users[i], i);
        std::vector<uint64_t> shown;
        ranked.shown(shown);
        EXPECT_EQ(shown, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

        bool changed = false;
        for (auto [record, calls] : c.now) {
            board_user now = users[record];
            now.calls = calls;
            changed = ranked.retake(record, calls == 0 ? nullptr : &now) || changed;
            if (calls == 0) now = board_user{};
            users[record] = now;
        }
        EXPECT_EQ(changed, std::string(c.what) != "unchanged");
        EXPECT_EQ(ranked.needs_whole_read(), c.whole_read);
        if (!c.whole_read) {
            EXPECT_EQ(places_of(ranked.rank(figure::calls)), ten_passes(users, figure::calls, {}));
        }
    }
}

// A sink that rewrites the base in the file when the settle loop first asks
// for the shown records, between the read of the whole and the second read
// of the shown ones.
class rewritten_meanwhile : public ranking::board_ranking {
public:
    rewritten_meanwhile(std::string file, std::string bytes)
        : board_ranking({}), file_(std::move(file)), bytes_(std::move(bytes)) {}
    void start() override {
        ++starts;
        board_ranking::start();
    }
    void shown(std::vector<uint64_t>& records) override {
        if (!written_) std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes_;
        written_ = true;
        board_ranking::shown(records);
    }
    int starts = 0;

private:
    std::string file_, bytes_;
    bool written_ = false;
};

TEST(streamed_ranking, a_screen_whose_shown_users_all_fell_reads_the_base_whole_again) {
    // Forty users; before the shown ten are read again the board rewrites
    // them with 1 call each, so places 11 to 40 rank above them now.
    std::vector<fixture::ra2::user> before, after;
    for (uint32_t i = 0; i < 40; ++i) {
        before.push_back({"User " + std::to_string(i), "", 400 - 5 * i});
        after.push_back(before.back());
        if (i < 10) after.back().calls = 1;
    }
    scratch_dir root;
    fixture::ra2::write_board(root.path(), "", "msgbase", before);
    boards::base_location where;
    std::string error;
    ASSERT_TRUE(boards::locate("ra2", root.path(), where, error)) << error;
    rewritten_meanwhile ranked(where.files.front(), fixture::ra2::users_bbs(after));
    ranked.show(figure::calls);
    ASSERT_TRUE(boards::open(where)->stream_for_screen(ranked, error)) << error;
    EXPECT_EQ(ranked.starts, 2);

    std::vector<board_user> clean;
    ASSERT_TRUE(boards::open(where)->read(clean, error)) << error;
    EXPECT_EQ(places_of(ranked.rank(figure::calls)), ten_passes(clean, figure::calls, {}));
    EXPECT_EQ(ranked.rank(figure::calls).places.front().name, "User 10");
}

class counting_starts : public ranking::board_ranking {
public:
    counting_starts() : board_ranking({}) {}
    void start() override {
        ++starts;
        board_ranking::start();
    }
    int starts = 0;
};

TEST(streamed_ranking, an_sqlite_base_unchanged_since_is_not_streamed_again_into_the_sink_holding_it) {
    scratch_dir dir;
    std::string db = dir.at("user.sqlite3");
    fixture::enigma::write_database(db, {{"one", "", 1}, {"two", "", 2}});
    boards::base_location where;
    std::string error;
    ASSERT_TRUE(boards::locate("enigma", db, where, error)) << error;
    auto base = boards::open(where);

    counting_starts kept, other;
    ASSERT_TRUE(base->stream(kept, error)) << error;
    ASSERT_TRUE(base->stream(kept, error)) << error;
    EXPECT_EQ(kept.starts, 1);
    ASSERT_TRUE(base->stream(other, error)) << error;
    EXPECT_EQ(other.starts, 1) << "a sink holding no read of the base is streamed";
    // `other` holds the latest read now; `kept` an older one.
    ASSERT_TRUE(base->stream(kept, error)) << error;
    EXPECT_EQ(kept.starts, 2);

    ASSERT_TRUE(fixture::run_sql(
        db, "UPDATE user_property SET prop_value = '20' WHERE user_id = 2 AND prop_name = 'login_count'"));
    ASSERT_TRUE(base->stream(kept, error)) << error;
    EXPECT_EQ(kept.starts, 3);
    EXPECT_EQ(kept.rank(figure::calls).places.front().figure, 20u);
}

// An ENiGMA base ranked for a screen reads only each figure's best users
// when their places settle it, and the whole base when the board's rules
// leave too few of them: either way the places of a whole read.
TEST(streamed_ranking, an_enigma_base_ranks_as_its_whole_read_whether_its_best_settle_it_or_not) {
    struct base_case {
        const char* what;
        uint64_t most;       // figures drawn from 0 to this
        int disabled_above;  // users whose calls are above this are disabled (-1: none)
        size_t with_figures; // users with any figure above 0, the first ones
    };
    const base_case cases[] = {
        {"random", 100000, -1, 300},
        {"many ties", 3, -1, 300},
        {"the best callers disabled", 100000, 60000, 300},
        {"fewer above zero than the places", 100000, -1, 6},
    };
    ranking::people who;
    who.sysop = "User 3";
    who.excluded = {"user 5", "Other 8"};
    who.exact_case = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        std::string db = dir.at("user.sqlite3");
        std::mt19937_64 random(7);
        std::uniform_int_distribution<uint64_t> draw(0, c.most);
        std::vector<fixture::enigma::user> users;
        for (size_t i = 0; i < 300; ++i) {
            bool any = i < c.with_figures;
            fixture::enigma::user u{"User " + std::to_string(i), "Other " + std::to_string(i),
                                    any ? draw(random) : 0, any ? draw(random) * 1024 : 0, any ? draw(random) * 1500 : 0,
                                    any ? draw(random) : 0};
            if (c.disabled_above >= 0 && u.logins > static_cast<uint64_t>(c.disabled_above))
                u.status = fixture::enigma::disabled;
            users.push_back(u);
        }
        // The sysop and the excluded among the best of every figure.
        for (size_t i : {3, 5, 8})
            if (i < c.with_figures) users[i] = {users[i].name, users[i].real_name, c.most, c.most * 1024, c.most * 1024, c.most};
        fixture::enigma::write_database(db, users);
        // Rows rewritten as the board rewrites a property: the table's order no longer the users'.
        ASSERT_TRUE(fixture::run_sql(db, "REPLACE INTO user_property SELECT * FROM user_property WHERE user_id % 3 = 0"));
        expect_screen_ranks_as_whole_read("enigma", db, who);
    }
}

// A Talisman base ranked for a screen sums its users' calls a part at a
// time (or, on a base of many parts, has SQLite sum them) and keeps each
// figure's best: the places of a whole read, with the calls of removed
// users and of names in another case left out, however many of the best
// the exclusions take, and over several parts.
TEST(streamed_ranking, a_talisman_base_ranks_as_its_whole_read_in_parts_and_past_its_exclusions) {
    struct base_case {
        const char* what;
        size_t users;
        size_t excluded;  // the users excluded, the busiest callers
    };
    const base_case cases[] = {
        {"one part", 300, 2},
        {"the best forty excluded", 300, 40},
        {"three parts", 70000, 2},
        // Summed by SQLite past that many parts.
        {"many parts", static_cast<size_t>(boards::talisman::users_a_part * (boards::talisman::parts_read_apart + 1)), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        std::mt19937_64 random(11);
        std::uniform_int_distribution<int64_t> bytes(-2'000'000'000, 2'000'000'000);
        std::vector<fixture::talisman::user> users;
        std::vector<fixture::talisman::call> calls;
        ranking::people who;
        who.sysop = "User 3";
        who.exact_case = false;
        for (size_t i = 0; i < c.users; ++i) {
            std::string name = "User " + std::to_string(i);
            users.push_back({name, "Full " + std::to_string(i)});
            // The first users call most: i % 7 + (the excluded: 50) calls.
            size_t made = c.users > 1000 ? 1 + i % 2 : i % 7 + (i < c.excluded ? 50 : 0);
            for (size_t k = 0; k < made; ++k) calls.push_back({name, bytes(random), bytes(random), static_cast<int64_t>(k % 4) - 1});
            if (i < c.excluded) who.excluded.push_back(i % 2 ? name : "full " + std::to_string(i));
        }
        calls.push_back({"removed", 1 << 30, 1 << 30, 500});
        calls.push_back({"USER 7", 1 << 30, 1 << 30, 500});
        for (int k = 0; k < 80; ++k) {
            calls.push_back({"removed", 0, 0, 0});
            calls.push_back({"USER 7", 0, 0, 0});
        }
        fixture::talisman::write_data_dir(dir.path(), users, calls);
        expect_screen_ranks_as_whole_read("talisman", dir.path(), who, c.users);
    }
}

}  // namespace
