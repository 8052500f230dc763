// The Mystic BBS 1.10 reader: figures and names as users.dat holds them,
// the users Mystic leaves out of its own lists left out, users.dat found
// through mystic.dat, and every mystic.dat not of 1.10 refused.
#include <gtest/gtest.h>

#include <cstdlib>

#include "boards/user_source.h"
#include "support/mystic_base.h"
#include "support/scratch_dir.h"

namespace mystic = fixture::mystic;

namespace {

// Three of the six records carry the deleted, qwk_network or locked_out flag, and the tests expect
// three users back, so adding or reflagging a record here changes those counts. Bobcat's 70000
// calls do not fit in 16 bits.
std::vector<mystic::user> sample_users() {
    return {
        {"Sysop", "Martin Kowalski", 4210, 48210, 9120, 3120},
        {"Bobcat", "Bob Tanaka", 70000, 5000000, 20410, 402, mystic::no_ratio},
        {"Carla", "Carla Reyes", 655, 12800, 15002, 951, mystic::deleted},
        {"fidonet", "QWK Hub", 9999, 1, 1, 99999, mystic::qwk_network},
        {"Troll", "Ed Fischer", 812, 2048, 60122, 220, mystic::locked_out},
        {"", "alice brown", 12, 1, 2, 3},
    };
}

// Locating fills `where`, so opening is tried only after it succeeds. A failure in either step
// returns false with its reason in the same `error`.
bool read(const std::string& path, std::vector<boards::board_user>& users, std::string& error) {
    boards::base_location where;
    return boards::locate("mystic", path, where, error) && boards::open(where)->read(users, error);
}

TEST(mystic_reader, finds_users_dat_through_mystic_dat) {
    scratch_dir board;
    // Data path relative to Mystic's directory, files in upper case.
    board.write("MYSTIC.DAT", mystic::mystic_dat("", "data"));
    board.write("data/USERS.DAT", mystic::users_dat(sample_users()));
    std::vector<boards::board_user> users;
    std::string error;
    EXPECT_TRUE(read(board.path(), users, error)) << error;
    EXPECT_EQ(users.size(), 3u);

    // No path: $mysticbbs names the directory.
    ::setenv("mysticbbs", board.path().c_str(), 1);
    // `users` still holds the first read's three entries, so the count of 3 below also shows that
    // a read replaces the list; appending would give 6.
    EXPECT_TRUE(read("", users, error)) << error;
    ::unsetenv("mysticbbs");
    EXPECT_EQ(users.size(), 3u);
}

TEST(mystic_reader, refuses_anything_but_the_data_of_1_10) {
    struct refusal {
        std::string data_changed;
        const char* says;
    };
    // "1.10 A1" is a prefix of the accepted "1.10 A11", so a comparison that stops at the shorter
    // text would wrongly let it through.
    const refusal refusals[] = {
        {"1.12 A1", "is Mystic data version \"1.12 A1\", not 1.10's \"1.10 A11\""},
        {"1.10 A1", "\"1.10 A1\""},
        {"", "\"\""},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.data_changed);
        scratch_dir board;
        board.write("mystic.dat", mystic::mystic_dat(board.path(), board.at("data"), r.data_changed));
        // A good users.dat is in place, so the version is the only reason left to refuse.
        board.write("data/users.dat", mystic::users_dat(sample_users()));
        boards::base_location where;
        std::string error;
        EXPECT_FALSE(boards::locate("mystic", board.path(), where, error));
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
    }
    // "1.10 A11" followed by more: a length byte past the field is another version.
    scratch_dir board;
    std::string config = mystic::mystic_dat(board.path(), board.path());
    // The text is 8 characters long; a length of 9 leaves those bytes matching, so the length
    // itself has to be compared.
    config[0] = 9;
    board.write("mystic.dat", config);
    board.write("users.dat", mystic::users_dat(sample_users()));
    boards::base_location where;
    std::string error;
    EXPECT_FALSE(boards::locate("mystic", board.path(), where, error));
}

TEST(mystic_reader, says_what_is_missing) {
    scratch_dir board;
    boards::base_location where;
    std::string error;
    EXPECT_FALSE(boards::locate("mystic", board.path(), where, error));
    EXPECT_EQ(error, "no mystic.dat in " + board.path());

    board.write("mystic.dat", mystic::mystic_dat(board.path(), board.at("data")));
    // The error must name the data directory taken from mystic.dat, not the board's own.
    EXPECT_FALSE(boards::locate("mystic", board.path(), where, error));
    EXPECT_NE(error.find("no users.dat in " + board.at("data")), std::string::npos) << error;

    // There is still no users.dat, so getting "too short" shows that the length is checked before
    // the data path is followed.
    board.write("mystic.dat", mystic::mystic_dat("", "").substr(0, 100));
    EXPECT_FALSE(boards::locate("mystic", board.path(), where, error));
    EXPECT_NE(error.find("too short"), std::string::npos) << error;
}

TEST(mystic_reader, damaged_records_never_read_past_their_fields) {
    scratch_dir board;
    mystic::write_board(board.path(), "", {});
    std::string users = mystic::users_dat({{"Overrun", "Real", 5}, {"Whole", "", 6}});
    // Offset 8 is the length byte of the first name. With 30 characters of room, the next length
    // byte is at 8 + 31 = 39. Lengths of 255 and 31 must both be cut to 30.
    users[8] = static_cast<char>(255);
    users[39] = static_cast<char>(31);
    // Trailing bytes that don't make up a record must not become a third user.
    users += std::string(1000, 'x');
    board.write("users.dat", users);
    std::vector<boards::board_user> read_back;
    std::string error;
    ASSERT_TRUE(read(board.path(), read_back, error)) << error;
    ASSERT_EQ(read_back.size(), 2u);
    EXPECT_EQ(read_back[0].name.size(), 30u);
    EXPECT_EQ(read_back[0].real_name.size(), 30u);
    // The second record's figure shows that the bad lengths in the first did not shift where the
    // next one is read.
    EXPECT_EQ(read_back[1].calls, 6u);
}

}  // namespace
