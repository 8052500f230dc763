// ENiGMA½'s db/user.sqlite3 (see enigma.h): the users in id order with the
// properties the ranking takes, one row a user, in one read transaction on
// a connection the source keeps between screens; while nothing is
// committed to the base, a sink that holds the last read keeps it.
#include "enigma.h"

#include <optional>

#include "base_files.h"
#include "sqlite_base.h"

namespace boards {

namespace {

constexpr uint64_t active = 2;  // account_status: 0 disabled, 1 inactive, 2 active, 3 locked

// One row a user in id order, each property the ranking takes looked up
// through the (user_id, prop_name) index: the base is never held here, and
// of the queries that give a user in one row this is the fastest (folding
// a join with GROUP BY costs half again as much).
constexpr const char* users_query =
    "SELECT u.user_name,"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'real_name'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'login_count'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'ul_total_bytes'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'dl_total_bytes'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'post_count'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'account_status')"
    " FROM user u ORDER BY u.id";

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

namespace {

// Every active user at one moment of the base into `sink`.
bool stream_accounts(sqlite::kept_database& base, user_sink& sink, size_t& left_out, std::string& error) {
    left_out = 0;
    sqlite::statement& rows = base.query(0, users_query);
    board_user user;
    uint64_t record = 0;
    sink.start();
    while (rows.step()) {
        sqlite3_stmt* row = rows.get();
        uint64_t number = record++;
        if (!sqlite::column_present(row, status) || sqlite::column_count(row, status) != active) {
            ++left_out;
            continue;
        }
        user.calls = sqlite::column_count(row, logins);
        user.uploads_kb = sqlite::column_count(row, ul_bytes) / 1024;
        user.downloads_kb = sqlite::column_count(row, dl_bytes) / 1024;
        user.messages = sqlite::column_count(row, posts);
        if (!sink.needs_names(user)) continue;
        user.name = sqlite::column_name(row, name);
        user.real_name = sqlite::column_name(row, real_name);
        sink.take(user, number);
    }
    if (!rows.ready() || rows.failed()) {
        error = base.db().failure();
        return false;
    }
    return true;
}

// The connection and its statement kept from one screen to the next; a
// sink that holds the last read is left as it is while nothing has been
// committed.
class enigma_source : public user_source {
public:
    using user_source::user_source;

    bool stream(user_sink& sink, std::string& error) override {
        if (where_.files.empty() || !base_.open(where_.files.front(), error)) return false;
        sqlite::read_transaction transaction(base_);
        if (!base_.begin(error)) return false;
        if (base_.unchanged() && read_ != 0 && sink.holds_read == read_) return true;
        sink.holds_read = 0;
        if (!stream_accounts(base_, sink, left_out_, error)) {
            base_.close();
            read_ = 0;
            return false;
        }
        base_.keep();
        read_ = new_read_mark();
        sink.holds_read = read_;
        return true;
    }

private:
    sqlite::kept_database base_;
    uint64_t read_ = 0;  // the mark of the last read
};

}  // namespace

std::unique_ptr<user_source> open_enigma(const base_location& where, const std::optional<std::string>&) {
    return std::make_unique<enigma_source>(where);
}

}  // namespace boards
