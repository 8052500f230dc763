// Talisman user bases for tests, as the board keeps them: users.sqlite3
// (users, details with each user's fullname) and call_log.sqlite3 (one
// calllog row per call, bytes and posts of that call) in a data directory,
// and the talisman.ini that names it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture::talisman {

struct user {
    std::string name;  // users.username, UTF-8
    std::string fullname = {};
};

struct call {
    std::string username;
    int64_t upload = 0;  // bytes, as Talisman binds them: a 32-bit int
    int64_t download = 0;
    int64_t msgpost = 0;
};

// `data`/users.sqlite3 (users as ids 1, 2, ...) and `data`/call_log.sqlite3.
void write_data_dir(const std::string& data, const std::vector<user>& users, const std::vector<call>& calls);

// Talisman's directory `root`: talisman.ini, with [paths] "data path" set to
// `data_path` (left out when empty, so Talisman's default "data" holds), and
// the data directory it names.
void write_install(const std::string& root, const std::vector<user>& users, const std::vector<call>& calls,
                   const std::string& data_path = "");

}  // namespace fixture::talisman
