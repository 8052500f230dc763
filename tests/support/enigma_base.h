// ENiGMA½ user bases for tests, as the board keeps them: user.sqlite3 in WAL
// mode, a `user` table (id, user_name) and a `user_property` row per user
// and property, every value stored as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture::enigma {

constexpr int disabled = 0, inactive = 1, active = 2, locked = 3;
constexpr int no_status = -1;  // no account_status property at all

struct user {
    std::string name;  // user.user_name, UTF-8
    std::string real_name = {};
    uint64_t logins = 0;
    uint64_t ul_bytes = 0;
    uint64_t dl_bytes = 0;
    uint64_t posts = 0;
    int status = active;
    bool as_decimals = false;  // numbers written "12.0", as some better-sqlite3 versions left them
};

// The database at `file` with `users` as ids 1, 2, ... in order.
void write_database(const std::string& file, const std::vector<user>& users);

// An install: `root`/db/user.sqlite3.
void write_install(const std::string& root, const std::vector<user>& users);

}  // namespace fixture::enigma
