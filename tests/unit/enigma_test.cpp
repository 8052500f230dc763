// ENiGMA½'s user base: user.sqlite3 written with the board's schema, read
// for names and figures; account status, numbers stored as text, UTF-8
// names, fresh rows still in the write-ahead log, a writer's lock, a base
// changed between two reads, how the file is found, and damaged database
// files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "boards/sqlite_base.h"
#include "boards/user_source.h"
#include "support/enigma_base.h"
#include "support/scratch_dir.h"
#include "support/sqlite_file.h"

namespace {

namespace enigma = fixture::enigma;
using boards::board_user;

bool read(const std::string& path, std::vector<board_user>& users, std::string& error) {
    boards::base_location where;
    return boards::locate("enigma", path, where, error) && boards::open(where)->read(users, error);
}

// The base as the door keeps it open from one screen to the next.
std::unique_ptr<boards::user_source> kept_base(const std::string& path) {
    boards::base_location where;
    std::string error;
    EXPECT_TRUE(boards::locate("enigma", path, where, error)) << error;
    return boards::open(where);
}

std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(enigma, reads_active_users_in_id_order_with_figures_in_kilobytes) {
    scratch_dir dir;
    enigma::write_install(dir.path(), {
        {"NuSkooler", "Bryan Ashby", 4210, 48'210'000, 9'120'000, 3120},
        {"gone", "Disabled User", 900, 1, 1, 1, enigma::disabled},
        {"newbie", "Awaiting Activation", 900, 1, 1, 1, enigma::inactive},
        {"lockedout", "Locked Account", 900, 1, 1, 1, enigma::locked},
        {"nostatus", "No Status Row", 900, 1, 1, 1, enigma::no_status},
        {"Decimal", "Ann Twelve", 12, 2047, 5'000'000'000'000, 7, enigma::active, true},
        {"Z\xC3\xB6""e \xE2\x96\x88\xE6\x97\xA5", "J\xC3\xBCrgen", 1, 0, 0, 0},
    });
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(dir.path(), users, error)) << error;
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].name, "NuSkooler");
    EXPECT_EQ(users[0].real_name, "Bryan Ashby");
    EXPECT_EQ(users[0].calls, 4210u);
    EXPECT_EQ(users[0].uploads_kb, 47080u);
    EXPECT_EQ(users[0].downloads_kb, 8906u);
    EXPECT_EQ(users[0].messages, 3120u);
    EXPECT_EQ(users[1].name, "Decimal");
    EXPECT_EQ(users[1].calls, 12u);
    EXPECT_EQ(users[1].uploads_kb, 1u);
    EXPECT_EQ(users[1].downloads_kb, 4'882'812'500u);
    EXPECT_EQ(users[1].messages, 7u);
    EXPECT_EQ(users[2].name, "Z\x94""e \xDB?");
    EXPECT_EQ(users[2].real_name, "J\x81rgen");
}

TEST(enigma, numbers_stored_as_text_are_read_as_decimals_and_truncated) {
    struct {
        const char* text;
        uint64_t count;
    } cases[] = {
        {"12", 12},
        {"12.0", 12},
        {"12.9", 12},
        {" 7", 7},
        {"+8", 8},
        {"1.2e+15", 1'200'000'000'000'000},
        {"1e3", 1000},
        {"18446744073709551615", UINT64_MAX},
        {"99999999999999999999.0", UINT64_MAX},
        {"1e400", UINT64_MAX},
        {"-3", 0},
        {"-1.5e9", 0},
        {"", 0},
        {"abc", 0},
        {"nan", 0},
        {"inf", 0},
        {"12abc", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(boards::sqlite::count_from_text(c.text), c.count) << c.text;

    // Values of other storage classes, as a damaged or hand-edited base may hold.
    scratch_dir dir;
    std::string db = dir.at("user.sqlite3");
    enigma::write_database(db, {{"typed"}});
    ASSERT_TRUE(fixture::run_sql(db,
                                "UPDATE user_property SET prop_value = CAST(41.7 AS REAL) WHERE prop_name = 'login_count';"
                                "UPDATE user_property SET prop_value = NULL WHERE prop_name = 'post_count';"
                                "UPDATE user_property SET prop_value = X'FFFE' WHERE prop_name = 'real_name';"
                                "UPDATE user_property SET prop_value = 4096 WHERE prop_name = 'ul_total_bytes';"));
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(db, users, error)) << error;
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].calls, 41u);
    EXPECT_EQ(users[0].messages, 0u);
    EXPECT_EQ(users[0].uploads_kb, 4u);
    EXPECT_EQ(users[0].real_name, "??");
}

