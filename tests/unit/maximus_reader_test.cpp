// The Maximus 3.0x reader: figures and names as USER.BBS holds them, the
// record length from the first record's struct_len, deleted users and those
// kept off the user list left out, and the files it refuses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "boards/user_source.h"
#include "support/maximus_base.h"
#include "support/scratch_dir.h"

namespace maximus = fixture::maximus;

namespace {

// The deleted record and the one kept off the user list drop out, so a full read gives three of
// the five, with "alice brown" at index 2. Her flag is a different bit, so treating any nonzero
// flag as hidden would lose her. The third value in each row is the call count.
std::vector<maximus::user> sample_users() {
    return {
        {"Martin Kowalski", "Sysop", 4210, 48210, 9120, 3120, maximus::permanent},
        {"Bob Tanaka", "", 65535, 5000000, 20410, 70000},
        {"Carla Reyes", "Carla", 655, 12800, 15002, 951, maximus::deleted},
        {"Ed Fischer", "Fish", 812, 2048, 60122, 220, 0, maximus::no_user_list},
        {"alice brown", "", 12, 1, 2, 3, 0, 0x01 /* another bit */},
    };
}

// The && stops at a failed locate, so open is only given a location that locate accepted.
bool read(const std::string& path, std::vector<boards::board_user>& users, std::string& error) {
    boards::base_location where;
    return boards::locate("maximus", path, where, error) && boards::open(where)->read(users, error);
}

// EXPECT_FALSE does not end the test, so if locate succeeds the caller still compares whatever
// text is in error.
std::string locate_error(const std::string& path) {
    boards::base_location where;
    std::string error;
    EXPECT_FALSE(boards::locate("maximus", path, where, error));
    return error;
}

TEST(maximus_reader, record_length_comes_from_the_first_record) {
    // A later layout with longer records: the same fields at the same
    // offsets, a stride of struct_len * 20.
    for (uint8_t struct_len : {uint8_t{23}, uint8_t{25}, uint8_t{13}}) {
        // A uint8_t would stream as a character; the int makes the trace show a number.
        SCOPED_TRACE(int{struct_len});
        scratch_dir board;
        board.write("user.bbs", maximus::user_bbs(sample_users(), struct_len));
        std::vector<boards::board_user> users;
        std::string error;
        ASSERT_TRUE(read(board.path(), users, error)) << error;
        ASSERT_EQ(users.size(), 3u);
        // This is the fifth record, four strides in: 4 * 460 = 1840 bytes for a struct_len of 23,
        // 4 * 260 = 1040 for 13. An error in the stride adds up to its largest here.
        EXPECT_EQ(users[2].name, "alice brown");
        EXPECT_EQ(users[2].calls, 12u);
    }
}

TEST(maximus_reader, finds_the_user_file) {
    scratch_dir board;
    board.write("max/USER.BBS", maximus::user_bbs(sample_users()));
    board.write("max/callers.dat", maximus::user_bbs(sample_users()));
    struct place {
        const char* what;
        std::string path;
    };
    const place places[] = {
        {"the system directory", board.at("max")},
        {"the user file named, in another case", board.at("max/CALLERS.DAT")},
    };
    for (const place& p : places) {
        SCOPED_TRACE(p.what);
        std::vector<boards::board_user> users;
        std::string error;
        EXPECT_TRUE(read(p.path, users, error)) << error;
        EXPECT_EQ(users.size(), 3u);
    }
    // No path: beside the .prm file $MAXIMUS names.
    ::setenv("MAXIMUS", board.at("max/MAX.PRM").c_str(), 1);
    std::vector<boards::board_user> users;
    std::string error;
    // The result is kept so that the variable is unset before anything is checked.
    bool found = read("", users, error);
    ::unsetenv("MAXIMUS");
    EXPECT_TRUE(found) << error;
    EXPECT_EQ(users.size(), 3u);
}

TEST(maximus_reader, refuses_what_is_not_a_3_0_base) {
    scratch_dir board;
    // Both 0 and 9 lead to 180 bytes, but by different routes: 0 is reported as the old record
    // format, while 9 * 20 = 180 is a stated length that is refused as too short.
    board.write("old/USER.BBS", maximus::user_bbs(sample_users(), 0));
    EXPECT_NE(locate_error(board.at("old")).find("180-byte user records"), std::string::npos);
    board.write("tiny/USER.BBS", maximus::user_bbs(sample_users(), 9));
    EXPECT_NE(locate_error(board.at("tiny")).find("record length of 180 bytes"), std::string::npos);
    board.write("none/readme", "");
    EXPECT_EQ(locate_error(board.at("none")), "no USER.BBS in " + board.at("none"));
    EXPECT_EQ(locate_error(board.at("none/USERS.DAT")), "no directory or user file " + board.at("none/USERS.DAT"));
}

TEST(maximus_reader, damaged_or_empty_files_read_as_far_as_they_go) {
    scratch_dir board;
    std::string users = maximus::user_bbs({{"Whole", "", 6}, {"Next", "", 7}});
    // The overwritten bytes stop short of struct_len, so the stride still holds and the second
    // record reads normally. Without a NUL, the field widths of 36 and 21 must end the strings.
    for (size_t i = 0; i < 93; ++i) users[i] = 'N';  // name and alias with no NUL at all
    users += std::string(200, 'x');
    board.write("USER.BBS", users);
    std::vector<boards::board_user> read_back;
    std::string error;
    ASSERT_TRUE(read(board.path(), read_back, error)) << error;
    ASSERT_EQ(read_back.size(), 2u);
    EXPECT_EQ(read_back[0].real_name.size(), 36u);
    EXPECT_EQ(read_back[0].name.size(), 21u);
    EXPECT_EQ(read_back[1].calls, 7u);

    // read_back still holds two users here, so an empty result also shows that a read discards
    // what was there before.
    for (const char* short_file : {"", "too short for struct_len"}) {
        board.write("USER.BBS", short_file);
        ASSERT_TRUE(read(board.path(), read_back, error)) << error;
        EXPECT_TRUE(read_back.empty());
    }
}

}  // namespace
