// Talisman fixture databases (see talisman_base.h), written through SQLite
// with the board's own tables.
#include "talisman_base.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace fixture::talisman {

namespace {

// Fills users.sqlite3 and call_log.sqlite3 with prepared inserts, each database inside one
// transaction, and writes a talisman.ini that leads to them. This struct owns one connection from
// construction to the end of its scope. The statements it hands out belong to the caller, who must
// finalize them before that scope ends, because sqlite3_close refuses to close a connection that
// still has some. write_install settles the data directory and leaves the databases to
// write_data_dir.
struct db {
    sqlite3* handle = nullptr;
    explicit db(const std::string& file) {
        // SQLite creates a missing database file but not the directories above it.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        sqlite3_open(file.c_str(), &handle);
    }
    ~db() { sqlite3_close(handle); }
    void exec(const char* sql) { sqlite3_exec(handle, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr);
        return stmt;
    }
};

void bind_text(sqlite3_stmt* stmt, int at, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the string need not outlive this
    // call.
    sqlite3_bind_text(stmt, at, text.c_str(), -1, SQLITE_TRANSIENT);
}

void done(sqlite3_stmt* stmt) {
    // An INSERT runs to its end in one step; the reset lets the same statement take the next row's
    // values.
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
}

}  // namespace

void write_data_dir(const std::string& data, const std::vector<user>& users, const std::vector<call>& calls) {
    {
        // The inner block closes this database before the call log is opened.
        db u(data + "/users.sqlite3");
        // The BEGIN stays open until the COMMIT below, which spares a separate transaction for
        // each row. Names that differ only in ASCII case clash under NOCASE UNIQUE, so the names
        // given must differ by more.
        u.exec("CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, username TEXT COLLATE NOCASE UNIQUE,"
               " password TEXT, salt TEXT);"
               "CREATE TABLE IF NOT EXISTS details (uid INTEGER, attrib TEXT, value TEXT);"
               "CREATE TABLE IF NOT EXISTS lastr (uid INTEGER, msgbase TEXT, mid INTEGER);"
               "BEGIN");
        sqlite3_stmt* add_user = u.prepare("INSERT INTO users (id, username, password, salt) VALUES (?, ?, 'x', 'y')");
        sqlite3_stmt* add_detail = u.prepare("INSERT INTO details (uid, attrib, value) VALUES (?, ?, ?)");
        for (size_t i = 0; i < users.size(); ++i) {
            auto id = static_cast<int64_t>(i + 1);
            sqlite3_bind_int64(add_user, 1, id);
            bind_text(add_user, 2, users[i].name);
            done(add_user);
            // Three details rows per user, tied to the users row by id: the second user's rows all
            // have uid 2.
            for (const auto& [attrib, value] : {std::pair<const char*, std::string>{"fullname", users[i].fullname},
                                                {"location", "Somewhere"}, {"sec_level", "10"}}) {
                sqlite3_bind_int64(add_detail, 1, id);
                sqlite3_bind_text(add_detail, 2, attrib, -1, SQLITE_STATIC);
                bind_text(add_detail, 3, value);
                done(add_detail);
            }
        }
        sqlite3_finalize(add_user);
        sqlite3_finalize(add_detail);
        u.exec("COMMIT");
    }
    db c(data + "/call_log.sqlite3");
    c.exec("CREATE TABLE IF NOT EXISTS calllog (id INTEGER PRIMARY KEY, username TEXT, node INTEGER,"
           " timeon INTEGER, timeoff INTEGER, rundoor INTEGER, upload INTEGER, download INTEGER, msgpost INTEGER);"
           "BEGIN");
    // node and rundoor are constants in the SQL, so the parameters count 1 to 6 over the remaining
    // columns. id is left out and SQLite assigns it.
    sqlite3_stmt* add_call = c.prepare(
        "INSERT INTO calllog (username, node, timeon, timeoff, rundoor, upload, download, msgpost)"
        " VALUES (?, 1, ?, ?, 0, ?, ?, ?)");
    // A fixed start keeps the times the same on every run. The first call ends at 1700000600 and
    // the second starts at 1700003600.
    int64_t when = 1'700'000'000;
    for (const call& k : calls) {
        bind_text(add_call, 1, k.username);
        sqlite3_bind_int64(add_call, 2, when);
        sqlite3_bind_int64(add_call, 3, when + 600);
        sqlite3_bind_int64(add_call, 4, k.upload);
        sqlite3_bind_int64(add_call, 5, k.download);
        sqlite3_bind_int64(add_call, 6, k.msgpost);
        done(add_call);
        when += 3600;
    }
    sqlite3_finalize(add_call);
    c.exec("COMMIT");
}

void write_install(const std::string& root, const std::vector<user>& users, const std::vector<call>& calls,
                   const std::string& data_path) {
    // The output stream below cannot create its own directory.
    std::filesystem::create_directories(root);
    std::ofstream ini(root + "/talisman.ini");
    ini << "[main]\nsystem name = Fixture BBS\nsysop name = Sysop\n\n[paths]\n";
    if (!data_path.empty()) ini << "data path = " << data_path << "\n";
    ini << "temp path = temp\nmenu path = menus\n";
    // The fallback must match the default that holds when the ini has no data path line.
    std::filesystem::path data = data_path.empty() ? "data" : data_path;
    write_data_dir(data.is_absolute() ? data.string() : root + "/" + data.string(), users, calls);
}

}  // namespace fixture::talisman
