// The RA 1.1x base as the screens read it: USERS.BBS in blocks with each
// user's handle from USERSXI.BBS, the base named or the board's own, and
// at most the 32,767 records od_read_user numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ranking.h"
#include "boards/user_source.h"

#include "support/board_users.h"
#include "support/scratch_dir.h"

namespace {

struct user {
    std::string name;
    std::string handle;
    uint16_t calls;
};

// USERS.BBS and USERSXI.BBS, each user's handle in the extension file.
void write_base(const scratch_dir& dir, const std::vector<user>& users) {
    std::vector<board::user> records;
    for (const auto& u : users) records.push_back({u.name, u.calls, 0, 0, 0, u.handle});
    board::write_with_handles(dir.path(), records);
}

// Twelve users with calls 120 down to 10; three of them known by handles
// that the cases name as sysop, caller or excluded.
std::vector<user> board(bool thin) {
    std::vector<user> users;
    for (int i = 0; i < 12; ++i)
        users.push_back({"User " + std::to_string(i), "", static_cast<uint16_t>(thin && i >= 4 ? 0 : 120 - 10 * i)});
    users[1].handle = "Boss";    // in the top ten
    users[3].handle = "Ghost";   // in the top ten
    users[11].handle = "Quiet";  // never in the top ten by its figure
    users.push_back({"Zero", "Nil", 0});
    return users;
}

// The source of the RA 1.1x base in `dir`, as DOOR_USERBASE=ra:DIR names it.
std::unique_ptr<boards::user_source> ra_base(const std::string& dir, std::optional<std::string> home = {}) {
    boards::base_location where;
    std::string error;
    EXPECT_TRUE(boards::locate("ra", dir, where, error)) << error;
    return boards::open(where, home);
}

std::vector<boards::board_user> users_of(boards::user_source& base) {
    std::vector<boards::board_user> users;
    std::string error;
    EXPECT_TRUE(base.read(users, error)) << error;
    return users;
}

// The ranking a screen makes of the base, its shown records read again.
bool rank(boards::user_source& base, const ranking::people& who, ranking::result& out) {
    std::vector<boards::board_user> users;
    std::string error;
    return base.read_for_screen(
        users,
        [&](std::span<const boards::board_user> now, std::vector<size_t>& shown) {
            out = ranking::rank(now, ranking::figure::calls, who);
            for (const auto& p : out.places) shown.push_back(p.record);
        },
        error);
}

void expect_same(const ranking::result& got, const ranking::result& want) {
    ASSERT_EQ(got.places.size(), want.places.size());
    for (size_t p = 0; p < got.places.size(); ++p) {
        SCOPED_TRACE("place " + std::to_string(p + 1));
        EXPECT_EQ(got.places[p].record, want.places[p].record);
        EXPECT_EQ(got.places[p].name, want.places[p].name);
        EXPECT_EQ(got.places[p].figure, want.places[p].figure);
        EXPECT_EQ(got.places[p].bar, want.places[p].bar);
        EXPECT_EQ(got.places[p].caller, want.places[p].caller);
    }
    EXPECT_EQ(got.total, want.total);
    EXPECT_EQ(got.chart, want.chart);
}

// Whatever the handles decide, the ranking is the one every handle known
// would give (ranking::rank over the whole base).
TEST(ra_reader, the_ranking_is_the_one_every_handle_would_give) {
    struct handle_case {
        const char* what;
        bool thin;
        ranking::people who;
    };
    const handle_case cases[] = {
        {"nobody known by a handle", false, {"Sysop", "Caller", {}, true}},
        {"the sysop by a handle in the top ten", false, {"Boss", "", {}, true}},
        {"an excluded user by a handle in the top ten", false, {"", "", {"ghost"}, true}},
        {"the caller by a handle", false, {"", "Ghost", {}, true}},
        {"the sysop by the handle of a user outside the top ten", false, {"Quiet", "", {}, true}},
        {"a thin board: the sysop by a handle, his zero figure staying 0", true, {"Nil", "", {}, true}},
        {"a thin board, excluded and caller by handles", true, {"", "Boss", {"GHOST"}, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_base(dir, board(c.thin));
        auto base = ra_base(dir.path());
        ranking::result got;
        ASSERT_TRUE(rank(*base, c.who, got));
        expect_same(got, ranking::rank(users_of(*base), ranking::figure::calls, c.who));
    }
}

TEST(ra_reader, without_usersxi_bbs_no_user_has_a_handle) {
    scratch_dir dir;
    write_base(dir, board(false));
    std::filesystem::remove(dir.at("USERSXI.BBS"));
    auto base = ra_base(dir.path());
    ranking::result got;
    ASSERT_TRUE(rank(*base, {"Boss", "", {}, true}, got));
    ASSERT_EQ(got.places.size(), 10u);
    EXPECT_EQ(got.places[1].name, "User 1");
    EXPECT_EQ(got.places[1].figure, 110u) << "Boss is nobody's name here";

    std::filesystem::remove(dir.at("USERS.BBS"));
    EXPECT_FALSE(rank(*base, {}, got));
}

// Screens read through one source: USERSXI.BBS put beside USERS.BBS, or
// taken away, between two screens counts from the next.
TEST(ra_reader, usersxi_bbs_put_in_or_taken_away_counts_from_the_next_screen) {
    scratch_dir dir;
    write_base(dir, board(false));
    std::filesystem::rename(dir.at("USERSXI.BBS"), dir.at("handles"));
    auto base = ra_base(dir.path());
    const ranking::people boss{"Boss", "", {}, true};
    ranking::result got;
    struct step {
        const char* what;
        const char* from;  // USERSXI.BBS renamed from this, or to "handles" when null
        uint64_t second;   // the second place's figure
    } steps[] = {
        {"none yet: Boss is nobody", nullptr, 110},
        {"put in: Boss is the sysop and counts 1", "handles", 100},
        {"taken away", nullptr, 110},
        {"put in again", "handles", 100},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.from != nullptr)
            std::filesystem::rename(dir.at(s.from), dir.at("usersxi.bbs"));
        else if (std::filesystem::exists(dir.at("usersxi.bbs")))
            std::filesystem::rename(dir.at("usersxi.bbs"), dir.at("handles"));
        ASSERT_TRUE(rank(*base, boss, got));
        ASSERT_EQ(got.places.size(), 10u);
        EXPECT_EQ(got.places[1].figure, s.second);
    }
}

// A base named that is gone by a screen is read where od_read_user would
// look next, the board's own (msg_path); the bulletins, which name no other,
// say which one is missing.
TEST(ra_reader, a_named_base_gone_is_read_in_the_board_s_own) {
    scratch_dir named, own;
    write_base(named, board(false));
    write_base(own, {{"Own User", "", 7}});
    auto base = ra_base(named.path(), own.path());
    EXPECT_EQ(base->describe(), "ra:" + named.path());
    std::filesystem::remove(named.at("USERS.BBS"));

    ranking::result got;
    ASSERT_TRUE(rank(*base, {}, got));
    ASSERT_EQ(got.places.size(), 1u);
    EXPECT_EQ(got.places[0].name, "Own User");

    std::vector<boards::board_user> users;
    std::string error;
    EXPECT_FALSE(base->read(users, error));
    EXPECT_EQ(error, "no USERS.BBS in " + named.path() + " (or it cannot be opened for reading)");

    // Named without a path: the board's own, described as "ra".
    auto own_base = ra_base("", own.path());
    EXPECT_EQ(own_base->describe(), "ra");
    ASSERT_EQ(users_of(*own_base).size(), 1u);
    auto nowhere = ra_base("", std::nullopt);
    EXPECT_FALSE(nowhere->read(users, error));
    EXPECT_EQ(error, "the user base directory CONFIG.RA names is longer than RA 1.1x takes");
    EXPECT_FALSE(nowhere->read_for_screen(users, [](auto, auto&) {}, error));
    EXPECT_EQ(error, "") << "nothing was there to read: no log line";
}

// od_read_user numbers records as signed 16-bit: record 32,768 is no user.
TEST(ra_reader, no_more_than_32767_records_are_read) {
    std::vector<user> users(32768, {"Same", "", 1});
    users.back() = {"Past The End", "", 60000};
    scratch_dir dir;
    write_base(dir, users);
    auto base = ra_base(dir.path());
    std::vector<boards::board_user> all = users_of(*base);
    ASSERT_EQ(all.size(), 32767u);
    EXPECT_EQ(all.back().name, "Same");
}

// A base of several read blocks (1,659 records each): records at a block's
// edges and in the last block take their places.
TEST(ra_reader, every_block_of_a_large_base_is_tallied) {
    std::vector<user> users;
    for (int i = 0; i < 4000; ++i) users.push_back({"User " + std::to_string(i), "", static_cast<uint16_t>(i % 50)});
    const size_t leaders[] = {3999, 1659, 1658, 1660, 0, 3318, 3317, 1, 2000, 2};
    for (size_t p = 0; p < std::size(leaders); ++p) users[leaders[p]].calls = static_cast<uint16_t>(1000 - p);
    scratch_dir dir;
    write_base(dir, users);
    auto base = ra_base(dir.path());
    ranking::result got;
    ASSERT_TRUE(rank(*base, {}, got));
    ASSERT_EQ(got.places.size(), 10u);
    for (size_t p = 0; p < std::size(leaders); ++p) {
        EXPECT_EQ(got.places[p].record, leaders[p]) << "place " << p + 1;
        EXPECT_EQ(got.places[p].name, "User " + std::to_string(leaders[p]));
    }
    std::vector<boards::board_user> all = users_of(*base);
    ASSERT_EQ(all.size(), 4000u);
    EXPECT_EQ(all[3999].name, "User 3999");
    EXPECT_EQ(all[3999].calls, 1000u);
}

}  // namespace
