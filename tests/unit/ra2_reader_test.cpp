// The RemoteAccess 2.50 / EleBBS reader: figures and names as the board
// stores them, deleted and hidden users left out, the base found through
// CONFIG.RA in either case of file name, and the configs it refuses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "boards/ra2.h"
#include "boards/user_source.h"
#include "support/ra2_base.h"
#include "support/scratch_dir.h"

namespace ra2 = fixture::ra2;

namespace {

// Three of these five are to be listed: Carla is left out as deleted and Ed as hidden. The last
// user has other bits set in both flag bytes, so a reader that takes any nonzero flag for deleted
// or hidden would lose her.
std::vector<ra2::user> sample_users() {
    return {
        {"Martin Kowalski", "Sysop", 4210, 48210, 9120, 3120},
        {"Bob Tanaka", "", 70000, 5000000, 20410, 402},
        {"Carla Reyes", "Carla", 655, 12800, 15002, 951, ra2::deleted},
        {"Ed Fischer", "Fish", 812, 2048, 60122, 220, 0, ra2::hidden},
        {"alice brown", "ally", 12, 1, 2, 3, 0x08 /* ANSI, not deleted */, 0x40 /* guest, still listed */},
    };
}

// Locates the base, opens it and reads its users. ASSERT cannot be used in a function that returns
// a value, so a failed locate is noted with EXPECT and an empty list comes back without opening
// anything.
std::vector<boards::board_user> read(const std::string& path, std::string* error_out = nullptr) {
    boards::base_location where;
    std::string error;
    std::vector<boards::board_user> users;
    bool found = boards::locate("ra2", path, where, error);
    EXPECT_TRUE(found) << error;
    if (found) {
        EXPECT_TRUE(boards::open(where)->read(users, error)) << error;
    }
    if (error_out != nullptr) *error_out = error;
    return users;
}

// Returns the refusal's text for the caller to search; a base that is accepted after all fails the
// test here.
std::string locate_error(const std::string& path) {
    boards::base_location where;
    std::string error;
    EXPECT_FALSE(boards::locate("ra2", path, where, error));
    return error;
}

TEST(ra2_reader, finds_the_base_wherever_the_board_keeps_it) {
    struct layout {
        const char* what;
        const char* sys;
        const char* msgbase;
        bool lower_case;
        const char* path;  // relative to the scratch directory
    };
    const layout layouts[] = {
        {"RA: CONFIG.RA names the message base", "ra", "ra/msgbase", false, "ra"},
        {"EleBBS: lower-case file names", "ele", "ele/msgbase", true, "ele"},
        {"the message base directory named directly", "ra", "ra/msgbase", false, "ra/msgbase"},
        {"message base in the system directory", "ra", "ra", true, "ra"},
    };
    for (const layout& l : layouts) {
        SCOPED_TRACE(l.what);
        // A new directory for each layout, so that files left by one case cannot be found by the
        // next.
        scratch_dir board;
        ra2::write_board(board.path(), l.sys, l.msgbase, sample_users(), l.lower_case);
        EXPECT_EQ(read(board.at(l.path)).size(), 3u);
    }
}

TEST(ra2_reader, message_base_path_relative_to_the_system_directory) {
    scratch_dir board;
    ra2::write_board(board.path(), "", "data", sample_users());
    board.write("config.ra", ra2::config_ra("data"));  // replaces the full path
    EXPECT_EQ(read(board.path()).size(), 3u);
}

TEST(ra2_reader, without_a_path_the_system_directory_comes_from_the_environment) {
    scratch_dir board;
    ra2::write_board(board.path(), "elebbs", "elebbs/msg", sample_users(), true);
    ::setenv("ELEBBS", board.at("elebbs").c_str(), 1);
    // An empty path sends the reader to the ELEBBS variable. It is set only around this call and
    // removed before the count is checked, so a wrong count does not leave it behind for later
    // tests.
    auto users = read("");
    ::unsetenv("ELEBBS");
    EXPECT_EQ(users.size(), 3u);
}

TEST(ra2_reader, refuses_what_is_not_an_ra_2_50_base) {
    scratch_dir board;
    // The users file beside it is in order, so only the version word can be the reason for the
    // refusal.
    board.write("v110/CONFIG.RA", ra2::config_ra(board.at("v110"), 0x0110));
    board.write("v110/USERS.BBS", ra2::users_bbs(sample_users()));
    std::string error = locate_error(board.at("v110"));
    EXPECT_NE(error.find("0x0110"), std::string::npos) << error;

    // A 2.50 version word on a file of another size (RA 2.6x changed it).
    board.write("long/CONFIG.RA", ra2::config_ra(board.at("long")) + std::string(100, '\0'));
    board.write("long/USERS.BBS", ra2::users_bbs(sample_users()));
    error = locate_error(board.at("long"));
    // The 100 zero bytes added to a config of 6331 bytes make 6431; the size is checked as well as
    // the version.
    EXPECT_NE(error.find("6431 bytes"), std::string::npos) << error;

    // The config leads to a message base directory without a users file, and the error has to name
    // that directory, not the one the caller gave.
    board.write("nousers/CONFIG.RA", ra2::config_ra(board.at("nousers/msg")));
    error = locate_error(board.at("nousers"));
    EXPECT_NE(error.find("no USERS.BBS in " + board.at("nousers/msg")), std::string::npos) << error;

    // Writing a file creates the directory, which sets this case apart from "missing" below, where
    // the directory itself does not exist.
    board.write("empty/readme", "");
    error = locate_error(board.at("empty"));
    EXPECT_NE(error.find("no CONFIG.RA or USERS.BBS"), std::string::npos) << error;
    error = locate_error(board.at("missing"));
    EXPECT_NE(error.find("no directory"), std::string::npos) << error;
}

TEST(ra2_reader, damaged_records_never_read_past_their_fields) {
    scratch_dir board;
    std::string users = ra2::users_bbs({{"Overrun", "Handle", 5}, {"Whole", "", 6}});
    // Names are stored as a length byte followed by 35 characters. Taken at its word, 255 would
    // run on into the fields behind the name, so the reader has to stop at 35.
    users[0] = static_cast<char>(255);    // name length past its 35 bytes
    users[266] = static_cast<char>(200);  // and the handle's
    users += std::string(500, 'x');       // a last record cut short
    board.write("USERS.BBS", users);
    auto read_back = read(board.path());
    // The 500 trailing bytes do not make a whole record and must not turn up as a third user.
    ASSERT_EQ(read_back.size(), 2u);
    EXPECT_EQ(read_back[0].real_name.size(), 35u);
    EXPECT_EQ(read_back[0].name.size(), 35u);
    // A bad length must not shift the fields after it: the call count still reads 5.
    EXPECT_EQ(read_back[0].calls, 5u);
    // Without a handle the real name serves as the listed name.
    EXPECT_EQ(read_back[1].name, "Whole");
}

TEST(ra2_reader, reads_a_base_larger_than_one_block) {
    scratch_dir board;
    std::vector<ra2::user> many;
    // Each user's call count is its own index, so a record lost, repeated or misread where two
    // blocks meet shows up as a wrong number at that position.
    for (uint32_t i = 0; i < 1000; ++i) many.push_back({"User " + std::to_string(i), "", i});
    board.write("USERS.BBS", ra2::users_bbs(many));
    auto users = read(board.path());
    ASSERT_EQ(users.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(users[i].calls, i);
}

TEST(ra2_config, tells_a_2_50_config_from_others) {
    scratch_dir board;
    // "short" holds one byte, less than the version word needs. An empty config means that no file
    // is written, so "none" asks about a directory that does not exist; both must give false, not
    // an error.
    struct { const char* dir; std::string config; bool ra2; } cases[] = {
        {"ra250", ra2::config_ra("x"), true},
        {"ra110", ra2::config_ra("x", 0x0110), false},
        {"short", std::string("\x50", 1), false},
        {"none", "", false},
    };
    board.write("lower/config.ra", ra2::config_ra("x"));
    EXPECT_TRUE(boards::is_ra2_config(board.at("lower")));
    for (const auto& c : cases) {
        if (!c.config.empty()) board.write(std::string(c.dir) + "/CONFIG.RA", c.config);
        EXPECT_EQ(boards::is_ra2_config(board.at(c.dir)), c.ra2) << c.dir;
    }
}

}  // namespace
