// Synchronet's user base: user.tab and user.dat written as the board writes
// them, read for names and figures (user.tab split on its TAB bytes alone);
// who is skipped, byte counts to kilobytes (the 2022 builds' K/M/G
// estimates too), how the data directory is found, and the record locks of
// a board that is writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "boards/synchronet.h"
#include "boards/user_source.h"
#include "support/scratch_dir.h"
#include "support/synchronet_base.h"

namespace {

namespace sbbs = fixture::synchronet;
using boards::board_user;

// The columns are alias, real name, flag bits, calls, messages, bytes up and bytes down. Three of
// the six users are hidden by their flags, which leaves Sysop, Bobcat and Big. Big's 70000
// messages do not fit 16 bits, and its 4'000'000'000 bytes do not fit a signed 32-bit number.
const std::vector<sbbs::user> board = {
    {"Sysop", "Dana Whitfield", 0, 4210, 3120, 48'210'000, 9'120'000},
    {"Bobcat", "Bob Tanaka", 0x02, 812, 402, 1023, 2047},  // 0x02: a bit that hides nobody
    {"Gone", "Carl Deleted", sbbs::deleted, 9999, 9999, 1 << 30, 1 << 30},
    {"Sleepy", "Ida Inactive", sbbs::inactive, 9999, 9999, 1 << 30, 1 << 30},
    {"Both", "Deleted Inactive", sbbs::deleted | sbbs::inactive, 1, 1, 1, 1},
    {"Big", "Terry Byte", 0, 65123, 70000, 4'000'000'000, 1024},
};

// Checks with EXPECT, so one wrong figure does not hide the others, and the trace names the user
// they belong to.
void expect_user(const board_user& u, const char* name, const char* real_name, uint64_t calls, uint64_t up_kb,
                 uint64_t down_kb, uint64_t messages) {
    SCOPED_TRACE(name);
    EXPECT_EQ(u.name, name);
    EXPECT_EQ(u.real_name, real_name);
    EXPECT_EQ(u.calls, calls);
    EXPECT_EQ(u.uploads_kb, up_kb);
    EXPECT_EQ(u.downloads_kb, down_kb);
    EXPECT_EQ(u.messages, messages);
}

// Takes the same two steps for each test: locate turns the path into a location, and open gives
// the reader for it. If locate fails, nothing is opened and error holds its message; otherwise
// error is left to the read.
bool read(const std::string& path, std::vector<board_user>& users, std::string& error) {
    boards::base_location where;
    return boards::locate("synchronet", path, where, error) &&
           boards::open(where)->read(users, error);
}

class synchronet_formats : public ::testing::TestWithParam<sbbs::format> {};

// Bytes are divided by 1024 and rounded down: 48'210'000 becomes 47080, 1023 becomes 0 and 2047
// becomes 1. Both file formats must give the same three users from the same board.
TEST_P(synchronet_formats, reads_listed_users_in_record_order_with_figures_in_kilobytes) {
    scratch_dir dir;
    sbbs::write_data_dir(dir.path(), board, GetParam());
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(dir.path(), users, error)) << error;
    // An ASSERT, because the lines below index the vector and must not run on a shorter one.
    ASSERT_EQ(users.size(), 3u);
    expect_user(users[0], "Sysop", "Dana Whitfield", 4210, 47080, 8906, 3120);
    expect_user(users[1], "Bobcat", "Bob Tanaka", 812, 0, 1, 402);
    expect_user(users[2], "Big", "Terry Byte", 65123, 3'906'250, 1, 70000);
}

// The lambda gives the two runs readable names in the test output in place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(tab_and_dat, synchronet_formats, ::testing::Values(sbbs::format::tab, sbbs::format::dat),
                         [](const auto& info) { return info.param == sbbs::format::tab ? "user_tab" : "user_dat"; });

