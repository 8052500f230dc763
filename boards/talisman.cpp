// Talisman's users.sqlite3 and call_log.sqlite3 (see talisman.h): every
// calllog row counted and summed into its user, matched by the exact name
// as Talisman's own `WHERE username = ?` on calllog matches it. For a
// ranking the users are summed a part at a time (by a hash of the name,
// each part's names and sums held while the calls are read once more; on a
// base of many parts SQLite sums them by name instead, in its own bounded
// memory), and only each figure's best are kept, so memory does not grow
// with the base; a sink that needs every user gets them all in id order.
// The source keeps both files open between screens and reads again only
// after a commit to either.
#include "talisman.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "base_files.h"
#include "sqlite_base.h"

namespace boards {

namespace {

constexpr const char* users_query = "SELECT id, username FROM users ORDER BY id";
constexpr const char* has_details = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'details'";
constexpr const char* names_query = "SELECT uid, value FROM details WHERE attrib = 'fullname' ORDER BY rowid";
constexpr const char* user_query = "SELECT username FROM users WHERE id = ?";
constexpr const char* count_query = "SELECT count(*) FROM users";
// Every call in the file's own order, summed per name here: cheaper than
// having SQLite sort the calls by name (GROUP BY costs eight times the scan).
constexpr const char* calls_query = "SELECT username, upload, download, msgpost FROM calllog";

constexpr const char* attach_query = "ATTACH DATABASE ? AS calls";
constexpr const char* detach_query = "DETACH DATABASE calls";
// On the users' connection with the calls file attached: each name's calls
// counted and summed as read_calls sums them, with the id of its user,
// found through the users' index of names (regardless of case) and then
// held to the exact name; a name with no user (a removed user's calls)
// drops out.
constexpr const char* sums_query =
    "SELECT u.id, c.calls, c.up, c.down, c.posts FROM (SELECT username, count(*) AS calls,"
    " sum(CASE WHEN CAST(upload AS INTEGER) < 0 THEN CAST(upload AS INTEGER) & 4294967295"
    " ELSE CAST(upload AS INTEGER) END) AS up,"
    " sum(CASE WHEN CAST(download AS INTEGER) < 0 THEN CAST(download AS INTEGER) & 4294967295"
    " ELSE CAST(download AS INTEGER) END) AS down,"
    " sum(max(CAST(msgpost AS INTEGER), 0)) AS posts"
    " FROM calls.calllog WHERE username IS NOT NULL GROUP BY username) AS c"
    " CROSS JOIN users AS u ON u.username = c.username AND u.username = c.username COLLATE BINARY";

// The users' connection's statements.
enum slot { users_slot, details_slot, names_slot, user_slot, count_slot, sums_slot, attach_slot, detach_slot };

using talisman::parts_read_apart;
using talisman::users_a_part;

size_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

// The part of `parts` a name falls in.
size_t part_of(size_t hash, size_t parts) { return parts == 1 ? 0 : (hash >> 32) % parts; }

// Users by the exact bytes of their name: an open-addressed table over the
// names as read, kept in one buffer, so building and searching it takes no
// allocation per user or call. Of two equal names the first is kept.
class users_by_name {
public:
    // The next user's name: users are numbered 0, 1, ... as added.
    void add(std::string_view name) {
        entries_.push_back({static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(name.size())});
        bytes_.append(name);
    }
    void reserve(size_t users) {
        entries_.reserve(users);
        bytes_.reserve(users * 24);  // names of up to 24 bytes without a move
    }
    // After the last add, before the first find.
    void index() {
        size_t size = 16;
        while (size < entries_.size() * 3 / 2) size *= 2;  // two thirds full at most
        slots_.assign(size, empty);
        for (uint32_t e = 0; e < entries_.size(); ++e) {
            size_t slot = hash_of(name_of(entries_[e])) & (slots_.size() - 1);
            while (slots_[slot] != empty && name_of(entries_[slots_[slot]]) != name_of(entries_[e]))
                slot = (slot + 1) & (slots_.size() - 1);
            if (slots_[slot] == empty) slots_[slot] = e;
        }
    }
    // The user of that name (its hash_of `hash`), or nothing.
    std::optional<size_t> find(std::string_view name, size_t hash) const {
        for (size_t slot = hash & (slots_.size() - 1); slots_[slot] != empty; slot = (slot + 1) & (slots_.size() - 1))
            if (name_of(entries_[slots_[slot]]) == name) return slots_[slot];
        return std::nullopt;
    }
    void clear() {
        bytes_.clear();
        entries_.clear();
        slots_.clear();
    }

private:
    struct entry {
        uint32_t at, size;  // in bytes_
    };
    static constexpr uint32_t empty = UINT32_MAX;
    std::string_view name_of(const entry& e) const { return std::string_view(bytes_).substr(e.at, e.size); }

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

// Sums of a user's calls and their bytes, kilobytes made by the caller.
struct totals {
    uint64_t calls = 0, upload = 0, download = 0, posts = 0;
};

// Every call of a user in `by_name` (the users of part `part` of `parts`)
// summed into its totals.
bool read_calls(sqlite::kept_database& base, const users_by_name& by_name, size_t parts, size_t part,
                std::vector<totals>& sums, std::string& error) {
    sqlite::statement& rows = base.query(0, calls_query);
    while (rows.step()) {
        sqlite3_stmt* row = rows.get();
        if (!sqlite::column_present(row, 0)) continue;
        std::string_view name = sqlite::column_text(row, 0);
        size_t hash = hash_of(name);
        if (part_of(hash, parts) != part) continue;
        std::optional<size_t> user = by_name.find(name, hash);
        if (!user) continue;  // a removed user's calls
        totals& t = sums[*user];
        t.calls = add(t.calls, 1);
        t.upload = add(t.upload, call_bytes(row, 1));
        t.download = add(t.download, call_bytes(row, 2));
        sqlite3_int64 posts = sqlite3_column_int64(row, 3);
        t.posts = add(t.posts, posts > 0 ? static_cast<uint64_t>(posts) : 0);
    }
    rows.reset();
    if (!rows.ready() || rows.failed()) {
        error = base.db().failure();
        return false;
    }
    return true;
}

void figures_from(const totals& t, board_user& user) {
    user.calls = t.calls;
    user.uploads_kb = t.upload / 1024;
    user.downloads_kb = t.download / 1024;
    user.messages = t.posts;
}

// The users of part `part` of `parts` in id order, each handed to `each`
// with its id and name (null for none).
bool read_users(sqlite::kept_database& base, size_t parts, size_t part,
                const std::function<void(int64_t, sqlite3_stmt*, bool)>& each, std::string& error) {
    sqlite::statement& rows = base.query(users_slot, users_query);
    while (rows.step()) {
        sqlite3_stmt* row = rows.get();
        bool named = sqlite::column_present(row, 1);
        if (named ? part_of(hash_of(sqlite::column_text(row, 1)), parts) == part : part == 0)
            each(sqlite3_column_int64(row, 0), row, named);
    }
    rows.reset();
    if (!rows.ready() || rows.failed()) {
        error = base.db().failure();
        return false;
    }
    return true;
}

// Full names where the details table exists (every version read has it),
// each handed to `name` with its user's id; of two for one user, the later
// row is handed last.
bool read_full_names(sqlite::kept_database& base, const std::function<void(int64_t, sqlite3_stmt*)>& name,
                     std::string& error) {
    sqlite::statement& details = base.query(details_slot, has_details);
    bool there = details.step();
    bool ok = details.ready() && !details.failed();
    if (there) {
        sqlite::statement& names = base.query(names_slot, names_query);
        while (names.step()) name(sqlite3_column_int64(names.get(), 0), names.get());
        ok = names.ready() && !names.failed();
        names.reset();
    }
    details.reset();
    if (!ok) error = base.db().failure();
    return ok;
}

// Every user of users.sqlite3 in id order with its full name and its
// calls' sums, at one moment of each file, into `sink`.
bool stream_whole(sqlite::kept_database& users_base, sqlite::kept_database& calls_base, user_sink& sink,
                  std::string& error) {
    std::vector<board_user> listed;
    std::vector<int64_t> ids;  // ascending, as the query orders them
    users_by_name by_name;
    std::vector<size_t> named_users;  // the users by_name numbers, in listed
    bool read = read_users(users_base, 1, 0, [&](int64_t id, sqlite3_stmt* row, bool named) {
        ids.push_back(id);
        listed.emplace_back().name = sqlite::column_name(row, 1);
        if (!named) return;
        by_name.add(sqlite::column_text(row, 1));
        named_users.push_back(listed.size() - 1);
    }, error);
    by_name.index();
    read = read && read_full_names(users_base, [&](int64_t id, sqlite3_stmt* row) {
        auto user = std::lower_bound(ids.begin(), ids.end(), id);
        if (user != ids.end() && *user == id) listed[static_cast<size_t>(user - ids.begin())].real_name = sqlite::column_name(row, 1);
    }, error);
    std::vector<totals> sums(named_users.size());
    if (!read || !read_calls(calls_base, by_name, 1, 0, sums, error)) return false;
    for (size_t i = 0; i < named_users.size(); ++i) figures_from(sums[i], listed[named_users[i]]);
    sink.start();
    for (size_t i = 0; i < listed.size(); ++i) sink.take(listed[i], sqlite::record_of_id(ids[i]));
    return true;
}

// What a ranking's read keeps: each figure's best users, whole, in id order
// with their records, and how many users the base lists.
struct best_read {
    sqlite::figures_best best{1};
    std::vector<std::pair<board_user, uint64_t>> users;
    uint64_t listed = 0;