TEST(enigma, is_found_from_the_install_the_db_directory_or_the_file) {
    scratch_dir dir;
    enigma::write_install(dir.at("enigma-bbs"), {{"found", "", 3}});
    for (const char* named : {"enigma-bbs", "enigma-bbs/db", "enigma-bbs/db/", "enigma-bbs/db/user.sqlite3",
                              "ENIGMA-BBS/DB/USER.SQLITE3"}) {
        SCOPED_TRACE(named);
        std::vector<board_user> users;
        std::string error;
        ASSERT_TRUE(read(dir.at(named), users, error)) << error;
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].calls, 3u);
    }
    boards::base_location where;
    std::string error;
    EXPECT_FALSE(boards::locate("enigma", dir.path(), where, error));
    EXPECT_NE(error.find(dir.path()), std::string::npos) << error;
    EXPECT_FALSE(boards::locate("enigma", "", where, error));
    EXPECT_NE(error.find("user.sqlite3"), std::string::npos) << error;
}

TEST(enigma, rows_still_in_the_write_ahead_log_are_read_and_nothing_is_written) {
    scratch_dir dir;
    std::string db = dir.at("user.sqlite3");
    enigma::write_database(db, {{"first", "", 1}});
    // The board keeps its connection open: its latest rows are only in the WAL.
    sqlite3* board = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &board), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(board,
                           "INSERT INTO user VALUES (2, 'fresh');"
                           "INSERT INTO user_property VALUES (2, 'login_count', '5'), (2, 'account_status', '2');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_GT(std::filesystem::file_size(db + "-wal"), 0u);
    std::string before = contents(db), wal_before = contents(db + "-wal");

    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(db, users, error)) << error;
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].name, "fresh");
    EXPECT_EQ(users[1].calls, 5u);
    EXPECT_EQ(contents(db), before);
    EXPECT_EQ(contents(db + "-wal"), wal_before);
    sqlite3_close(board);
}

// A board writing in rollback-journal mode: it takes its lock, says so, and
// holds it for `hold` or until `release` comes, whichever is first.
void hold_write_lock(const std::string& db, std::chrono::milliseconds hold, std::promise<bool>& locked,
                     std::shared_future<void> release) {
    sqlite3* board = nullptr;
    sqlite3_open(db.c_str(), &board);
    locked.set_value(sqlite3_exec(board,
                                  "BEGIN EXCLUSIVE; UPDATE user_property SET prop_value = '9' WHERE prop_name = 'login_count';",
                                  nullptr, nullptr, nullptr) == SQLITE_OK);
    release.wait_for(hold);
    sqlite3_exec(board, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(board);
}

// The read starts once the writer has its lock. A lock let go well inside
// the timeout is waited for (the read sees the commit); one held until the
// read has given up fails it, and only after the timeout.
TEST(enigma, a_writer_s_lock_is_waited_for_up_to_the_busy_timeout) {
    scratch_dir dir;
    std::string db = dir.at("user.sqlite3");
    enigma::write_database(db, {{"one", "", 1}});
    ASSERT_TRUE(fixture::run_sql(db, "PRAGMA journal_mode = DELETE"));

    struct {
        std::chrono::milliseconds hold;
        bool readable;
    } cases[] = {{std::chrono::milliseconds(200), true}, {std::chrono::seconds(20), false}};  // 20 s: until the read is done
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold.count());
        std::promise<bool> locked;
        std::promise<void> release;
        std::thread board(hold_write_lock, db, c.hold, std::ref(locked), release.get_future().share());
        bool has_lock = locked.get_future().get();
        std::vector<board_user> users;
        std::string error;
        auto start = std::chrono::steady_clock::now();
        bool ok = read(db, users, error);
        auto waited = std::chrono::steady_clock::now() - start;
        release.set_value();
        board.join();
        ASSERT_TRUE(has_lock);
        EXPECT_EQ(ok, c.readable) << error;
        if (ok) {
            ASSERT_EQ(users.size(), 1u);
            EXPECT_EQ(users[0].calls, 9u);  // the writer's commit, once its lock was gone
        } else {
            EXPECT_NE(error.find("user.sqlite3"), std::string::npos) << error;
            EXPECT_GE(waited, std::chrono::milliseconds(boards::sqlite::busy_timeout_ms * 9 / 10))
                << "gave up before the busy timeout";
        }
    }
}