// A count is plain digits or a decimal with a unit letter in either case: "2.2500T" is 2.25 *
// 2^40, which is 9 * 2^38. Leading blanks are skipped. Empty, unreadable and negative text counts
// as 0, and a value beyond 64 bits stops at UINT64_MAX.
TEST(synchronet, the_2022_builds_byte_estimates_are_read_in_powers_of_1024) {
    struct {
        const char* text;
        uint64_t bytes;
    } cases[] = {
        {"4294967295", 4294967295u},
        {"5000000000000", 5'000'000'000'000},
        {"12.0000G", 12ull << 30},
        {"1.5000K", 1536},
        {"0.5000M", 512ull << 10},
        {"2.2500T", 9ull << 38},
        {"1.0000P", 1ull << 50},
        {"3.0000g", 3ull << 30},
        {"  77", 77},
        {"", 0},
        {"junk", 0},
        {"-5", 0},
        {"99999999999999999999", UINT64_MAX},
        {"99999.0000P", UINT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(boards::synchronet::parse_byte_count(c.text), c.bytes) << c.text;

    scratch_dir dir;
    // The numeric byte counts are 0, so the figures expected below can only come from the two
    // texts: 12 GB is 12 * 2^20 kilobytes, and 1.5 MB is 1536.
    sbbs::user estimated{"Hoarder", "Ann Estimate", 0, 3, 0, 0, 0, "12.0000G", "1.5000M"};
    sbbs::write_data_dir(dir.path(), {estimated}, sbbs::format::dat);
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(dir.path(), users, error)) << error;
    ASSERT_EQ(users.size(), 1u);
    expect_user(users[0], "Hoarder", "Ann Estimate", 3, 12u << 20, 1536, 0);
}

TEST(synchronet, user_tab_is_preferred_when_an_upgraded_board_still_has_user_dat) {
    scratch_dir dir;
    // Both files end up in the same directory with a different user in each, so the name that
    // comes back tells which file was read.
    sbbs::write_data_dir(dir.path(), {{"Old", "From Dat", 0, 1}}, sbbs::format::dat);
    sbbs::write_data_dir(dir.path(), {{"New", "From Tab", 0, 2}}, sbbs::format::tab);
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(dir.path(), users, error)) << error;
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].name, "New");
}

TEST(synchronet, finds_the_data_directory_from_what_the_sysop_names) {
    const std::vector<sbbs::user> one = {{"Found", "", 0, 7}};
    struct {
        const char* what;
        // Builds one directory layout below the scratch root. The lambdas capture `one` by
        // reference, so it has to outlive the table.
        std::function<void(const std::string& root)> make;
        std::string named;  // relative to the scratch directory
    } cases[] = {
        {"the data directory", [&](const std::string& r) { sbbs::write_data_dir(r + "/sbbs/data", one); }, "sbbs/data/"},
        {"an install, main.ini's default data directory",
         [&](const std::string& r) { sbbs::write_install(r + "/sbbs", one, ""); }, "sbbs"},
        {"an install whose main.ini moves the data", [&](const std::string& r) { sbbs::write_install(r + "/sbbs", one, "../../bbsdata/"); },
         "sbbs"},
        {"the control directory", [&](const std::string& r) { sbbs::write_install(r + "/sbbs", one); }, "sbbs/ctrl"},
        {"an install without main.ini (3.19)", [&](const std::string& r) { sbbs::write_data_dir(r + "/sbbs/data", one, sbbs::format::dat); },
         "sbbs"},
        {"file names in upper case",
         [&](const std::string& r) {
             // The file is renamed before its directory, since its path through "user" is gone
             // once the directory has its new name.
             sbbs::write_data_dir(r + "/d", one);
             std::filesystem::rename(r + "/d/user/user.tab", r + "/d/user/USER.TAB");
             std::filesystem::rename(r + "/d/user", r + "/d/USER");
         },
         "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        c.make(dir.path());
        std::vector<board_user> users;
        std::string error;
        ASSERT_TRUE(read(dir.at(c.named), users, error)) << error;
        ASSERT_EQ(users.size(), 1u);
        // The 7 calls identify the user written above, so a layout passes only if its own file was
        // the one found and read.
        EXPECT_EQ(users[0].calls, 7u);
    }

    // main.ini naming an absolute data directory.
    scratch_dir dir, elsewhere;
    // The data sits in a second scratch directory outside the install, so it can be reached only
    // by following the absolute path.
    sbbs::write_install(dir.path(), one, elsewhere.path() + "/");
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(dir.path(), users, error)) << error;
    EXPECT_EQ(users.size(), 1u);
}

TEST(synchronet, an_empty_path_is_found_through_sbbsdata_else_sbbsctrl) {
    scratch_dir dir;
    sbbs::write_install(dir.path(), {{"Env", "", 0, 3}});
    boards::base_location where;
    std::string error;
    ::setenv("SBBSDATA", (dir.path() + "/data/").c_str(), 1);
    // EXPECT and not ASSERT: the test has to go on to the unsetenv even after a failure. SBBSDATA
    // is cleared before SBBSCTRL is set, so the second lookup cannot be answered by the first
    // variable.
    EXPECT_TRUE(boards::locate("synchronet", "", where, error)) << error;
    ::unsetenv("SBBSDATA");
    ::setenv("SBBSCTRL", (dir.path() + "/ctrl").c_str(), 1);
    EXPECT_TRUE(boards::locate("synchronet", "", where, error)) << error;
    ::unsetenv("SBBSCTRL");
}

