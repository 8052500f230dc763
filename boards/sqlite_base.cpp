// SQLite bases read-only, and their values as counts and CP437 names; see
// sqlite_base.h.
#include "sqlite_base.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/cp437.h"

namespace boards::sqlite {

namespace {

constexpr uint64_t most = std::numeric_limits<uint64_t>::max();

uint64_t count_from_real(double value) {
    if (!(value > 0) || std::isinf(value)) return 0;  // negative, zero, NaN or infinite
    if (value >= 18446744073709551616.0) return most;
    return static_cast<uint64_t>(value);
}

}  // namespace

database::~database() {
    if (db_ != nullptr) sqlite3_close(db_);
}

bool database::open(const std::string& path, std::string& error) {
    // A relative name gets "./" so that no name is ever taken as a URI.
    path_ = path;
    std::string name = !path.empty() && path.front() == '/' ? path : "./" + path;
    // No mutex: a connection is only ever used by the thread that opened it.
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = failure();
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, busy_timeout_ms);
    return true;
}

std::string database::failure() const {
    std::string why = "cannot read " + path_ + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
    // A read-only connection writes nothing but the -shm file a WAL database
    // needs beside it: "readonly" means this user may not make that file.
    if (db_ != nullptr && (sqlite3_extended_errcode(db_) & 0xFF) == SQLITE_READONLY) {
        std::string dir = path_.find('/') != std::string::npos ? path_.substr(0, path_.rfind('/') + 1) : "./";
        why += " (a WAL database is read only where this user may make its -shm file: let the board's user write " +
               dir + ")";
    }
    return why;
}

