// Changing a fixture's SQLite database the way a board or a damaged disk
// might, for the tests of the SQLite readers.
#pragma once

#include <sqlite3.h>

#include <string>

namespace fixture {

// Runs SQL on the database at `file` (created if missing); false on an error.
inline bool run_sql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace fixture
