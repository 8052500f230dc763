// Talisman's users.sqlite3 and call_log.sqlite3 (see talisman.h): the users
// in id order with their full names from details, then every calllog row
// counted and summed into its user, matched by the exact name as Talisman's
// own `WHERE username = ?` on calllog matches it.
#include "talisman.h"

#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base_files.h"
#include "sqlite_base.h"

namespace boards {

namespace {

constexpr const char* users_query = "SELECT id, username FROM users ORDER BY id";
constexpr const char* has_details = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'details'";
constexpr const char* names_query = "SELECT uid, value FROM details WHERE attrib = 'fullname' ORDER BY rowid";
// Every call in the file's own order, summed per name here: cheaper than
// having SQLite sort the calls by name.
constexpr const char* calls_query = "SELECT username, upload, download, msgpost FROM calllog";

// Users by the exact bytes of their name, looked up without a copy.
struct name_hash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using users_by_name = std::unordered_map<std::string, size_t, name_hash, std::equal_to<>>;

std::string_view column_view(sqlite3_stmt* stmt, int column) {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text != nullptr ? std::string_view(text, sqlite3_column_bytes(stmt, column)) : std::string_view();
}

uint64_t add(uint64_t sum, uint64_t more) { return sum > UINT64_MAX - more ? UINT64_MAX : sum + more; }

// A call's bytes were bound as a 32-bit int, so a call of more than 2 GiB
// was stored negative: each is read as the unsigned 32-bit count it was.
uint64_t call_bytes(sqlite3_stmt* stmt, int column) {
    sqlite3_int64 value = sqlite3_column_int64(stmt, column);
    return value < 0 ? static_cast<uint64_t>(value) & 0xFFFFFFFFu : static_cast<uint64_t>(value);
}

// Sums of the calls and their bytes in `totals`, kilobytes made by the caller.
struct totals {
    uint64_t calls = 0, upload = 0, download = 0, posts = 0;
};

bool read_calls(const std::string& file, const users_by_name& by_name, std::vector<totals>& sums, std::string& error) {
    sqlite::database db;
    if (!db.open(file, error)) return false;
    sqlite::statement rows(db, calls_query);
    while (rows.step()) {
        sqlite3_stmt* row = rows.get();
        auto user = by_name.find(column_view(row, 0));
        if (user == by_name.end() || !sqlite::column_present(row, 0)) continue;  // a removed user's calls
        totals& t = sums[user->second];
        t.calls = add(t.calls, 1);
        t.upload = add(t.upload, call_bytes(row, 1));
        t.download = add(t.download, call_bytes(row, 2));
        sqlite3_int64 posts = sqlite3_column_int64(row, 3);
        t.posts = add(t.posts, posts > 0 ? static_cast<uint64_t>(posts) : 0);
    }
    if (!rows.ready() || rows.failed()) {
        error = db.failure();
        return false;
    }
    return true;
}

// talisman.ini's [paths] "data path", relative to Talisman's directory.
std::string data_dir_from(const std::string& dir, const std::string& ini) {
    return files::from_base(dir, files::ini_value(ini, "paths", "data path", "data"));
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
    std::vector<board_user> listed;
    users_by_name by_name;
    {
        sqlite::database db;
        if (!db.open(where.files[0], error)) return false;
        sqlite::statement begin(db, "BEGIN");  // the users and their names at one moment
        begin.step();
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
            board_user& user = listed.emplace_back();
            user.name = sqlite::column_name(row, 1);
            if (auto name = full_names.find(sqlite3_column_int64(row, 0)); name != full_names.end())
                user.real_name = name->second;
            if (sqlite::column_present(row, 1)) by_name.emplace(column_view(row, 1), listed.size() - 1);
        }
        if (!details.ready() || details.failed() || names_failed || !rows.ready() || rows.failed()) {
            error = db.failure();
            return false;
        }
    }
    std::vector<totals> sums(listed.size());
    if (!read_calls(where.files[1], by_name, sums, error)) return false;
    for (size_t i = 0; i < listed.size(); ++i) {
        listed[i].calls = sums[i].calls;
        listed[i].uploads_kb = sums[i].upload / 1024;
        listed[i].downloads_kb = sums[i].download / 1024;
        listed[i].messages = sums[i].posts;
    }
    users.insert(users.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    return true;
}

}  // namespace boards
