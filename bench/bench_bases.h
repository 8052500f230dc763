// The user bases the benchmarks build, one of each kind the door reads, at
// any size: users named "User Number N" with figures spread by their number
// (the same base every run), written by the tests' fixture writers. Each
// gives the PATH to rank (DOOR_USERBASE=KIND:PATH, or the RA 1.1x
// directory) and, for the SQLite kinds, a commit that changes one row as the
// board would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/board_users.h"
#include "support/enigma_base.h"
#include "support/maximus_base.h"
#include "support/mystic_base.h"
#include "support/ra2_base.h"
#include "support/record_bytes.h"
#include "support/synchronet_base.h"
#include "support/talisman_base.h"
#include "support/wwiv_base.h"

namespace bench_bases {

// Generates matching user populations for several user base formats, so timings taken on different
// kinds rest on the same names and figures. A table pairs each kind's name with a function that
// builds n users in memory from their index alone, hands them to that format's fixture writer and
// returns the path to open. A benchmark picks an entry, calls its write on a directory, and may
// then run the entry's SQL, if it has one, to make the base change under a reader.
inline std::string name_of(int i) { return "User Number " + std::to_string(i); }
// The result is 0 to 4999: user 1 with salt 1 gives (7919 + 104729) % 5000 = 2648. As 7919 shares
// no factor with 5000, a figure repeats within one salt only every 5000 users. The sum is computed
// in int, so i has to stay below about 271,000.
inline uint32_t figure_of(int i, int salt) { return static_cast<uint32_t>((i * 7919 + salt * 104729) % 5000); }

struct base_kind {
    const char* kind;
    // The returned path can differ from dir, so callers must use the result and not the directory
    // they passed in.
    std::function<std::string(const std::string& dir, int users)> write;  // the PATH to give
    // SQL that changes one row as the board would, on the located file it names (0 first); none: not SQLite.
    size_t commit_file = 0;
    // Test this for null before using commit_file, whose default 0 is also a valid index.
    const char* commit = nullptr;
};

inline const std::vector<base_kind>& base_kinds() {
    namespace fs = std::filesystem;
    // Built once on the first call; the returned reference stays valid until the program ends, and
    // nothing is written to disk until an entry's write is called.
    static const std::vector<base_kind> kinds = {
    {"ra",
     [](const std::string& dir, int n) {
         std::vector<board::user> users;
         // The casts to 16 bits lose nothing, because figures stay below 5000.
         for (int i = 0; i < n; ++i)
             users.push_back({name_of(i), static_cast<uint16_t>(figure_of(i, 1)), static_cast<uint16_t>(figure_of(i, 2)),
                              static_cast<uint16_t>(figure_of(i, 3)), static_cast<uint16_t>(figure_of(i, 4))});
         fixture::write_file(fs::path(dir) / "USERS.BBS", board::users_bbs(users));
         return dir;
     }},
    {"ra2",
     [](const std::string& dir, int n) {
         std::vector<fixture::ra2::user> users;
         for (int i = 0; i < n; ++i)
             users.push_back({name_of(i), "", figure_of(i, 1), figure_of(i, 2), figure_of(i, 3),
                              static_cast<uint16_t>(figure_of(i, 4))});
         fixture::ra2::write_board(dir, "sys", "msgbase", users);
         // Must name the same subdirectory as the "sys" passed to write_board.
         return dir + "/sys";
     }},
    {"synchronet",
     [](const std::string& dir, int n) {
         std::vector<fixture::synchronet::user> users;
         // Salt 4 comes before salts 2 and 3 here, and those two are multiplied by 1024, so 4999
         // becomes 5,118,976.
         for (int i = 0; i < n; ++i)
             users.push_back({name_of(i), "", 0, figure_of(i, 1), figure_of(i, 4), uint64_t{figure_of(i, 2)} << 10,
                              uint64_t{figure_of(i, 3)} << 10});
         fixture::synchronet::write_data_dir(dir, users);
         return dir;
     }},
    {"enigma",
     [](const std::string& dir, int n) {
         std::vector<fixture::enigma::user> users;
         for (int i = 0; i < n; ++i)
             users.push_back({name_of(i), "", figure_of(i, 1), uint64_t{figure_of(i, 2)} << 10,
                              uint64_t{figure_of(i, 3)} << 10, figure_of(i, 4)});
         fixture::enigma::write_install(dir, users);
         return dir;
     },
     0, "UPDATE user_property SET prop_value = prop_value + 1 WHERE user_id = 1 AND prop_name = 'login_count'"},
    {"mystic",
     [](const std::string& dir, int n) {
         std::vector<fixture::mystic::user> users;
         for (int i = 0; i < n; ++i)
             users.push_back({name_of(i), "", figure_of(i, 1), figure_of(i, 2), figure_of(i, 3), figure_of(i, 4)});
         // The "data" name goes only to the writer; the path returned is its parent.
         fixture::mystic::write_board(dir, "data", users);
         return dir;
     }},
    {"wwiv",
     [](const std::string& dir, int n) {
         std::vector<fixture::wwiv::user> users;
         for (int i = 0; i < n; ++i)
             users.push_back({name_of(i), "", static_cast<uint16_t>(figure_of(i, 1)), figure_of(i, 2),
                              figure_of(i, 3), static_cast<uint16_t>(figure_of(i, 4))});
         fixture::wwiv::write_board(dir, "data", users);
         return dir;
     }},
    {"talisman",
     [](const std::string& dir, int n) {
         std::vector<fixture::talisman::user> users;
         std::vector<fixture::talisman::call> calls;
         for (int i = 0; i < n; ++i) {
             users.push_back({name_of(i)});
             // Gives each user one to three calls with identical figures, so totals grow with the
             // number of calls. User 1 has 2648 % 3 = 2, hence three calls, each with 2377 * 1024
             // in the second field.
             for (uint32_t c = 0; c < 1 + figure_of(i, 1) % 3; ++c)
                 calls.push_back({name_of(i), figure_of(i, 2) * 1024, figure_of(i, 3) * 1024, figure_of(i, 4) % 9});
         }
         fixture::talisman::write_install(dir, users, calls);
         return dir;
     },
     1, "UPDATE calllog SET msgpost = msgpost + 1 WHERE id = 1"},
    {"maximus",
     [](const std::string& dir, int n) {
         std::vector<fixture::maximus::user> users;
         for (int i = 0; i < n; ++i)
             users.push_back({name_of(i), "", static_cast<uint16_t>(figure_of(i, 1)), figure_of(i, 2),
                              figure_of(i, 3), figure_of(i, 4)});
         // The fixture only supplies the bytes, so the file name is chosen here.
         fixture::write_file(fs::path(dir) / "USER.BBS", fixture::maximus::user_bbs(users));
         return dir;
     }},
    };
    return kinds;
}

}  // namespace bench_bases