    // The users into `sink`: false when they do not settle its places.
    bool give(user_sink& sink) const {
        sink.start();
        for (const auto& [user, record] : users) sink.take(user, record);
        if (!best.settled(sink)) return false;
        sink.count_left_out(listed > users.size() ? listed - users.size() : 0);
        return true;
    }
};

// Each figure's `each` best users by their calls' sums, a part of the
// users at a time, then those users' names and full names, into `read`.
bool read_best(sqlite::kept_database& users_base, sqlite::kept_database& calls_base, size_t each, best_read& read,
               std::string& error) {
    read = best_read{sqlite::figures_best(each), {}, 0};
    sqlite::statement& count = users_base.query(count_slot, count_query);
    bool counted = count.step();
    read.listed = counted ? static_cast<uint64_t>(std::max<sqlite3_int64>(sqlite3_column_int64(count.get(), 0), 0)) : 0;
    count.reset();
    if (!counted) {
        error = users_base.db().failure();
        return false;
    }
    size_t parts = static_cast<size_t>((read.listed + users_a_part - 1) / users_a_part);
    if (parts > parts_read_apart) {
        sqlite::statement& rows = users_base.query(sums_slot, sums_query);
        board_user figures;
        while (rows.step()) {
            sqlite3_stmt* row = rows.get();
            figures_from({sqlite::column_count(row, 1), sqlite::column_count(row, 2), sqlite::column_count(row, 3),
                          sqlite::column_count(row, 4)},
                         figures);
            read.best.offer({figures.calls, figures.uploads_kb, figures.downloads_kb, figures.messages},
                            sqlite::record_of_id(sqlite3_column_int64(row, 0)));
        }
        bool failed = !rows.ready() || rows.failed();
        rows.reset();
        if (failed) {
            error = users_base.db().failure();
            return false;
        }
        parts = 0;
    }
    users_by_name by_name;
    std::vector<int64_t> ids;
    std::vector<totals> sums;
    for (size_t part = 0; part < parts; ++part) {
        by_name.clear();
        ids.clear();
        // A part's share of the users, and some room for an uneven hash.
        size_t room = static_cast<size_t>(read.listed / parts * 9 / 8 + 16);
        by_name.reserve(room);
        ids.reserve(room);
        bool listed = read_users(users_base, parts, part, [&](int64_t id, sqlite3_stmt* row, bool named) {
            if (!named) return;  // no call is of a user without a name
            by_name.add(sqlite::column_text(row, 1));
            ids.push_back(id);
        }, error);
        by_name.index();
        sums.assign(ids.size(), totals{});
        if (!listed || !read_calls(calls_base, by_name, parts, part, sums, error)) return false;
        board_user figures;
        for (size_t i = 0; i < ids.size(); ++i) {
            figures_from(sums[i], figures);
            read.best.offer({figures.calls, figures.uploads_kb, figures.downloads_kb, figures.messages},
                            sqlite::record_of_id(ids[i]));
        }
    }
    sqlite::statement& one = users_base.query(user_slot, user_query);
    for (uint64_t record : read.best.records()) {
        one.reset();
        sqlite3_bind_int64(one.get(), 1, sqlite::id_of_record(record));
        if (!one.step()) {
            if (one.failed()) break;
            continue;
        }
        board_user user;
        user.name = sqlite::column_name(one.get(), 0);
        const std::array<uint64_t, 4>& kept = *read.best.figures_of(record);
        user.calls = kept[0];
        user.uploads_kb = kept[1];
        user.downloads_kb = kept[2];
        user.messages = kept[3];
        read.users.emplace_back(std::move(user), record);
    }
    bool failed = one.failed();
    one.reset();
    if (failed) {
        error = users_base.db().failure();
        return false;
    }
    return read_full_names(users_base, [&](int64_t id, sqlite3_stmt* row) {
        uint64_t record = sqlite::record_of_id(id);
        auto at = std::lower_bound(read.users.begin(), read.users.end(), record,
                                   [](const auto& kept, uint64_t r) { return kept.second < r; });
        if (at != read.users.end() && at->second == record) at->first.real_name = sqlite::column_name(row, 1);
    }, error);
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
// and a ranking's last read kept for the next sink while neither file has
// had a commit (every call logged is one).
class talisman_source : public user_source {
public:
    using user_source::user_source;

    bool stream(user_sink& sink, std::string& error) override {
        if (where_.files.size() < 2) {
            error = "no Talisman databases located";
            return false;
        }
        if (!users_base_.open(where_.files[0], error)) return fail();
        if (!calls_base_.open(where_.files[1], error)) return fail();
        if (sink.keeps() > 0 && !attach(error)) return fail();
        sqlite::read_transaction users_transaction(users_base_);
        if (!users_base_.begin(error)) return fail();
        sqlite::read_transaction calls_transaction(calls_base_);
        if (!calls_base_.begin(error)) return fail();
        bool unchanged = users_base_.unchanged() && calls_base_.unchanged();
        if (unchanged && read_ != 0 && sink.holds_read == read_) return true;
        sink.holds_read = 0;
        if (sink.keeps() == 0) return stream_whole(users_base_, calls_base_, sink, error) || fail();
        // Twice the sink's own number a figure, and more while the users the
        // ranking's rules lower leave its places unsettled.
        bool kept = unchanged && read_ != 0;
        for (size_t each = 2 * sink.keeps();; each *= 4) {
            if (!kept || last_.best.each() < each) {
                if (!read_best(users_base_, calls_base_, std::max(each, last_.best.each()), last_, error)) return fail();
                kept = true;
            }
            if (last_.give(sink) || last_.best.whole()) break;
        }
        users_base_.keep();
        calls_base_.keep();
        read_ = new_read_mark();
        sink.holds_read = read_;
        return true;
    }

private:
    // The calls file attached to the users' connection (outside any
    // transaction), as the calls' connection has it open now.
    bool attach(std::string& error) {
        if (attached_ == std::pair{users_base_.opened(), calls_base_.opened()}) return true;
        if (attached_.first == users_base_.opened()) {
            sqlite::statement& detach = users_base_.query(detach_slot, detach_query);
            detach.step();
            detach.reset();
        }
        attached_ = {};
        const std::string& file = where_.files[1];
        std::string name = !file.empty() && file.front() == '/' ? file : "./" + file;
        sqlite::statement& attach = users_base_.query(attach_slot, attach_query);
        if (attach.ready()) sqlite3_bind_text(attach.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        attach.step();
        bool attached = attach.ready() && !attach.failed();
        attach.reset();
        if (!attached) {
            error = users_base_.db().failure();
            return false;
        }
        // The attached file's page cache as small as the connections' own.
        sqlite3_exec(users_base_.db().handle(), "PRAGMA calls.cache_size = -256", nullptr, nullptr, nullptr);
        attached_ = {users_base_.opened(), calls_base_.opened()};
        return true;
    }

    bool fail() {
        users_base_.close();
        calls_base_.close();
        attached_ = {};
        last_ = best_read{};
        read_ = 0;
        return false;
    }

    sqlite::kept_database users_base_, calls_base_;
    std::pair<uint64_t, uint64_t> attached_{};  // the connections (opened()) the calls file was attached on
    best_read last_;
    uint64_t read_ = 0;  // the mark of the last read
};

}  // namespace

std::unique_ptr<user_source> open_talisman(const base_location& where, const std::optional<std::string>&) {
    return std::make_unique<talisman_source>(where);
}

}  // namespace boards
