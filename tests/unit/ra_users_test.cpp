// The RA 1.1x base as the screens read it: one pass over USERS.BBS in
// blocks, handles from USERSXI.BBS only where one could change the screen.
#include "app/ra_users.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/record_bytes.h"
#include "support/scratch_dir.h"

namespace {

struct user {
    std::string name;
    std::string handle;
    uint16_t calls;
};

// USERS.BBS and USERSXI.BBS written byte by byte, each user's extension
// record placed in reverse order so that xi_record is not the record number.
void write_base(const scratch_dir& dir, const std::vector<user>& users) {
    std::string bbs, xi(users.size() * 253, '\0');
    for (size_t i = 0; i < users.size(); ++i) {
        std::string r(158, '\0');
        fixture::put_pascal(r, 0, users[i].name, 35);
        fixture::put_u16(r, 134, users[i].calls);
        size_t x = users.size() - 1 - i;
        fixture::put_u16(r, 153, static_cast<uint16_t>(x));
        fixture::put_pascal(xi, x * 253, users[i].handle, 35);
        bbs += r;
    }
    dir.write("USERS.BBS", bbs);
    dir.write("USERSXI.BBS", xi);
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
TEST(ra_users, the_ranking_is_the_one_every_handle_would_give) {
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
        ranking::result got;
        ASSERT_TRUE(ra_users::rank(dir.path().c_str(), ranking::figure::calls, c.who, got));
        ra_users::base base;
        ASSERT_TRUE(base.open(dir.path().c_str()));
        expect_same(got, ranking::rank(base.users(), ranking::figure::calls, c.who));
    }
}

TEST(ra_users, without_usersxi_bbs_no_user_has_a_handle) {
    scratch_dir dir;
    write_base(dir, board(false));
    std::filesystem::remove(dir.at("USERSXI.BBS"));
    ranking::result got;
    ASSERT_TRUE(ra_users::rank(dir.path().c_str(), ranking::figure::calls, {"Boss", "", {}, true}, got));
    ASSERT_EQ(got.places.size(), 10u);
    EXPECT_EQ(got.places[1].name, "User 1");
    EXPECT_EQ(got.places[1].figure, 110u) << "Boss is nobody's name here";

    EXPECT_FALSE(ra_users::rank((dir.path() + "/nowhere").c_str(), ranking::figure::calls, {}, got));
}

// A base of several read blocks: records at a block's edges and in the
// last block take their places.
TEST(ra_users, every_block_of_a_large_base_is_tallied) {
    std::vector<user> users;
    for (int i = 0; i < 1000; ++i) users.push_back({"User " + std::to_string(i), "", static_cast<uint16_t>(i % 50)});
    const size_t leaders[] = {999, 415, 414, 413, 0, 828, 827, 1, 500, 2};
    for (size_t p = 0; p < std::size(leaders); ++p) users[leaders[p]].calls = static_cast<uint16_t>(1000 - p);
    scratch_dir dir;
    write_base(dir, users);
    ranking::result got;
    ASSERT_TRUE(ra_users::rank(dir.path().c_str(), ranking::figure::calls, {}, got));
    ASSERT_EQ(got.places.size(), 10u);
    for (size_t p = 0; p < std::size(leaders); ++p) {
        EXPECT_EQ(got.places[p].record, leaders[p]) << "place " << p + 1;
        EXPECT_EQ(got.places[p].name, "User " + std::to_string(leaders[p]));
    }
    ra_users::base b;
    ASSERT_TRUE(b.open(dir.path().c_str()));
    std::vector<boards::board_user> all = b.users();
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all[999].name, "User 999");
    EXPECT_EQ(all[999].calls, 1000u);
}

}  // namespace
