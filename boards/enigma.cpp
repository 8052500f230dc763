// ENiGMA½'s db/user.sqlite3 (see enigma.h): the users in id order, then
// the properties the ranking takes, matched to their users by id, in one
// read transaction on a connection the source keeps between screens; while
// nothing is committed to the base, the users read last are given again.
#include "enigma.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "base_files.h"
#include "sqlite_base.h"

namespace boards {

namespace {

constexpr uint64_t active = 2;  // account_status: 0 disabled, 1 inactive, 2 active, 3 locked

constexpr const char* users_query = "SELECT id, user_name FROM user ORDER BY id";
// One pass over the property table in its own order, joined to the users
// here: far cheaper than an index search per user and property.
constexpr const char* properties_query =
    "SELECT user_id, prop_name, prop_value FROM user_property WHERE prop_name IN"
    " ('real_name', 'login_count', 'ul_total_bytes', 'dl_total_bytes', 'post_count', 'account_status')";

enum class property { real_name, logins, ul_bytes, dl_bytes, posts, status, other };

property property_named(std::string_view name) {
    constexpr std::string_view names[] = {"real_name", "login_count", "ul_total_bytes",
                                          "dl_total_bytes", "post_count", "account_status"};
    for (size_t i = 0; i < std::size(names); ++i)
        if (name == names[i]) return static_cast<property>(i);
    return property::other;
}

struct account {
    board_user user;
    bool active = false;
};

void take(account& a, property which, sqlite3_stmt* row, int column) {
    switch (which) {
        case property::real_name: a.user.real_name = sqlite::column_name(row, column); break;
        case property::logins: a.user.calls = sqlite::column_count(row, column); break;
        case property::ul_bytes: a.user.uploads_kb = sqlite::column_count(row, column) / 1024; break;
        case property::dl_bytes: a.user.downloads_kb = sqlite::column_count(row, column) / 1024; break;
        case property::posts: a.user.messages = sqlite::column_count(row, column); break;
        case property::status:
            a.active = sqlite::column_present(row, column) && sqlite::column_count(row, column) == active;
            break;
        case property::other: break;
    }
}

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

// Every active user at one moment of the base, into `out`.
bool read_accounts(sqlite::kept_database& base, std::vector<board_user>& out, size_t& left_out, std::string& error) {
    std::vector<account> accounts;
    std::vector<int64_t> ids;  // ascending, as the query orders them
    sqlite::statement& rows = base.query(0, users_query);
    while (rows.step()) {
        ids.push_back(sqlite3_column_int64(rows.get(), 0));
        accounts.emplace_back().user.name = sqlite::column_name(rows.get(), 1);
    }
    // A user's properties mostly come one after another: the last owner is
    // tried before a search.
    size_t owner = 0;
    sqlite::statement& properties = base.query(1, properties_query);
    while (rows.ready() && !rows.failed() && properties.step()) {
        sqlite3_stmt* row = properties.get();
        int64_t id = sqlite3_column_int64(row, 0);
        if (owner >= ids.size() || ids[owner] != id) {
            owner = static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
            if (owner == ids.size() || ids[owner] != id) continue;
        }
        take(accounts[owner], property_named(sqlite::column_text(row, 1)), row, 2);
    }
    if (!rows.ready() || rows.failed() || !properties.ready() || properties.failed()) {
        error = base.db().failure();
        return false;
    }
    out.clear();
    left_out = 0;
    for (auto& a : accounts) {
        if (a.active)
            out.push_back(std::move(a.user));
        else
            ++left_out;
    }
    return true;
}

}  // namespace

namespace {

// The connection and its statements kept from one screen to the next, and
// the users last read, given again while nothing has been committed.
class enigma_source : public user_source {
public:
    using user_source::user_source;

    bool read(std::vector<board_user>& users, std::string& error) override {
        users.clear();
        if (where_.files.empty() || !base_.open(where_.files.front(), error)) return false;
        sqlite::read_transaction transaction(base_);
        if (!base_.begin(error)) return false;
        if (!base_.unchanged()) {
            if (!read_accounts(base_, last_, last_left_out_, error)) {
                base_.close();
                last_.clear();
                return false;
            }
            base_.keep();
        }
        users = last_;
        left_out_ = last_left_out_;
        return true;
    }

private:
    sqlite::kept_database base_;
    std::vector<board_user> last_;
    size_t last_left_out_ = 0;
};

}  // namespace

std::unique_ptr<user_source> open_enigma(const base_location& where, const std::optional<std::string>&) {
    return std::make_unique<enigma_source>(where);
}

}  // namespace boards
