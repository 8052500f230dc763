// The WWIV 5.x reader: figures and names as user.lst holds them, record 0
// and deleted or inactive users left out, the data directory found through
// config.json or config.dat, and the configs it refuses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "boards/user_source.h"
#include "support/scratch_dir.h"
#include "support/wwiv_base.h"

namespace wwiv = fixture::wwiv;

namespace {

// Two of the five carry the deleted or inactive flag, so a reader that honours the flags returns
// three: SYSOP, BOBCAT and ally. The 0x04 on ally shows that a status byte other than zero does
// not by itself hide a user. Tests below expect 3, so a change to this list must change them too.
std::vector<wwiv::user> sample_users() {
    return {
        {"SYSOP", "Martin Kowalski", 4210, 48210, 9120, 3120},
        {"BOBCAT", "Bob Tanaka", 65535, 5000000, 20410, 402},
        {"CARLA", "Carla Reyes", 655, 12800, 15002, 951, wwiv::deleted},
        {"FISH", "Ed Fischer", 812, 2048, 60122, 220, wwiv::inactive},
        {"ally", "alice brown", 12, 1, 2, 3, 0x04 /* another bit */},
    };
}

// Runs both steps, locate and then open and read. The && keeps open from seeing a location that
// locate did not fill in, and error holds the message of whichever step failed.
bool read(const std::string& path, std::vector<boards::board_user>& users, std::string& error) {
    boards::base_location where;
    return boards::locate("wwiv", path, where, error) && boards::open(where)->read(users, error);
}

// EXPECT_FALSE does not end the test, so the text is returned even when locate unexpectedly
// succeeds, and the caller's comparison then fails as well.
std::string locate_error(const std::string& path) {
    boards::base_location where;
    std::string error;
    EXPECT_FALSE(boards::locate("wwiv", path, where, error));
    return error;
}

TEST(wwiv_reader, finds_the_data_directory) {
    struct layout {
        const char* what;
        const char* config_name;  // none: no config at all
        std::string config;
        const char* path;  // what the sysop names, relative to the scratch directory
    };
    const layout layouts[] = {
        {"config.json, datadir relative to the root", "config.json", wwiv::config_json("data/"), ""},
        {"config.dat, datadir spelled the DOS way", "config.dat", wwiv::config_dat("DATA\\"), ""},
        {"the data directory named directly", nullptr, "", "data"},
    };
    for (const layout& l : layouts) {
        SCOPED_TRACE(l.what);
        // A fresh directory for each row, so the config of one layout cannot help the next one
        // pass.
        scratch_dir board;
        // The directory on disk is lower case in every row, so "DATA\\" is found only if case and
        // the trailing backslash are both handled.
        board.write("data/user.lst", wwiv::user_lst(sample_users()));
        if (l.config_name != nullptr) board.write(l.config_name, l.config);
        std::vector<boards::board_user> users;
        std::string error;
        EXPECT_TRUE(read(board.at(l.path), users, error)) << error;
        EXPECT_EQ(users.size(), 3u);
    }
}

TEST(wwiv_reader, config_json_wins_over_config_dat) {
    scratch_dir board;
    wwiv::write_board(board.path(), "data", sample_users());
    board.write("config.dat", wwiv::config_dat("old"));
    // A valid but empty list: following config.dat would succeed with 0 users, so the count of 3
    // tells which config was used.
    board.write("old/user.lst", wwiv::user_lst({}));
    std::vector<boards::board_user> users;
    std::string error;
    ASSERT_TRUE(read(board.path(), users, error)) << error;
    EXPECT_EQ(users.size(), 3u);
}

TEST(wwiv_reader, without_a_path_the_root_is_wwiv_dir) {
    scratch_dir board;
    wwiv::write_board(board.path(), "data", sample_users());
    ::setenv("WWIV_DIR", board.path().c_str(), 1);
    std::vector<boards::board_user> users;
    std::string error;
    // The result is kept so that WWIV_DIR, which is process-wide, is unset before anything is
    // checked.
    bool found = read("", users, error);
    ::unsetenv("WWIV_DIR");
    EXPECT_TRUE(found) << error;
    EXPECT_EQ(users.size(), 3u);
}

TEST(wwiv_reader, refuses_configs_it_cannot_follow) {
    struct refusal {
        const char* what;
        std::string config_json;
        const char* says;
    };
    const refusal refusals[] = {
        {"another record length", wwiv::config_json("data", 1280), "userreclen 1280, not 1024"},
        {"not JSON", "{\"config\": {\"datadir\": ", "is not a JSON object"},
        {"no config object", "{\"version\": 1, \"datadir\": \"data\"}", "has no \"config\" object"},
        {"no datadir", "{\"config\": {\"userreclen\": 1024}}", "has no config.datadir"},
        {"datadir not a string", "{\"config\": {\"datadir\": 7}}", "has no config.datadir"},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        scratch_dir board;
        // A good user base stays in data, so the refusal can come only from the config.json
        // written over it.
        wwiv::write_board(board.path(), "data", sample_users());
        board.write("config.json", r.config_json);
        std::string error = locate_error(board.path());
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
    }
    scratch_dir board;
    // Here the config itself is sound but its datadir does not exist, and the message must name
    // both the directory and where it came from.
    board.write("config.json", wwiv::config_json("nowhere"));
    EXPECT_NE(locate_error(board.path()).find("no user.lst in " + board.at("nowhere") + " (config.json's datadir)"),
              std::string::npos);
    scratch_dir bare;
    EXPECT_EQ(locate_error(bare.path()), "no config.json, config.dat or user.lst in " + bare.path());
}

TEST(wwiv_reader, damaged_records_never_read_past_their_fields) {
    scratch_dir board;
    std::string users = wwiv::user_lst({{"WHOLE", "Whole Name", 6}, {"NEXT", "", 7}});
    // The first user's name and real name with no NUL at all.
    for (size_t i = 1024; i < 1024 + 52; ++i) users[i] = 'N';
    users += std::string(600, 'x');  // a record cut short
    board.write("user.lst", users);
    std::vector<boards::board_user> read_back;
    std::string error;
    ASSERT_TRUE(read(board.path(), read_back, error)) << error;
    // The 600 trailing bytes are less than a record and add no user.
    ASSERT_EQ(read_back.size(), 2u);
    EXPECT_EQ(read_back[0].name.size(), 31u);
    EXPECT_EQ(read_back[0].real_name.size(), 21u);
    EXPECT_EQ(read_back[0].calls, 6u);
    // No handle: the real name is shown.
    board.write("user.lst", wwiv::user_lst({{"", "Real Only", 1}}));
    ASSERT_TRUE(read(board.path(), read_back, error)) << error;
    // The vector still held two users from the previous read, so a size of 1 also shows that
    // reading replaces its contents.
    ASSERT_EQ(read_back.size(), 1u);
    EXPECT_EQ(read_back[0].name, "Real Only");
    // Only record 0: no users.
    board.write("user.lst", wwiv::user_lst({}));
    ASSERT_TRUE(read(board.path(), read_back, error)) << error;
    EXPECT_TRUE(read_back.empty());
}

}  // namespace
