// What the readers of SQLite user bases (ENiGMA, Talisman) share: a
// database opened read-only with a busy timeout, statements that free
// themselves, a connection kept from one screen to the next that tells
// whether anything was committed meanwhile, and column values as the
// ranking takes them (numbers that may be stored as text such as "12.0",
// UTF-8 names as CP437).
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "user_source.h"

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
    // Back to before the first row, to be stepped again.
    void reset();

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

// A database kept open between reads, with its statements prepared once: a
// board's base is read at every screen, and opening it and preparing the
// queries each time costs as much as a small base's rows. It is opened
// again when the path names another file than the one open (moved,
// replaced, removed), and closed after any failure, so a damaged or locked
// base is met afresh at the next read.
class kept_database {
public:
    // The connection to `path`: the one kept since the last read when it
    // still reads that file, else a new one. False, with a reason, when it
    // does not open.
    bool open(const std::string& path, std::string& error);
    const database& db() const { return *db_; }
    // The statement in `slot` over `sql`, prepared on first use.
    statement& query(size_t slot, const char* sql);
    void close();
    // How many connections were opened so far: another number, another
    // connection (a file attached to the last one must be attached again).
    uint64_t opened() const { return opened_; }

    // A read transaction over everything the queries read, so they all see
    // one moment of the base. False (the connection closed, a reason given)
    // when it cannot start: locked past the busy timeout, not a database.
    bool begin(std::string& error);
    // Within the transaction: true when the base is as it was at the last
    // read that called keep(): nothing committed since by any connection,
    // the file's size and time as they were.
    bool unchanged() const;
    // The rows read in this transaction are the base as it is now.
    void keep();
    // The transaction ended, every statement reset (no lock is held between
    // reads, so the board can always write).
    void end();

private:
    static constexpr size_t slots = 8;
    struct file_mark {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        bool operator==(const file_mark&) const = default;
    };
    static bool mark_of(const std::string& path, file_mark& mark);

    std::unique_ptr<database> db_;
    std::string path_;
    std::unique_ptr<statement> begin_, version_, commit_;
    std::array<std::unique_ptr<statement>, slots> statements_;
    int64_t data_version_ = -1;  // PRAGMA data_version in this transaction
    file_mark file_;
    bool file_known_ = false;
    bool kept_ = false;
    int64_t kept_data_version_ = -1;
    file_mark kept_file_;
    uint64_t opened_ = 0;
};

// A transaction of a kept database that ends however the read ends.
class read_transaction {
public:
    explicit read_transaction(kept_database& base) : base_(base) {}
    ~read_transaction() { base_.end(); }
    read_transaction(const read_transaction&) = delete;
    read_transaction& operator=(const read_transaction&) = delete;

private:
    kept_database& base_;
};

// The record of a user of a base with ids (an INTEGER PRIMARY KEY): the id
// in an order that rises with it, negative ids first.
inline uint64_t record_of_id(int64_t id) { return static_cast<uint64_t>(id) ^ (uint64_t{1} << 63); }
inline int64_t id_of_record(uint64_t record) { return static_cast<int64_t>(record ^ (uint64_t{1} << 63)); }

// Each of the four figures' best users by the figure alone, for a sink
// that keeps its best few a figure (user_sink::keeps): a source offers
// every user's figures, then streams only the users kept here and asks
// settled. The ranking's rules (the sysop's 1, the exclusions, a status)
// only lower a user, so keeping more than the sink does leaves room for
// those it lowers.
class figures_best {
public:
    struct entry {
        uint64_t value, record;
        std::array<uint64_t, 4> figures;  // all four, where offered together
    };
    // `each`: users kept a figure, at least 1.
    explicit figures_best(size_t each) : each_(each) {}

    void offer(size_t figure, uint64_t value, uint64_t record);
    // A user's four figures at once, kept with it for figures_of.
    void offer(const std::array<uint64_t, 4>& figures, uint64_t record);
    // The four figures a user kept was offered with; null for one not kept.
    const std::array<uint64_t, 4>* figures_of(uint64_t record) const;
    // The records of every figure's best, ascending, each once.
    std::vector<uint64_t> records() const;
    // After the users of records() were taken by `sink`: whether its places
    // are those of every user (each figure whose best left a user above 0
    // out has its places rank with or above the lowest kept).
    bool settled(const user_sink& sink) const;
    // Whether every user above 0 in any figure was kept.
    bool whole() const;
    size_t each() const { return each_; }

private:
    void offer(size_t figure, uint64_t value, uint64_t record, const std::array<uint64_t, 4>& figures);

    size_t each_;
    std::array<std::vector<entry>, 4> best_;  // by value, then record: the best first
    std::array<bool, 4> left_out_{};
};

// A count as a board stores it: an integer, a real, or text holding either
// ("12", "12.0", "1.2e+15"); the fraction is dropped, saturating at the
// largest count. Negative, empty or not a number: 0.
uint64_t count_from_text(std::string_view text);
uint64_t column_count(sqlite3_stmt* stmt, int column);
// A column's text as stored (valid until the row changes); empty for NULL.
inline std::string_view column_text(sqlite3_stmt* stmt, int column) {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text != nullptr ? std::string_view(text, sqlite3_column_bytes(stmt, column)) : std::string_view();
}
// A column's text (UTF-8) as CP437; empty for NULL.
std::string column_name(sqlite3_stmt* stmt, int column);
// True when the column holds a value, whatever its type.
inline bool column_present(sqlite3_stmt* stmt, int column) {
    return sqlite3_column_type(stmt, column) != SQLITE_NULL;
}

}  // namespace boards::sqlite
