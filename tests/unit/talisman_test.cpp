// Talisman's user base: users.sqlite3 and call_log.sqlite3 written with the
// board's tables, read for names and figures summed over each user's calls;
// removed users, calls over 2 GiB, commits between two reads, how the files
// are found, and damaged or foreign database files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "boards/user_source.h"
#include "support/scratch_dir.h"
#include "support/sqlite_file.h"
#include "support/talisman_base.h"

namespace {

namespace talisman = fixture::talisman;
using boards::board_user;

// Returns false with `error` set as soon as locate fails, and open is then never called. The
// source that open returns lives only until the end of this expression, so each call starts from
// freshly opened files; kept_base is the way to test one that stays open.
bool read(const std::string& path, std::vector<board_user>& users, std::string& error) {
    boards::base_location where;
    return boards::locate("talisman", path, where, error) && boards::open(where)->read(users, error);
}

// The base as the door keeps it open from one screen to the next.
std::unique_ptr<boards::user_source> kept_base(const std::string& path) {
    boards::base_location where;
    std::string error;
    // EXPECT_TRUE, since ASSERT_TRUE returns without a value and does not compile in a function
    // that returns a unique_ptr.
    EXPECT_TRUE(boards::locate("talisman", path, where, error)) << error;
    return boards::open(where);
}

// Binary mode keeps every byte as stored, so two results can be compared for exact equality. An
// empty file gives an empty string.
std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(talisman, figures_are_summed_over_each_user_s_calls_and_removed_users_drop_out) {
    scratch_dir dir;
    // A call is name, bytes uploaded, bytes downloaded, messages. The three calls of apam are not
    // adjacent, so they have to be gathered by name and not by position.
    talisman::write_data_dir(dir.path(),
                             {{"apam", "Andrew Pamment"}, {"quiet"}, {"M\xC3\xBCller", "J\xC3\xB6rg M\xC3\xBCller"}},
                             {
                                 {"apam", 600, 0, 1},
                                 {"removed", 1 << 30, 1 << 30, 50},  // no such user any more
                                 {"apam", 600, 2048, 2},
                                 {"M\xC3\xBCller", -1073741824, 0, 0},  // a 3 GiB call, bound as a 32-bit int
                                 {"apam", 0, 1'000'000, 0},
                             });
    // A user and calls without a name: no name matches them, not even each other.
    ASSERT_TRUE(fixture::run_sql(dir.at("users.sqlite3"), "INSERT INTO users (id, username) VALUES (9, NULL)"));
    // In SQL, NULL = NULL is not true, so these 5000 bytes must not turn up under user 9, who is
    // still listed, with an empty name and no calls.
    ASSERT_TRUE(fixture::run_sql(dir.at("call_log.sqlite3"), "INSERT INTO calllog (username, upload) VALUES (NULL, 5000)"));
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(dir.path(), users, error)) << error;
    // The three written users and the one with the NULL name. ASSERT, because the checks below
    // index up to users[3].
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(users[3].name, "");
    EXPECT_EQ(users[3].calls, 0u);
    EXPECT_EQ(users[0].name, "apam");
    EXPECT_EQ(users[0].real_name, "Andrew Pamment");
    EXPECT_EQ(users[0].calls, 3u);
    // The bytes are summed before they are turned into KB: 600 + 600 = 1200 gives 1, where
    // rounding each call down first would give 0. Downloads are 2048 + 1,000,000 = 1,002,048
    // bytes, 978.6 KB, cut to 978.
    EXPECT_EQ(users[0].uploads_kb, 1u);  // 1200 bytes over two calls
    EXPECT_EQ(users[0].downloads_kb, 978u);
    EXPECT_EQ(users[0].messages, 3u);
    EXPECT_EQ(users[1].name, "quiet");
    EXPECT_EQ(users[1].real_name, "");
    // A user who never called is still listed, with zero in all four figures.
    EXPECT_EQ(users[1].calls + users[1].uploads_kb + users[1].downloads_kb + users[1].messages, 0u);
    // Names are stored as UTF-8 and come back in CP437, where u umlaut is 81h and o umlaut is 94h.
    EXPECT_EQ(users[2].name, "M\x81ller");
    EXPECT_EQ(users[2].real_name, "J\x94rg M\x81ller");
    EXPECT_EQ(users[2].calls, 1u);
    // The stored -1073741824 is taken as an unsigned 32-bit number: 4294967296 - 1073741824 =
    // 3221225472 bytes, which is 3 << 20 KB.
    EXPECT_EQ(users[2].uploads_kb, 3u << 20);
}