// A new board's data directory has no users file until the first sign-up:
// it is found, says so, reads as no users, and is read as soon as the file
// is there. A directory that is no Synchronet's is a failure naming it.
TEST(synchronet, a_board_with_no_users_yet_is_found_and_reads_as_none) {
    // The default for from_sbbsdata lets the rows that do not use the variable leave it out. An
    // empty `named` stands for the scratch directory itself.
    struct empty_case {
        const char* what;
        std::function<void(scratch_dir&)> make;
        const char* named;
        const char* data;  // where the users file appears
        bool from_sbbsdata = false;
    };
    const empty_case cases[] = {
        {"the data directory with an empty user/", [](scratch_dir& d) { std::filesystem::create_directories(d.at("data/user")); },
         "data", "data"},
        {"an install holding it", [](scratch_dir& d) { std::filesystem::create_directories(d.at("data/user")); }, "", "data"},
        {"main.ini naming it", [](scratch_dir& d) {
             // A relative data path in main.ini counts from the control directory: "../bbsdata/"
             // seen from ctrl is bbsdata beside it.
             d.write("ctrl/main.ini", "[dir]\ndata = ../bbsdata/\n");
             std::filesystem::create_directories(d.at("bbsdata"));
         },
         "ctrl", "bbsdata"},
        {"SBBSDATA's, before Synchronet made user/", [](scratch_dir& d) { std::filesystem::create_directories(d.at("data")); },
         "data", "data", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        c.make(dir);
        const std::string named = *c.named ? dir.at(c.named) : dir.path();
        if (c.from_sbbsdata) ::setenv("SBBSDATA", named.c_str(), 1);
        boards::base_location where;
        std::string error;
        ASSERT_TRUE(boards::locate("synchronet", named, where, error)) << error;
        // An empty board is a success with a notice, not an error. The notice gives the path where
        // user.tab will appear, so a sysop who picked the wrong directory can notice it.
        EXPECT_NE(where.notice.find("no users file yet"), std::string::npos) << where.notice;
        EXPECT_NE(where.notice.find(std::string(c.data) + "/user/user.tab"), std::string::npos) << where.notice;
        std::vector<board_user> users;
        ASSERT_TRUE(boards::open(where)->read(users, error)) << error;
        EXPECT_TRUE(users.empty());
        // The first sign-up writes user.tab: the next read has the user.
        sbbs::write_data_dir(dir.at(c.data), {{"First", "", 0, 1}});
        // The location found before the file existed is opened again without a second locate, so a
        // location must not settle at locate time that there are no users.
        ASSERT_TRUE(boards::open(where)->read(users, error)) << error;
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].name, "First");
        ::unsetenv("SBBSDATA");
    }

    // Nothing of Synchronet's there, or main.ini naming a missing directory.
    scratch_dir dir, install;
    std::filesystem::create_directories(dir.at("other"));
    install.write("ctrl/main.ini", "[dir]\ndata = ../nowhere/\n");
    // Three ways to fail: a directory with nothing in it, a path that does not exist, and an
    // install whose main.ini points nowhere. The error has to repeat the path as it was given,
    // which for the install is its root and not the data directory derived from it.
    for (const std::string& named : {dir.at("other"), dir.at("missing"), install.path()}) {
        SCOPED_TRACE(named);
        boards::base_location where;
        std::string error;
        EXPECT_FALSE(boards::locate("synchronet", named, where, error));
        EXPECT_NE(error.find("no Synchronet data directory"), std::string::npos) << error;
        EXPECT_NE(error.find(named), std::string::npos) << error;
    }
}

TEST(synchronet, damaged_records_are_read_as_far_as_they_go_and_a_cut_last_record_is_dropped) {
    scratch_dir dir;
    std::string tab = sbbs::user_tab({{"First", "", 0, 5}, {"Second", "", 0, 6}});
    std::string garbage(1000, '\xFF');  // no TAB at all: one long first field, every figure zero
    std::string binary(1000, '\0');
    // Two good lines, two damaged records of 1000 bytes and a piece of 999 make 4999 bytes, so
    // four whole records are read and the fifth is dropped. Damaged records are not skipped: they
    // come back with an empty name and zero figures, which keeps later records in their places.
    tab += garbage + binary + tab.substr(0, 999);  // the last line cut short
    dir.write("user/user.tab", tab);
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(dir.path(), users, error)) << error;
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(users[1].calls, 6u);
    EXPECT_EQ(users[2].name, "");
    EXPECT_EQ(users[2].calls, 0u);
    EXPECT_EQ(users[3].calls, 0u);
}

