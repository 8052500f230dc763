// Every reader of fixed-size records, one table: a board's users written as
// the board writes them (the users it leaves out among them) and the users
// the reader gives, whole, in record order. The name shown is the alias or
// handle where the record has one, else the real name; figures wider than
// 16 bits where the board keeps them so.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "boards/user_source.h"
#include "support/board_users.h"
#include "support/maximus_base.h"
#include "support/mystic_base.h"
#include "support/ra2_base.h"
#include "support/scratch_dir.h"
#include "support/wwiv_base.h"

namespace {

using boards::board_user;

// RA 1.1x: USERS.BBS with USERSXI.BBS, the handles in the extension file;
// a last record cut short is no user.
std::string write_ra(const scratch_dir& board) {
    board::write_with_handles(board.path(), {
                                                {"Martin Kowalski", 4210, 48210, 9120, 3120, "Sysop"},
                                                {"Bob Tanaka", 65535, 50000, 20410, 402},
                                                {"", 1, 2, 3, 4, "Nameless"},  // RA 1.1x lists every record
                                            });
    std::ofstream(board.at("USERS.BBS"), std::ios::binary | std::ios::app) << std::string(100, 'x');
    return board.path();
}

std::string write_ra2(const scratch_dir& board) {
    namespace ra2 = fixture::ra2;
    ra2::write_board(board.path(), "", "msgbase",
                     {
                         {"Martin Kowalski", "Sysop", 4210, 48210, 9120, 3120},
                         {"Bob Tanaka", "", 70000, 5000000, 20410, 402},
                         {"Carla Reyes", "Carla", 655, 12800, 15002, 951, ra2::deleted},
                         {"Ed Fischer", "Fish", 812, 2048, 60122, 220, 0, ra2::hidden},
                         {"alice brown", "ally", 12, 1, 2, 3, 0x08 /* ANSI, not deleted */, 0x40 /* guest */},
                     });
    return board.path();
}

std::string write_mystic(const scratch_dir& board) {
    namespace mystic = fixture::mystic;
    mystic::write_board(board.path(), "data",
                        {
                            {"Sysop", "Martin Kowalski", 4210, 48210, 9120, 3120},
                            {"Bobcat", "Bob Tanaka", 70000, 5000000, 20410, 402, mystic::no_ratio},
                            {"Carla", "Carla Reyes", 655, 12800, 15002, 951, mystic::deleted},
                            {"fidonet", "QWK Hub", 9999, 1, 1, 99999, mystic::qwk_network},
                            {"Troll", "Ed Fischer", 812, 2048, 60122, 220, mystic::locked_out},
                            {"", "alice brown", 12, 1, 2, 3},
                        });
    return board.path();
}

std::string write_wwiv(const scratch_dir& board) {
    namespace wwiv = fixture::wwiv;
    wwiv::write_board(board.path(), "data",
                      {
                          {"SYSOP", "Martin Kowalski", 4210, 48210, 9120, 3120},
                          {"BOBCAT", "Bob Tanaka", 65535, 5000000, 20410, 402},
                          {"CARLA", "Carla Reyes", 655, 12800, 15002, 951, wwiv::deleted},
                          {"FISH", "Ed Fischer", 812, 2048, 60122, 220, wwiv::inactive},
                          {"ally", "alice brown", 12, 1, 2, 3, 0x04 /* another bit */},
                      });
    return board.path();  // record 0 is no user
}

std::string write_maximus(const scratch_dir& board) {
    namespace maximus = fixture::maximus;
    board.write("USER.BBS", maximus::user_bbs({
                                {"Martin Kowalski", "Sysop", 4210, 48210, 9120, 3120, maximus::permanent},
                                {"Bob Tanaka", "", 65535, 5000000, 20410, 70000},
                                {"Carla Reyes", "Carla", 655, 12800, 15002, 951, maximus::deleted},
                                {"Ed Fischer", "Fish", 812, 2048, 60122, 220, 0, maximus::no_user_list},
                                {"alice brown", "", 12, 1, 2, 3, 0, 0x01 /* another bit */},
                            }));
    return board.path();
}

struct reader_case {
    const char* kind;
    std::function<std::string(const scratch_dir&)> write;  // the board, and the PATH it is named by
    std::vector<board_user> expected;
};

TEST(readers, listed_users_in_record_order_with_their_figures) {
    const reader_case cases[] = {
        {"ra",
         write_ra,
         {{"Martin Kowalski", "Sysop", 4210, 48210, 9120, 3120},
          {"Bob Tanaka", "", 65535, 50000, 20410, 402},
          {"", "Nameless", 1, 2, 3, 4}}},
        {"ra2",
         write_ra2,
         {{"Sysop", "Martin Kowalski", 4210, 48210, 9120, 3120},
          {"Bob Tanaka", "Bob Tanaka", 70000, 5000000, 20410, 402},
          {"ally", "alice brown", 12, 1, 2, 3}}},
        {"mystic",
         write_mystic,
         {{"Sysop", "Martin Kowalski", 4210, 48210, 9120, 3120},
          {"Bobcat", "Bob Tanaka", 70000, 5000000, 20410, 402},
          {"alice brown", "alice brown", 12, 1, 2, 3}}},
        {"wwiv",
         write_wwiv,
         {{"SYSOP", "Martin Kowalski", 4210, 48210, 9120, 3120},
          {"BOBCAT", "Bob Tanaka", 65535, 5000000, 20410, 402},
          {"ally", "alice brown", 12, 1, 2, 3}}},
        {"maximus",
         write_maximus,
         {{"Sysop", "Martin Kowalski", 4210, 48210, 9120, 3120},
          {"Bob Tanaka", "Bob Tanaka", 65535, 5000000, 20410, 70000},
          {"alice brown", "alice brown", 12, 1, 2, 3}}},
    };
    for (const reader_case& c : cases) {
        SCOPED_TRACE(c.kind);
        scratch_dir board;
        boards::base_location where;
        std::string error;
        ASSERT_TRUE(boards::locate(c.kind, c.write(board), where, error)) << error;
        auto base = boards::open(where);
        std::vector<board_user> users;
        ASSERT_TRUE(base->read(users, error)) << error;
        EXPECT_EQ(users, c.expected);
        // A screen that shows every record reads the same users.
        std::vector<board_user> for_screen;
        ASSERT_TRUE(base->read_for_screen(
            for_screen,
            [](std::span<const board_user> now, std::vector<size_t>& shown) {
                for (size_t i = 0; i < now.size(); ++i) shown.push_back(i);
            },
            error));
        EXPECT_EQ(for_screen, c.expected);
    }
}

}  // namespace
