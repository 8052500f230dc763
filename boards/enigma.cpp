// ENiGMA½'s db/user.sqlite3 (see enigma.h): users in id order, each with
// the properties the ranking takes, pivoted in one query over the
// (user_id, prop_name) index.
#include "enigma.h"

#include <optional>

#include "base_files.h"
#include "sqlite_base.h"

namespace boards {

namespace {

constexpr int active = 2;  // account_status: 0 disabled, 1 inactive, 2 active, 3 locked

constexpr const char* users_query =
    "SELECT u.user_name,"
    " MAX(CASE WHEN p.prop_name = 'real_name' THEN p.prop_value END),"
    " MAX(CASE WHEN p.prop_name = 'login_count' THEN p.prop_value END),"
    " MAX(CASE WHEN p.prop_name = 'ul_total_bytes' THEN p.prop_value END),"
    " MAX(CASE WHEN p.prop_name = 'dl_total_bytes' THEN p.prop_value END),"
    " MAX(CASE WHEN p.prop_name = 'post_count' THEN p.prop_value END),"
    " MAX(CASE WHEN p.prop_name = 'account_status' THEN p.prop_value END)"
    " FROM user AS u LEFT JOIN user_property AS p ON p.user_id = u.id AND p.prop_name IN"
    " ('real_name', 'login_count', 'ul_total_bytes', 'dl_total_bytes', 'post_count', 'account_status')"
    " GROUP BY u.id ORDER BY u.id";

enum column { name, real_name, logins, ul_bytes, dl_bytes, posts, status };

}  // namespace

bool locate_enigma(const std::string& path, base_location& where, std::string& error) {
    if (path.empty()) {
        error = "ENiGMA tells a door nothing of its install: name its directory or db/user.sqlite3";
        return false;
    }
    std::optional<std::string> file = files::is_directory(path) ? std::nullopt : files::find_path(path);
    if (!file) file = files::find(path, "user.sqlite3");
    if (!file) file = files::find(files::join(path, "db"), "user.sqlite3");
    if (!file) {
        error = "no user.sqlite3 at " + path + " or in its db directory";
        return false;
    }
    where.files = {*file};
    return true;
}

bool read_enigma(const base_location& where, std::vector<board_user>& users, std::string& error) {
    sqlite::database db;
    if (where.files.empty() || !db.open(where.files.front(), error)) return false;
    sqlite::statement rows(db, users_query);
    if (!rows.ready()) {
        error = db.failure();
        return false;
    }
    while (rows.step()) {
        sqlite3_stmt* row = rows.get();
        if (!sqlite::column_present(row, status) || sqlite::column_count(row, status) != active) continue;
        board_user user;
        user.name = sqlite::column_name(row, name);
        user.real_name = sqlite::column_name(row, real_name);
        user.calls = sqlite::column_count(row, logins);
        user.uploads_kb = sqlite::column_count(row, ul_bytes) / 1024;
        user.downloads_kb = sqlite::column_count(row, dl_bytes) / 1024;
        user.messages = sqlite::column_count(row, posts);
        users.push_back(std::move(user));
    }
    if (rows.failed()) {
        error = db.failure();
        users.clear();
        return false;
    }
    return true;
}

}  // namespace boards