// A user.tab line of the given columns, the rest empty, padded to its 1000 bytes.
std::string tab_line(const std::vector<std::pair<size_t, std::string>>& columns, size_t count = 60) {
    // Column numbers count from 0 and must be below `count`, as they index this vector directly.
    // The tests use column 1 for the name, 32 for calls and 44 for bytes downloaded.
    std::vector<std::string> field(count);
    for (const auto& [column, text] : columns) field[column] = text;
    std::string line;
    for (size_t c = 0; c < count; ++c) line += (c == 0 ? "" : "\t") + field[c];
    // Blanks fill the line to 999 bytes and the newline makes 1000. The last column therefore runs
    // into blanks instead of a TAB, and a number there has to be read up to the first blank.
    line.resize(999, ' ');
    return line + "\n";
}

// The bytes in the first name lie close to TAB (0x09): 0x08 and 0x0A are its neighbours, while
// 0x89 and 0x19 differ from it in one bit. The 0x0A also shows that a newline inside a record does
// not end it. In the second line the empty column 0 puts a TAB at offset 0 and the name at 1 to 7,
// so the next TAB falls on offset 8. A line of 33 columns has no column 44, and its downloads read
// as 0.
TEST(synchronet, user_tab_columns_are_split_on_tab_bytes_alone) {
    struct {
        const char* what;
        std::string line;
        const char* name;
        uint64_t calls, down_kb;
    } cases[] = {
        {"bytes near a TAB in a name", tab_line({{1, "\x08\x89\x0A\x19Z"}, {32, "7"}, {44, "2048"}}), "\x08\x89\x0A\x19Z", 7, 2},
        {"a name ending on an eight-byte boundary", tab_line({{1, "1234567"}, {2, "x"}, {32, "9"}, {44, "1024"}}), "1234567", 9, 1},
        {"a line that ends after the calls column", tab_line({{1, "Short"}, {32, "5"}}, 33), "Short", 5, 0},
        {"the last column against the line's end",
         tab_line({{1, "Long"}, {32, "3"}, {43, std::string(700, 'y')}, {44, "4096"}}, 45), "Long", 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the helper: a line of another length would shift the record boundary, and the
        // test would no longer check the splitting.
        ASSERT_EQ(c.line.size(), 1000u);
        scratch_dir dir;
        dir.write("user/user.tab", c.line);
        std::vector<board_user> users;
        std::string error;
        ASSERT_TRUE(read(dir.path(), users, error)) << error;
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].name, c.name);
        EXPECT_EQ(users[0].calls, c.calls);
        EXPECT_EQ(users[0].downloads_kb, c.down_kb);
    }
}

TEST(synchronet, reads_a_large_base_across_block_boundaries) {
    std::vector<sbbs::user> many;
    // Each seventh user from U0 on is deleted: 0, 7 and so on up to 994 makes 143, leaving 857.
    // The call count equals the index, so a record read from the wrong offset shows.
    for (uint32_t i = 0; i < 1000; ++i) many.push_back({"U" + std::to_string(i), "", i % 7 == 0 ? sbbs::deleted : 0, i});
    for (auto which : {sbbs::format::tab, sbbs::format::dat}) {
        scratch_dir dir;
        sbbs::write_data_dir(dir.path(), many, which);
        std::vector<board_user> users;
        std::string error;
        ASSERT_TRUE(read(dir.path(), users, error)) << error;
        ASSERT_EQ(users.size(), 1000u - 143u);
        // User 999 is not a multiple of 7 and must come last. U0 is hidden, so the list begins
        // with U1, and index 1 holds U2.
        EXPECT_EQ(users.back().calls, 999u);
        EXPECT_EQ(users[1].name, "U2");
    }
}

// Another program holding a lock on user 2's record of user.tab, as
// Synchronet does while it writes it (or reads it, for `shared`), until
// `hold` has passed since it took it; the child process is waited for on
// destruction.
class record_lock {
public:
    using steady = std::chrono::steady_clock;