statement::statement(const database& db, const char* sql) {
    if (db.handle() == nullptr || sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

statement::~statement() { sqlite3_finalize(stmt_); }

void statement::reset() {
    if (stmt_ != nullptr) sqlite3_reset(stmt_);
    failed_ = false;
}

bool statement::step() {
    if (stmt_ == nullptr) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    failed_ = rc != SQLITE_DONE;
    return false;
}

bool kept_database::open(const std::string& path, std::string& error) {
    if (db_ != nullptr && path == path_) {
        int moved = 1;
        if (sqlite3_file_control(db_->handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved == 0)
            return true;
    }
    close();
    auto fresh = std::make_unique<database>();
    if (!fresh->open(path, error)) return false;
    db_ = std::move(fresh);
    path_ = path;
    ++opened_;
    // A read after a commit starts from a cold cache anyway, and a base's
    // rows are read in one pass: a small page cache keeps the door's memory
    // flat however large the base.
    sqlite3_exec(db_->handle(), "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    begin_ = std::make_unique<statement>(*db_, "BEGIN");
    version_ = std::make_unique<statement>(*db_, "PRAGMA data_version");
    commit_ = std::make_unique<statement>(*db_, "COMMIT");
    return true;
}

statement& kept_database::query(size_t slot, const char* sql) {
    if (statements_[slot] == nullptr) statements_[slot] = std::make_unique<statement>(*db_, sql);
    return *statements_[slot];
}

void kept_database::close() {
    // Statements first: a connection with a statement left open does not close.
    begin_.reset();
    version_.reset();
    commit_.reset();
    for (auto& s : statements_) s.reset();
    db_.reset();
    kept_ = false;
}

bool kept_database::mark_of(const std::string& path, file_mark& mark) {
    std::error_code failed;
    mark.size = std::filesystem::file_size(path, failed);
    if (failed) return false;
    mark.time = std::filesystem::last_write_time(path, failed);
    return !failed;
}

bool kept_database::begin(std::string& error) {
    file_known_ = mark_of(path_, file_);
    bool began = begin_->ready() && (begin_->step(), !begin_->failed());
    // data_version reads the file's header, which starts the transaction's
    // read: a lock or a damaged file shows here.
    bool versioned = began && version_->ready() && version_->step();
    if (versioned) data_version_ = sqlite3_column_int64(version_->get(), 0);
    if (!versioned) {
        error = db_->failure();
        end();
        close();
        return false;
    }
    version_->reset();
    return true;
}

bool kept_database::unchanged() const {
    return kept_ && file_known_ && data_version_ == kept_data_version_ && file_ == kept_file_;
}

void kept_database::keep() {
    kept_ = file_known_;
    kept_data_version_ = data_version_;
    kept_file_ = file_;
}

void kept_database::end() {
    if (db_ == nullptr) return;
    for (auto* s : {begin_.get(), version_.get()})
        if (s != nullptr) s->reset();
    for (auto& s : statements_)
        if (s != nullptr) s->reset();
    if (sqlite3_get_autocommit(db_->handle()) != 0) return;
    bool committed = commit_->ready() && (commit_->step(), !commit_->failed());
    commit_->reset();
    if (!committed) close();  // never a connection left holding its read lock
}

void figures_best::offer(size_t figure, uint64_t value, uint64_t record) { offer(figure, value, record, {}); }

void figures_best::offer(const std::array<uint64_t, 4>& figures, uint64_t record) {
    for (size_t f = 0; f < figures.size(); ++f) offer(f, figures[f], record, figures);
}

const std::array<uint64_t, 4>* figures_best::figures_of(uint64_t record) const {
    for (const auto& best : best_)
        for (const entry& e : best)
            if (e.record == record) return &e.figures;
    return nullptr;
}

void figures_best::offer(size_t figure, uint64_t value, uint64_t record, const std::array<uint64_t, 4>& figures) {
    if (value == 0) return;
    std::vector<entry>& best = best_[figure];
    auto above = [&](const entry& e) { return value > e.value || (value == e.value && record < e.record); };
    if (best.size() == each_) {
        left_out_[figure] = true;
        if (!above(best.back())) return;
        best.pop_back();
    }
    best.insert(std::find_if(best.begin(), best.end(), above), {value, record, figures});
}

std::vector<uint64_t> figures_best::records() const {
    std::vector<uint64_t> records;
    for (const auto& best : best_)
        for (const entry& e : best) records.push_back(e.record);
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    return records;
}

bool figures_best::settled(const user_sink& sink) const {
    for (size_t f = 0; f < best_.size(); ++f)
        if (left_out_[f] && !sink.settled_above(f, best_[f].back().value, best_[f].back().record)) return false;
    return true;
}

bool figures_best::whole() const { return std::find(left_out_.begin(), left_out_.end(), true) == left_out_.end(); }

uint64_t count_from_text(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return 0;
    // Digits, optionally a point and more digits: exact, however large.
    size_t digits = text.find_first_not_of("0123456789");
    std::string_view rest = digits == std::string_view::npos ? std::string_view() : text.substr(digits);
    if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    size_t fraction = rest.find_first_not_of("0123456789");
    if (fraction == std::string_view::npos || rest.substr(fraction).find_first_not_of(" \t") == std::string_view::npos) {
        uint64_t value = 0;
        for (char c : text.substr(0, digits)) {
            unsigned digit = static_cast<unsigned>(c - '0');
            if (value > (most - digit) / 10) return most;
            value = value * 10 + digit;
        }
        return value;
    }
    // Anything else a real number may be written as ("1.2e+15").
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return end != text.data() ? most : 0;
    if (ec != std::errc() || end == text.data()) return 0;
    return count_from_real(value);
}

uint64_t column_count(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER: {
            sqlite3_int64 value = sqlite3_column_int64(stmt, column);
            return value > 0 ? static_cast<uint64_t>(value) : 0;
        }
        case SQLITE_FLOAT: return count_from_real(sqlite3_column_double(stmt, column));
        case SQLITE_TEXT: return count_from_text(column_text(stmt, column));
        default: return 0;
    }
}

std::string column_name(sqlite3_stmt* stmt, int column) {
    return platform::cp437::cp437_from_utf8(column_text(stmt, column));
}

}  // namespace boards::sqlite
