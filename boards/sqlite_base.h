// What the readers of SQLite user bases (ENiGMA, Talisman) share: a
// database opened read-only with a busy timeout, statements that free
// themselves, and column values as the ranking takes them (numbers that
// may be stored as text such as "12.0", UTF-8 names as CP437).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace boards::sqlite {

// How long a read waits for a writer's lock before the base counts as
// unreadable for now.
constexpr int busy_timeout_ms = 1000;

// A database opened for reading only: nothing is ever written to it, and
// it is never created. Closed on destruction.
class database {
public:
    database() = default;
    ~database();
    database(const database&) = delete;
    database& operator=(const database&) = delete;

    // False, with a reason naming the file, when it does not open.
    bool open(const std::string& path, std::string& error);
    sqlite3* handle() const { return db_; }
    // The reason of the last failure, naming the file.
    std::string failure() const;

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

// A prepared statement over constant SQL; finalized on destruction.
class statement {
public:
    statement(const database& db, const char* sql);
    ~statement();
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    bool ready() const { return stmt_ != nullptr; }
    // The next row: true while there is one; then failed() tells a clean end from a failure.
    bool step();
    bool failed() const { return failed_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

// A count as a board stores it: an integer, a real, or text holding either
// ("12", "12.0", "1.2e+15"); the fraction is dropped, saturating at the
// largest count. Negative, empty or not a number: 0.
uint64_t count_from_text(std::string_view text);
uint64_t column_count(sqlite3_stmt* stmt, int column);
// A column's text (UTF-8) as CP437; empty for NULL.
std::string column_name(sqlite3_stmt* stmt, int column);
// True when the column holds a value, whatever its type.
inline bool column_present(sqlite3_stmt* stmt, int column) {
    return sqlite3_column_type(stmt, column) != SQLITE_NULL;
}

}  // namespace boards::sqlite