    // The lock is taken in a child process because fcntl record locks belong to a process: one
    // held by the test itself would not conflict with its own read. The constructor returns once
    // the child has reported, so the lock is already in place when the test goes on. If the pipe,
    // the fork or the lock fails, locked() stays false.
    record_lock(const std::string& file, bool shared, std::chrono::milliseconds hold) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // fcntl grants a read lock only on a descriptor open for reading and a write lock only
            // on one open for writing, so the mode follows the kind of lock.
            int fd = ::open(file.c_str(), shared ? O_RDONLY : O_RDWR);
            struct flock lock {};
            lock.l_type = shared ? F_RDLCK : F_WRLCK;
            lock.l_whence = SEEK_SET;
            // Records are 1000 bytes each, so the second user's covers offsets 1000 to 1999. The
            // first user's record stays free.
            lock.l_start = 1000;
            lock.l_len = 1000;
            // F_SETLK does not wait: if the range is already taken the call fails at once, and the
            // child reports 'n'.
            bool ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
            // The monotonic clock is the same in both processes: the parent
            // learns when the lock goes at the earliest.
            steady::time_point until = steady::now() + hold;
            // The answer and the release time travel in a single write, small enough for a pipe to
            // deliver whole. `until` is taken after the lock was granted, so the lock lasts at
            // least that long.
            char reply[1 + sizeof until];
            reply[0] = ok ? 'y' : 'n';
            std::memcpy(reply + 1, &until, sizeof until);
            // _exit skips the destructors and exit handlers copied from the parent by fork, so the
            // child cannot remove the scratch directory or print test results. The lock goes when
            // the process ends.
            if (::write(ready[1], reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) ::_exit(1);
            std::this_thread::sleep_until(until);
            ::_exit(0);
        }
        ::close(ready[1]);
        char reply[1 + sizeof released_];
        // The parent has closed its own write end by now, so a child that dies without answering
        // ends this read with a short count instead of blocking it.
        locked_ = ::read(ready[0], reply, sizeof reply) == static_cast<ssize_t>(sizeof reply) && reply[0] == 'y';
        std::memcpy(&released_, reply + 1, sizeof released_);
        ::close(ready[0]);
    }
    // Ending the child by signal cuts its sleep short, so a lock meant to last 20 seconds does not
    // hold the test up that long. Waiting for it reaps the process and makes sure the lock is
    // gone.
    ~record_lock() {
        // pid_ is -1 when the pipe or the fork failed, and kill with -1 would signal every process
        // the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Tests assert this first, since without the lock a read that succeeds proves nothing about
    // waiting.
    bool locked() const { return locked_; }
    // The lock is held at least until then.
    steady::time_point released() const { return released_; }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
    steady::time_point released_{};
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(synchronet, a_record_being_written_is_waited_for_then_read) {
    scratch_dir dir;
    sbbs::write_data_dir(dir.path(), board);
    // 200 ms is well inside the reader's patience of a second, so the read has to wait and then
    // succeed with all three listed users.
    record_lock writer(dir.at("user/user.tab"), false, std::chrono::milliseconds(200));
    ASSERT_TRUE(writer.locked());
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(dir.path(), users, error)) << error;
    EXPECT_EQ(users.size(), 3u);
    // The clock is looked at after the read returned, and released() is the earliest moment the
    // lock can go. An earlier time here means the read did not wait for the writer.
    EXPECT_GE(std::chrono::steady_clock::now(), writer.released()) << "read before the writer let go";
}

// The lock outlasts any wait (20 s): a read that fails gave up while it
// was held, and only after its second of patience.
TEST(synchronet, a_lock_held_past_the_patience_fails_the_read_cleanly) {
    scratch_dir dir;
    sbbs::write_data_dir(dir.path(), board);
    record_lock writer(dir.at("user/user.tab"), false, std::chrono::seconds(20));
    ASSERT_TRUE(writer.locked());
    auto start = std::chrono::steady_clock::now();
    std::vector<board_user> users;
    std::string error;
    EXPECT_FALSE(read(dir.path(), users, error));
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    // A little under the full second leaves room for timing differences, yet still catches a read
    // that gives up at the first refusal.
    EXPECT_GE(seconds_since(start), 0.9);
}

TEST(synchronet, another_reader_s_shared_lock_does_not_hold_the_read_up) {
    scratch_dir dir;
    sbbs::write_data_dir(dir.path(), board);
    // Shared locks are compatible with each other, so a reader that asks for a shared lock gets it
    // at once, although this one is held for 10 seconds.
    record_lock reader(dir.at("user/user.tab"), true, std::chrono::seconds(10));
    ASSERT_TRUE(reader.locked());
    auto start = std::chrono::steady_clock::now();
    std::vector<board_user> users;
    std::string error;
    ASSERT_TRUE(read(dir.path(), users, error)) << error;
    EXPECT_EQ(users.size(), 3u);
    // The limit lies below the one second of patience, so a read that waited that long before
    // going on would fail here even if it returned the right users.
    EXPECT_LT(seconds_since(start), 0.9) << "waited as for a writer (a second)";
}

}  // namespace
