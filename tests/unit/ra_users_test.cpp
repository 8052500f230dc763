// The RA 1.1x base as the screens read it: one read of USERS.BBS, handles
// from USERSXI.BBS only where one could change the screen, and a shown
// record that changed since the read taken again.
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
        {"a thin board: the sysop's zero figure counts 1", true, {"Nil", "", {}, true}},
        {"a thin board, excluded and caller by handles", true, {"", "Boss", {"GHOST"}, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_base(dir, board(c.thin));
        ranking::result got;
        ASSERT_TRUE(ra_users::rank(dir.path().c_str(), ranking::figure::calls, c.who, got));
        ra_users::snapshot base;
        ASSERT_TRUE(base.read(dir.path().c_str()));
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

// A record another node wrote after the read: the snapshot takes the new
// bytes (and the new handle), and the next read of it agrees.
TEST(ra_users, a_record_changed_since_the_read_is_taken_again) {
    scratch_dir dir;
    write_base(dir, board(false));
    ra_users::snapshot base;
    ASSERT_TRUE(base.read(dir.path().c_str()));
    base.fetch_handle(2);
    EXPECT_TRUE(base.confirm(2));
    EXPECT_EQ(base.name(2), "User 2");

    std::vector<user> changed = board(false);
    changed[2] = {"Someone Else", "Other", 999};
    write_base(dir, changed);
    EXPECT_TRUE(base.confirm(1)) << "an unchanged record";
    EXPECT_FALSE(base.confirm(2));
    EXPECT_EQ(base.name(2), "Someone Else");
    EXPECT_EQ(base.figure(2, ranking::figure::calls), 999);
    EXPECT_FALSE(base.handle_known(2)) << "the old handle is dropped";
    base.fetch_handle(2);
    EXPECT_EQ(base.handle(2), "Other");
    EXPECT_TRUE(base.confirm(2));
}

}  // namespace