// Both files are kept open between screens: a commit to either one between
// two reads (a call logged, a user removed) is read at the next.
TEST(talisman, a_commit_to_either_file_between_reads_is_read_again) {
    struct {
        const char* what;
        const char* file;
        const char* sql;
        // What the read after the commit must give: the number of users, and the calls of the last
        // one in the list. Once 'two' is removed the last is 'one', with its single call.
        size_t users;
        uint64_t calls;
    } cases[] = {
        {"a call logged", "call_log.sqlite3", "INSERT INTO calllog (username, upload) VALUES ('two', 0)", 2, 2},
        {"a user removed", "users.sqlite3", "DELETE FROM users WHERE username = 'two'", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        talisman::write_data_dir(dir.path(), {{"one"}, {"two"}}, {{"one", 0, 0, 0}, {"two", 0, 0, 0}});
        // Declared after dir, so it is destroyed first, while the directory object still exists.
        auto base = kept_base(dir.path());
        std::vector<board_user> users;
        std::string error;
        // Two reads with no commit between them must agree; a second read that added to the first
        // one's sums would show 2 calls here.
        for (int i = 0; i < 2; ++i) {
            users.clear();
            ASSERT_TRUE(base->read(users, error)) << error;
            ASSERT_EQ(users.size(), 2u);
            EXPECT_EQ(users[1].calls, 1u);
        }
        // The commit is made by run_sql and not through base, so base has to notice by itself that
        // the file has changed.
        ASSERT_TRUE(fixture::run_sql(dir.at(c.file), c.sql));
        users.clear();
        ASSERT_TRUE(base->read(users, error)) << error;
        ASSERT_EQ(users.size(), c.users);
        EXPECT_EQ(users.back().calls, c.calls);
    }
}

TEST(talisman, is_found_from_its_directory_its_data_directory_or_users_sqlite3) {
    const std::vector<talisman::user> one = {{"found"}};
    // Two calls for one user, so that the count of 2 below can only come from the call log that
    // belongs to the users file found.
    const std::vector<talisman::call> calls = {{"found"}, {"found"}};
    struct {
        const char* what;
        // Writes the files below the scratch directory it is given; `named` is the path, relative
        // to that directory, that is then handed to locate.
        std::function<void(const std::string& root)> make;
        std::string named;
    } cases[] = {
        {"the install, default data path", [&](const std::string& r) { talisman::write_install(r + "/bbs", one, calls); },
         "bbs"},
        {"talisman.ini naming another data path",
         [&](const std::string& r) { talisman::write_install(r + "/bbs", one, calls, "db/store"); }, "bbs"},
        {"an install without talisman.ini",
         [&](const std::string& r) { talisman::write_data_dir(r + "/bbs/data", one, calls); }, "bbs"},
        {"the data directory", [&](const std::string& r) { talisman::write_data_dir(r + "/d", one, calls); }, "d"},
        {"users.sqlite3 itself", [&](const std::string& r) { talisman::write_data_dir(r + "/d", one, calls); },
         "d/users.sqlite3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        c.make(dir.path());
        std::vector<board_user> users;
        std::string error;
        ASSERT_TRUE(read(dir.at(c.named), users, error)) << error;
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].calls, 2u);
    }

    scratch_dir dir, elsewhere;
    // The data path lies in a second scratch directory, outside the install, whereas "db/store"
    // above is given relative to it.
    talisman::write_install(dir.path(), one, calls, elsewhere.at("data"));
    std::vector<board_user> users;
    std::string error;
    EXPECT_TRUE(read(dir.path(), users, error)) << error;

    boards::base_location where;
    EXPECT_FALSE(boards::locate("talisman", "", where, error));
    scratch_dir half;
    talisman::write_data_dir(half.path(), one, calls);
    // With only users.sqlite3 left, locate itself must fail, before anything is opened, and its
    // message must name the file that is absent.
    std::filesystem::remove(half.at("call_log.sqlite3"));
    EXPECT_FALSE(boards::locate("talisman", half.path(), where, error));
    EXPECT_NE(error.find("call_log.sqlite3"), std::string::npos) << error;
    EXPECT_FALSE(boards::locate("talisman", half.at("nothing"), where, error));
}

TEST(talisman, damaged_or_foreign_databases_fail_cleanly_and_are_never_written) {
    scratch_dir good;
    talisman::write_data_dir(good.path(), {{"one"}}, {{"one", 1, 2, 3}});
    // The bytes of a good pair. Apart from the swapped case, each case pairs one of them with a
    // damaged partner, so the failure can be put down to that one file.
    const std::string users_db = contents(good.at("users.sqlite3"));
    const std::string calls_db = contents(good.at("call_log.sqlite3"));
    struct {
        const char* what;
        // The whole content of each file. The cut users file keeps the SQLite header at its start,
        // unlike the 3000 letters. An empty file is a valid database without tables to SQLite, so
        // that case fails for want of calllog.
        std::string users, calls;
    } cases[] = {
        {"users.sqlite3 not a database", std::string(3000, 'u'), calls_db},
        {"call_log.sqlite3 not a database", users_db, std::string(3000, 'c')},
        {"users.sqlite3 cut short", users_db.substr(0, 4096), calls_db},
        {"call_log.sqlite3 empty (no calllog table)", users_db, ""},
        {"the two files swapped", calls_db, users_db},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        dir.write("users.sqlite3", c.users);
        dir.write("call_log.sqlite3", c.calls);
        std::vector<board_user> users;
        std::string error;
        // read returns false whether locate, open's source or a query gave up, so the cases do not
        // depend on the step that notices the damage.
        EXPECT_FALSE(read(dir.path(), users, error));
        // A failure must leave no partial list, even where users.sqlite3 is good and only the call
        // log is bad.
        EXPECT_TRUE(users.empty());
        EXPECT_NE(error.find(".sqlite3"), std::string::npos) << error;
        EXPECT_EQ(contents(dir.at("users.sqlite3")), c.users);
        // This matters most for the empty call log, which a writing connection could turn into a
        // real database file.
        EXPECT_EQ(contents(dir.at("call_log.sqlite3")), c.calls);
    }

    // A version without the details table: users without real names.
    scratch_dir old;
    // A real name is written first, so the empty one expected below comes from the dropped table.
    // The 4096 bytes must still be counted, as 4 KB.
    talisman::write_data_dir(old.path(), {{"one", "Full Name"}}, {{"one", 4096}});
    ASSERT_TRUE(fixture::run_sql(old.at("users.sqlite3"), "DROP TABLE details"));
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(old.path(), users, error)) << error;
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].real_name, "");
    EXPECT_EQ(users[0].uploads_kb, 4u);
}

}  // namespace
