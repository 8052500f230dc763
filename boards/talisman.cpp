// Talisman's users.sqlite3 and call_log.sqlite3 (see talisman.h): the users
// in id order, their full names from details, and per user name the count
// and sums of its calllog rows, joined here by the exact name as Talisman's
// own `WHERE username = ?` on calllog matches it.
#include "talisman.h"

#include <ini.h>
#include <strings.h>

#include <filesystem>
#include <optional>
#include <unordered_map>

#include "base_files.h"
#include "sqlite_base.h"

namespace boards {

namespace {

struct call_figures {
    uint64_t calls = 0, upload = 0, download = 0, posts = 0;
};

// A call's bytes were bound as a 32-bit int, so a call of more than 2 GiB
// was stored negative: read each value as the unsigned 32-bit count it was.
constexpr const char* calls_query =
    "SELECT username, COUNT(*),"
    " TOTAL(CASE WHEN CAST(upload AS INTEGER) < 0 THEN CAST(upload AS INTEGER) & 4294967295"
    " ELSE CAST(upload AS INTEGER) END),"
    " TOTAL(CASE WHEN CAST(download AS INTEGER) < 0 THEN CAST(download AS INTEGER) & 4294967295"
    " ELSE CAST(download AS INTEGER) END),"
    " TOTAL(CASE WHEN CAST(msgpost AS INTEGER) < 0 THEN 0 ELSE CAST(msgpost AS INTEGER) END)"
    " FROM calllog GROUP BY username";
constexpr const char* users_query = "SELECT id, username FROM users ORDER BY id";
constexpr const char* has_details = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'details'";
constexpr const char* names_query = "SELECT uid, value FROM details WHERE attrib = 'fullname' ORDER BY rowid";

// The raw UTF-8 text of a column.
std::string column_bytes(sqlite3_stmt* stmt, int column) {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text != nullptr ? std::string(text, sqlite3_column_bytes(stmt, column)) : std::string();
}

// talisman.ini's [paths] "data path", relative to Talisman's directory.
std::string data_dir_from(const std::string& dir, const std::string& ini) {
    std::string data = "data";
    auto handler = [](void* user, const char* section, const char* name, const char* value) -> int {
        if (strcasecmp(section, "paths") == 0 && strcasecmp(name, "data path") == 0)
            *static_cast<std::string*>(user) = value;
        return 1;
    };
    ini_parse(ini.c_str(), handler, &data);
    return files::from_base(dir, data);
}

bool read_calls(const std::string& file, std::unordered_map<std::string, call_figures>& by_name, std::string& error) {
    sqlite::database db;
    if (!db.open(file, error)) return false;
    sqlite::statement rows(db, calls_query);
    while (rows.step()) {
        sqlite3_stmt* row = rows.get();
        by_name[column_bytes(row, 0)] = {sqlite::column_count(row, 1), sqlite::column_count(row, 2),
                                         sqlite::column_count(row, 3), sqlite::column_count(row, 4)};
    }
    if (!rows.ready() || rows.failed()) {
        error = db.failure();
        return false;
    }
    return true;
}

}  // namespace

bool locate_talisman(const std::string& path, base_location& where, std::string& error) {
    if (path.empty()) {
        error = "Talisman tells a door nothing of its install: name its directory or data directory";
        return false;
    }
    std::string data;
    std::optional<std::string> users;
    if (!files::is_directory(path)) {
        users = files::find_path(path);
        if (!users) {
            error = "no Talisman users.sqlite3 at " + path;
            return false;
        }
        data = std::filesystem::path(*users).parent_path().string();
    } else if (files::find(path, "users.sqlite3")) {
        data = path;
    } else if (auto ini = files::find(path, "talisman.ini")) {
        data = data_dir_from(path, *ini);
    } else {
        data = files::join(path, "data");
    }
    if (!users) users = files::find(data, "users.sqlite3");
    auto calls = files::find(data, "call_log.sqlite3");
    if (!users || !calls) {
        error = std::string("no ") + (users ? "call_log.sqlite3" : "users.sqlite3") + " in " + data;
        return false;
    }
    where.files = {*users, *calls};
    return true;
}

bool read_talisman(const base_location& where, std::vector<board_user>& users, std::string& error) {
    if (where.files.size() < 2) {
        error = "no Talisman databases located";
        return false;
    }
    std::unordered_map<std::string, call_figures> by_name;
    if (!read_calls(where.files[1], by_name, error)) return false;

    sqlite::database db;
    if (!db.open(where.files[0], error)) return false;
    std::unordered_map<int64_t, std::string> full_names;
    // Full names where the details table exists (every version read has it).
    bool names_failed = false;
    sqlite::statement details(db, has_details);
    if (details.step()) {
        sqlite::statement names(db, names_query);
        while (names.step()) full_names[sqlite3_column_int64(names.get(), 0)] = sqlite::column_name(names.get(), 1);
        names_failed = !names.ready() || names.failed();
    }
    sqlite::statement rows(db, users_query);
    while (rows.step()) {
        sqlite3_stmt* row = rows.get();
        board_user user;
        user.name = sqlite::column_name(row, 1);
        if (auto name = full_names.find(sqlite3_column_int64(row, 0)); name != full_names.end())
            user.real_name = name->second;
        if (auto figures = by_name.find(column_bytes(row, 1)); figures != by_name.end()) {
            user.calls = figures->second.calls;
            user.uploads_kb = figures->second.upload / 1024;
            user.downloads_kb = figures->second.download / 1024;
            user.messages = figures->second.posts;
        }
        users.push_back(std::move(user));
    }
    if (!details.ready() || details.failed() || names_failed || !rows.ready() || rows.failed()) {
        error = db.failure();
        users.clear();
        return false;
    }
    return true;
}

}  // namespace boards
