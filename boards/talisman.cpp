// Talisman's users.sqlite3 and call_log.sqlite3 (see talisman.h): the users
// in id order with their full names from details, then every calllog row
// counted and summed into its user, matched by the exact name as Talisman's
// own `WHERE username = ?` on calllog matches it. The source keeps both
// files open between screens: the users are read again only after a commit
// to users.sqlite3, their calls only after a commit to either file.
#include "talisman.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>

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

// Users by the exact bytes of their name: an open-addressed table over the
// names as read, kept in one buffer, so building and searching it takes no
// allocation per user or call. Of two equal names the first is kept.
class users_by_name {
public:
    void add(std::string_view name, size_t user) {
        entries_.push_back({bytes_.size(), name.size(), user});
        bytes_.append(name);
    }
    // After the last add, before the first find.
    void index() {
        size_t size = 16;
        while (size < 2 * entries_.size()) size *= 2;
        slots_.assign(size, empty);
        for (uint32_t e = 0; e < entries_.size(); ++e) {
            size_t slot = slot_of(name_of(entries_[e]));
            while (slots_[slot] != empty && name_of(entries_[slots_[slot]]) != name_of(entries_[e]))
                slot = (slot + 1) & (slots_.size() - 1);
            if (slots_[slot] == empty) slots_[slot] = e;
        }
    }
    // The user of that name, or nothing.
    std::optional<size_t> find(std::string_view name) const {
        for (size_t slot = slot_of(name); slots_[slot] != empty; slot = (slot + 1) & (slots_.size() - 1))
            if (name_of(entries_[slots_[slot]]) == name) return entries_[slots_[slot]].user;
        return std::nullopt;
    }

private:
    struct entry {
        size_t at, size, user;
    };
    static constexpr uint32_t empty = UINT32_MAX;
    std::string_view name_of(const entry& e) const { return std::string_view(bytes_).substr(e.at, e.size); }
    size_t slot_of(std::string_view name) const { return std::hash<std::string_view>{}(name) & (slots_.size() - 1); }

    std::string bytes_;
    std::vector<entry> entries_;
    std::vector<uint32_t> slots_;
};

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

bool read_calls(sqlite::kept_database& base, const users_by_name& by_name, std::vector<totals>& sums,
                std::string& error) {
    sqlite::statement& rows = base.query(0, calls_query);
    while (rows.step()) {
        sqlite3_stmt* row = rows.get();
        if (!sqlite::column_present(row, 0)) continue;
        std::optional<size_t> user = by_name.find(sqlite::column_text(row, 0));
        if (!user) continue;  // a removed user's calls
        totals& t = sums[*user];
        t.calls = add(t.calls, 1);
        t.upload = add(t.upload, call_bytes(row, 1));
        t.download = add(t.download, call_bytes(row, 2));
        sqlite3_int64 posts = sqlite3_column_int64(row, 3);
        t.posts = add(t.posts, posts > 0 ? static_cast<uint64_t>(posts) : 0);
    }
    if (!rows.ready() || rows.failed()) {
        error = base.db().failure();
        return false;
    }
    return true;
}

// The users of users.sqlite3 in id order with their full names, and their
// index by exact name, at one moment of the file.
bool read_listed(sqlite::kept_database& base, std::vector<board_user>& listed, users_by_name& by_name,
                 std::string& error) {
    std::vector<int64_t> ids;  // ascending, as the query orders them
    sqlite::statement& rows = base.query(0, users_query);
    while (rows.step()) {
        sqlite3_stmt* row = rows.get();
        ids.push_back(sqlite3_column_int64(row, 0));
        board_user& user = listed.emplace_back();
        user.name = sqlite::column_name(row, 1);
        if (sqlite::column_present(row, 1)) by_name.add(sqlite::column_text(row, 1), listed.size() - 1);
    }
    by_name.index();
    // Full names where the details table exists (every version read has it);
    // of two for one user, the later row.
    sqlite::statement& details = base.query(1, has_details);
    bool names_failed = false;
    if (rows.ready() && !rows.failed() && details.step()) {
        sqlite::statement& names = base.query(2, names_query);
        while (names.step()) {
            int64_t id = sqlite3_column_int64(names.get(), 0);
            auto user = std::lower_bound(ids.begin(), ids.end(), id);
            if (user != ids.end() && *user == id) listed[user - ids.begin()].real_name = sqlite::column_name(names.get(), 1);
        }
        names_failed = !names.ready() || names.failed();
    }
    if (!rows.ready() || rows.failed() || !details.ready() || details.failed() || names_failed) {
        error = base.db().failure();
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

namespace {

// Both connections and their statements kept from one screen to the next,
// with the users last read and their names as read. The users are read
// again after a commit to users.sqlite3; their calls after a commit to
// either file (every call logged is one).
class talisman_source : public user_source {
public:
    using user_source::user_source;

    bool stream(user_sink& sink, std::string& error) override {
        if (where_.files.size() < 2) {
            error = "no Talisman databases located";
            return false;
        }
        if (!users_base_.open(where_.files[0], error)) return fail();
        sqlite::read_transaction users_transaction(users_base_);
        if (!users_base_.begin(error)) return fail();
        if (!calls_base_.open(where_.files[1], error)) return fail();
        sqlite::read_transaction calls_transaction(calls_base_);
        if (!calls_base_.begin(error)) return fail();
        bool users_changed = !users_base_.unchanged();
        if (users_changed) {
            last_.clear();
            by_name_ = users_by_name{};
            if (!read_listed(users_base_, last_, by_name_, error)) return fail();
        }
        if (users_changed || !calls_base_.unchanged()) {
            std::vector<totals> sums(last_.size());
            if (!read_calls(calls_base_, by_name_, sums, error)) return fail();
            for (size_t i = 0; i < last_.size(); ++i) {
                last_[i].calls = sums[i].calls;
                last_[i].uploads_kb = sums[i].upload / 1024;
                last_[i].downloads_kb = sums[i].download / 1024;
                last_[i].messages = sums[i].posts;
            }
            users_base_.keep();
            calls_base_.keep();
            read_ = new_read_mark();
        } else if (read_ != 0 && sink.holds_read == read_) {
            return true;
        }
        sink.start();
        for (size_t i = 0; i < last_.size(); ++i) sink.take(last_[i], i);
        sink.holds_read = read_;
        return true;
    }

private:
    bool fail() {
        users_base_.close();
        calls_base_.close();
        last_.clear();
        by_name_ = users_by_name{};
        read_ = 0;
        return false;
    }

    sqlite::kept_database users_base_, calls_base_;
    std::vector<board_user> last_;
    users_by_name by_name_;
    uint64_t read_ = 0;  // the mark of the last read
};

}  // namespace

std::unique_ptr<user_source> open_talisman(const base_location& where, const std::optional<std::string>&) {
    return std::make_unique<talisman_source>(where);
}

}  // namespace boards
