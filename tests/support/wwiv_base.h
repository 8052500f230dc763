// WWIV 5.x bases for tests, laid out as the board writes them: config.json
// ({"version": 1, "config": {..., "datadir", "userreclen"}}) or the 4.x
// config.dat (datadir at 204), and user.lst (1024-byte records, record 0
// not a user) with names.lst. Every byte not named here is zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture::wwiv {

struct user {
    std::string name;  // the handle, upper case as new users type it
    std::string real_name;
    uint16_t logons = 0;
    uint32_t upload_k = 0;
    uint32_t download_k = 0;
    uint16_t posts = 0;
    uint8_t inact = 0;
};

constexpr uint8_t deleted = 0x01;
constexpr uint8_t inactive = 0x02;

// Record 0 holds `record_zero` in every field a user has, so reading it as a user shows.
std::string user_lst(const std::vector<user>& users, const user& record_zero = {"RECORD ZERO", "Not A User", 60000});
std::string names_lst(const std::vector<user>& users);
std::string config_json(const std::string& datadir, int userreclen = 1024);
std::string config_dat(const std::string& datadir);

enum class config { json, dat };

// A BBS in `root`: its config names `datadir` (relative to root), which
// holds user.lst and names.lst.
void write_board(const std::string& root, const std::string& datadir, const std::vector<user>& users,
                 config form = config::json);

}  // namespace fixture::wwiv