// The connection is kept from one screen to the next: whatever the board
// commits between two reads, in either journal mode, or another database
// renamed into the file's place, is read at the next; between reads no
// lock is held, so the board can always take its write lock at once.
TEST(enigma, a_base_changed_between_reads_is_read_again_and_no_lock_is_held_between) {
    struct {
        const char* what;
        const char* journal;
        bool replaced;
    } cases[] = {
        {"a commit to the write-ahead log", "WAL", false},
        {"a commit through the rollback journal", "DELETE", false},
        {"another database renamed into its place", "DELETE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        std::string db = dir.at("user.sqlite3");
        enigma::write_database(db, {{"one", "", 1}, {"two", "", 2}});
        ASSERT_TRUE(fixture::run_sql(db, std::string("PRAGMA journal_mode = ") + c.journal));
        auto base = kept_base(db);
        std::vector<board_user> users;
        std::string error;
        for (int i = 0; i < 2; ++i) {
            users.clear();
            ASSERT_TRUE(base->read(users, error)) << error;
            ASSERT_EQ(users.size(), 2u);
            EXPECT_EQ(users[1].calls, 2u);
        }

        sqlite3* board = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &board), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(board, "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(board);
        sqlite3_close(board);

        if (c.replaced) {
            std::string other = dir.at("restored.sqlite3");
            enigma::write_database(other, {{"three", "", 30}});
            ASSERT_TRUE(fixture::run_sql(other, "PRAGMA journal_mode = DELETE"));
            std::filesystem::rename(other, db);
        } else {
            ASSERT_TRUE(fixture::run_sql(
                db, "UPDATE user_property SET prop_value = '20' WHERE user_id = 2 AND prop_name = 'login_count'"));
        }
        users.clear();
        ASSERT_TRUE(base->read(users, error)) << error;
        ASSERT_EQ(users.size(), c.replaced ? 1u : 2u);
        EXPECT_EQ(users.back().name, c.replaced ? "three" : "two");
        EXPECT_EQ(users.back().calls, c.replaced ? 30u : 20u);
    }
}

TEST(enigma, damaged_database_files_fail_cleanly) {
    scratch_dir good;
    std::vector<enigma::user> many;
    for (int i = 0; i < 300; ++i) many.push_back({"user" + std::to_string(i), "Some Body", 5});
    enigma::write_database(good.at("user.sqlite3"), many);
    ASSERT_TRUE(fixture::run_sql(good.at("user.sqlite3"), "PRAGMA journal_mode = DELETE"));
    const std::string whole = contents(good.at("user.sqlite3"));
    ASSERT_GT(whole.size(), 8192u);

    std::string scrambled = whole;
    for (size_t at = 4096; at < scrambled.size(); at += 7) scrambled[at] = static_cast<char>(at * 31);
    std::string bad_header = whole;
    bad_header.replace(16, 2, "\x00\x03", 2);  // a page size that is no power of two
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"not a database", std::string(5000, 'x')},
        {"cut after the first page", whole.substr(0, 4096)},
        {"cut in the middle", whole.substr(0, whole.size() / 2)},
        {"pages scrambled", scrambled},
        {"bad page size", bad_header},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        dir.write("user.sqlite3", c.bytes);
        std::vector<board_user> users;
        std::string error;
        EXPECT_FALSE(read(dir.at("user.sqlite3"), users, error));
        EXPECT_TRUE(users.empty());
        EXPECT_NE(error.find("user.sqlite3"), std::string::npos) << error;
        EXPECT_EQ(contents(dir.at("user.sqlite3")), c.bytes);
    }

    // A database of another program: no such tables.
    scratch_dir other;
    ASSERT_TRUE(fixture::run_sql(other.at("user.sqlite3"), "CREATE TABLE notes (id INTEGER)"));
    std::vector<board_user> users;
    std::string error;
    EXPECT_FALSE(read(other.at("user.sqlite3"), users, error));
    EXPECT_NE(error.find("no such table"), std::string::npos) << error;
}

}  // namespace
