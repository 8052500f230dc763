// ENiGMA½'s db/user.sqlite3 (see enigma.h): the users in id order with the
// properties the ranking takes, one row a user, in one read transaction on
// a connection the source keeps between screens; for a ranking, only the
// few users each figure's best can be, found by one scan of the property
// rows. While nothing is committed to the base, a sink that holds the last
// read keeps it.
#include "enigma.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "base_files.h"
#include "sqlite_base.h"

namespace boards {

namespace {

constexpr uint64_t active = 2;  // account_status: 0 disabled, 1 inactive, 2 active, 3 locked

// A user's name and the properties the ranking takes, each looked up
// through the (user_id, prop_name) index: of the queries that give a user
// in one row this is the fastest (folding a join with GROUP BY costs half
// again as much).
constexpr std::string_view user_columns =
    "SELECT u.id, u.user_name,"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'real_name'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'login_count'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'ul_total_bytes'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'dl_total_bytes'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'post_count'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'account_status')"
    " FROM user u";
// Every user in id order, one row each (the base is never held here), and
// one user by id.
const std::string users_query = std::string(user_columns) + " ORDER BY u.id";
const std::string user_query = std::string(user_columns) + " WHERE u.id = ?";

enum column { id, name, real_name, logins, ul_bytes, dl_bytes, posts, status };

// The property rows of the four figures and the status in the table's own
// order, a plain scan: three times as fast as the users a row each, since
// nothing is looked up. What each figure's best are is found from these.
constexpr const char* figures_query =
    "SELECT user_id, prop_name, prop_value FROM user_property WHERE prop_name IN"
    " ('login_count', 'ul_total_bytes', 'dl_total_bytes', 'post_count', 'account_status')";
constexpr const char* count_query = "SELECT count(*) FROM user";

enum statement_slot { users_slot, user_slot, figures_slot, count_slot };

using sqlite::record_of_id;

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

// The user of a row into `sink` (through `user`), unless the board would
// not list it (false); its names converted only when the sink needs them.
bool take_row(sqlite3_stmt* row, board_user& user, user_sink& sink) {
    if (!sqlite::column_present(row, status) || sqlite::column_count(row, status) != active) return false;
    user.calls = sqlite::column_count(row, logins);
    user.uploads_kb = sqlite::column_count(row, ul_bytes) / 1024;
    user.downloads_kb = sqlite::column_count(row, dl_bytes) / 1024;
    user.messages = sqlite::column_count(row, posts);
    if (!sink.needs_names(user)) return true;
    user.name = sqlite::column_name(row, name);
    user.real_name = sqlite::column_name(row, real_name);
    sink.take(user, record_of_id(sqlite3_column_int64(row, id)));
    return true;
}

// Every active user at one moment of the base into `sink`.
bool stream_accounts(sqlite::kept_database& base, user_sink& sink, size_t& left_out, std::string& error) {
    left_out = 0;
    sqlite::statement& rows = base.query(users_slot, users_query.c_str());
    board_user user;
    sink.start();
    while (rows.step())
        if (!take_row(rows.get(), user, sink)) ++left_out;
    if (!rows.ready() || rows.failed()) {
        error = base.db().failure();
        return false;
    }
    return true;
}

// The property a row of figures_query holds: a figure (0 to 3), 4 for the
// status.
int property_of(std::string_view prop) {
    static constexpr std::array<std::string_view, 5> names = {"login_count", "ul_total_bytes", "dl_total_bytes",
                                                              "post_count", "account_status"};
    for (size_t i = 0; i < names.size(); ++i)
        if (prop == names[i]) return static_cast<int>(i);
    return -1;
}

// For a sink that keeps its best few a figure: each figure's best by its
// property rows, read in one scan of the table, then those users alone a
// row each, in id order. The ranking's rules (the status, the sysop's 1,
// the exclusions) only lower a user, so twice the sink's own number a
// figure leaves room for those it lowers; `settled` false when that was
// not enough and the base must be streamed whole.
bool stream_best(sqlite::kept_database& base, user_sink& sink, size_t& left_out, bool& settled, std::string& error) {
    settled = false;
    sqlite::figures_best best(2 * sink.keeps());
    uint64_t listed = 0;
    sqlite::statement& rows = base.query(figures_slot, figures_query);
    while (rows.step()) {
        sqlite3_stmt* row = rows.get();
        int prop = property_of(sqlite::column_text(row, 1));
        if (prop < 0) continue;
        uint64_t value = sqlite::column_count(row, 2);
        if (prop == 4) {
            listed += value == active;
            continue;
        }
        if (prop == 1 || prop == 2) value /= 1024;
        best.offer(static_cast<size_t>(prop), value, record_of_id(sqlite3_column_int64(row, 0)));
    }
    sqlite::statement& count = base.query(count_slot, count_query);
    if (!rows.ready() || rows.failed() || !count.step()) {
        error = base.db().failure();
        return false;
    }
    uint64_t users = static_cast<uint64_t>(std::max<sqlite3_int64>(sqlite3_column_int64(count.get(), 0), 0));

    sqlite::statement& one = base.query(user_slot, user_query.c_str());
    board_user user;
    uint64_t taken = 0;
    sink.start();
    for (uint64_t record : best.records()) {
        one.reset();
        sqlite3_bind_int64(one.get(), 1, sqlite::id_of_record(record));
        if (one.step()) taken += take_row(one.get(), user, sink);
        if (one.failed()) {
            error = base.db().failure();
            return false;
        }
    }
    one.reset();
    if (!best.settled(sink)) return true;
    sink.count_left_out(listed > taken ? listed - taken : 0);
    left_out = users > listed ? static_cast<size_t>(users - listed) : 0;
    settled = true;
    return true;
}

// The connection and its statements kept from one screen to the next; a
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
        bool settled = false;
        if ((sink.keeps() > 0 && !stream_best(base_, sink, left_out_, settled, error)) ||
            (!settled && !stream_accounts(base_, sink, left_out_, error))) {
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
