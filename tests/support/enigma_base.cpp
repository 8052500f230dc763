// ENiGMA½ fixture databases (see enigma_base.h), written through SQLite
// with the board's own schema.
#include "enigma_base.h"

#include <sqlite3.h>

#include <filesystem>

namespace fixture::enigma {

namespace {

// The WAL mode is stored in the database file, so later connections find it too. User names must
// differ, as the table has them UNIQUE.
constexpr const char* schema =
    "PRAGMA journal_mode = WAL;"
    "CREATE TABLE IF NOT EXISTS user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL, UNIQUE(user_name));"
    "CREATE TABLE IF NOT EXISTS user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
    " prop_value VARCHAR, UNIQUE(user_id, prop_name),"
    " FOREIGN KEY(user_id) REFERENCES user(id) ON DELETE CASCADE);"
    "CREATE TABLE IF NOT EXISTS user_group_member (group_name VARCHAR NOT NULL, user_id INTEGER NOT NULL,"
    " UNIQUE(group_name, user_id));";

// The values are text: 1234 becomes "1234" or, as a decimal, "1234.0".
std::string number(uint64_t value, bool as_decimal) { return std::to_string(value) + (as_decimal ? ".0" : ""); }

}  // namespace

// Meant for a new file, since the ids start at 1 on each call. All rows go in within one
// transaction, which spares a commit for each insert.
void write_database(const std::string& file, const std::vector<user>& users) {
    // SQLite creates the file but not the directories above it.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* add_user = nullptr;
    sqlite3_stmt* add_property = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO user (id, user_name) VALUES (?, ?)", -1, &add_user, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO user_property (user_id, prop_name, prop_value) VALUES (?, ?, ?)", -1,
                       &add_property, nullptr);
    // The one prepared statement serves every property. It has to be reset after each step before
    // it can take new values, and SQLITE_TRANSIENT makes SQLite keep its own copy of the text.
    auto property = [&](int64_t id, const char* name, const std::string& value) {
        sqlite3_bind_int64(add_property, 1, id);
        sqlite3_bind_text(add_property, 2, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(add_property, 3, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(add_property);
        sqlite3_reset(add_property);
    };
    for (size_t i = 0; i < users.size(); ++i) {
        const user& u = users[i];
        // Ids follow the vector's order, so users[0] is id 1.
        auto id = static_cast<int64_t>(i + 1);
        sqlite3_bind_int64(add_user, 1, id);
        sqlite3_bind_text(add_user, 2, u.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(add_user);
        sqlite3_reset(add_user);
        property(id, "real_name", u.real_name);
        property(id, "location", "Springfield");
        property(id, "login_count", number(u.logins, u.as_decimals));
        property(id, "ul_total_bytes", number(u.ul_bytes, u.as_decimals));
        // Counts are derived at 100000 bytes a file, rounded down: 250000 bytes give 2 files, and
        // 99999 give 0.
        property(id, "ul_total_count", number(u.ul_bytes / 100000, u.as_decimals));
        property(id, "dl_total_bytes", number(u.dl_bytes, u.as_decimals));
        property(id, "dl_total_count", number(u.dl_bytes / 100000, u.as_decimals));
        property(id, "post_count", number(u.posts, u.as_decimals));
        // With no_status the row is left out altogether, so a reader meets a missing property, not
        // an empty one.
        if (u.status != no_status) property(id, "account_status", std::to_string(u.status));
    }
    // Both statements have to be finalized before the close, because sqlite3_close refuses while
    // any is open.
    sqlite3_finalize(add_user);
    sqlite3_finalize(add_property);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The db directory need not exist; write_database makes it.
void write_install(const std::string& root, const std::vector<user>& users) {
    write_database((std::filesystem::path(root) / "db" / "user.sqlite3").string(), users);
}

}  // namespace fixture::enigma
