// DOS files on Linux: path resolution (case, drives, missing parts), binary
// files by offset without creating or truncating, DOS text reading, and
// atomic replacement that keeps the old file when writing fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/fakes.h"
#include "platform/dos_file.h"
#include "platform/linux/linux.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
namespace dos = platform::dos;
using platform::dos::binary_file;

namespace {

class dos_file : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/rankscope-dos-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        platform::install({});
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    // The same place as a DOS path: backslashes after the temp directory.
    std::string dos(const std::string& name) const {
        std::string p = dir_ + "\\" + name;
        for (size_t i = dir_.size(); i < p.size(); ++i)
            if (p[i] == '/') p[i] = '\\';
        return p;
    }
    void put(const std::string& name, const std::string& bytes) const {
        fs::create_directories(fs::path(at(name)).parent_path());
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) const {
        std::ifstream in(at(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }

    std::string dir_;
};

TEST_F(dos_file, resolve_matches_each_component_ignoring_case) {
    put("users.bbs", "u");
    put("ra/msg/usersxi.bbs", "x");
    put("CONFIG.RA", "upper");
    put("config.ra", "lower");
    struct {
        std::string given, expected;
    } cases[] = {
        {dos("USERS.BBS"), at("users.bbs")},
        {dos("users.bbs"), at("users.bbs")},
        {dos("Users.Bbs"), at("users.bbs")},
        {dos("RA\\MSG\\USERSXI.BBS"), at("ra/msg/usersxi.bbs")},
        {dos("RA\\MSG\\"), at("ra/msg/")},
        // An exact match wins over another spelling; several others: the smallest.
        {dos("config.ra"), at("config.ra")},
        {dos("CONFIG.RA"), at("CONFIG.RA")},
        {dos("Config.Ra"), at("CONFIG.RA")},
        // What matches nothing keeps the spelling given, from there on.
        {dos("DORINFO1.DEF"), at("DORINFO1.DEF")},
        {dos("RA\\NOSUCH\\USERS.BBS"), at("ra/NOSUCH/USERS.BBS")},
        {dos("NOSUCH\\RA\\MSG"), at("NOSUCH/RA/MSG")},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::dos::resolve(c.given), c.expected) << c.given;
}

TEST_F(dos_file, resolve_maps_drive_letters_through_the_environment) {
    put("ra/msg/users.bbs", "u");
    fake::host host;
    host.env["DOOR_DRIVE_C"] = dir_ + "/";
    platform::services s;
    s.sys = &host;
    platform::install(s);
    EXPECT_EQ(platform::dos::resolve("C:\\RA\\MSG\\"), at("ra/msg/"));
    EXPECT_EQ(platform::dos::resolve("c:\\ra\\MSG\\USERS.BBS"), at("ra/msg/users.bbs"));
    EXPECT_EQ(platform::dos::resolve("C:RA\\MSG"), at("ra/msg"));
    EXPECT_EQ(platform::dos::resolve("C:"), dir_);
    // No mapping: the drive is dropped.
    EXPECT_EQ(platform::dos::resolve("D:" + dos("RA\\MSG\\USERS.BBS")), at("ra/msg/users.bbs"));
}

TEST_F(dos_file, resolve_relative_paths_from_the_current_directory) {
    put("Board/USERS.BBS", "u");
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    std::string board = platform::dos::resolve("board\\users.bbs");
    std::string bare = platform::dos::resolve("CONFIG.RA");
    std::string dotted = platform::dos::resolve(".\\BOARD\\USERS.BBS");
    fs::current_path(before);
    EXPECT_EQ(board, "Board/USERS.BBS");
    EXPECT_EQ(bare, "CONFIG.RA");
    EXPECT_EQ(dotted, "./Board/USERS.BBS");
}

TEST_F(dos_file, binary_file_opens_existing_files_only) {
    binary_file f;
    for (dos::access mode : {dos::access::read_only, dos::access::read_write, dos::access::write_existing})
        EXPECT_FALSE(f.open(dos("USERS.BBS"), mode));
    EXPECT_TRUE(entries().empty()) << "an open must never create the file";
    fs::create_directory(at("DIR"));
    EXPECT_FALSE(f.open(dos("DIR"), dos::access::read_only));
    EXPECT_FALSE(f.is_open());
}

TEST_F(dos_file, binary_file_reads_and_writes_in_place) {
    put("users.bbs", "0123456789");
    binary_file f;
    ASSERT_TRUE(f.open(dos("USERS.BBS"), dos::access::write_existing));
    EXPECT_EQ(f.write_at(2, "ab", 2), 2u);
    EXPECT_EQ(f.length(), 10);
    f.close();
    EXPECT_EQ(get("users.bbs"), "01ab456789") << "neither truncated nor moved";

    ASSERT_TRUE(f.open(dos("USERS.BBS"), dos::access::read_write));
    char buf[8] = {};
    EXPECT_EQ(f.read_at(7, buf, sizeof buf), 3u) << "short at end of file";
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(f.write_at(10, "XY", 2), 2u);
    EXPECT_EQ(f.length(), 12);

    binary_file reader;
    ASSERT_TRUE(reader.open(dos("users.bbs"), dos::access::read_only));
    EXPECT_EQ(reader.write_at(0, "Z", 1), 0u);
    EXPECT_EQ(reader.read_at(10, buf, 2), 2u) << "a second open sees the first one's writes";
    EXPECT_EQ(std::string(buf, 2), "XY");

    binary_file moved(std::move(reader));
    EXPECT_FALSE(reader.is_open());
    EXPECT_TRUE(moved.is_open());
    EXPECT_EQ(moved.read_at(0, buf, 1), 1u);
}

TEST_F(dos_file, read_text_drops_cr_and_stops_at_ctrl_z) {
    put("dorinfo1.def", "BBS\r\nSYSOP\r\n\r\nlast\x1AJUNK\r\n");
    EXPECT_EQ(platform::dos::read_text(dos("DORINFO1.DEF")), "BBS\nSYSOP\n\nlast");
    put("door.sys", "no line end");
    EXPECT_EQ(platform::dos::read_text(dos("DOOR.SYS")), "no line end");
    EXPECT_EQ(platform::dos::read_text(dos("CHAIN.TXT")), std::nullopt);
}

TEST_F(dos_file, write_text_replaces_under_the_name_found) {
    put("door.sys", "old\r\n");
    chmod(at("door.sys").c_str(), 0640);
    ASSERT_TRUE(platform::dos::write_text(dos("DOOR.SYS"), "COM1:\n38400\n"));
    EXPECT_EQ(get("door.sys"), "COM1:\r\n38400\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"door.sys"}) << "no second spelling, no temp file";
    struct stat st;
    ASSERT_EQ(stat(at("door.sys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_TRUE(platform::dos::write_text(dos("DORINFO1.DEF"), "A\nB"));
    EXPECT_EQ(get("DORINFO1.DEF"), "A\r\nB") << "a new file gets the name as spelled";
}

TEST_F(dos_file, write_text_keeps_the_old_file_when_the_disk_fills) {
    put("dorinfo1.def", "THE OLD FILE\r\n");
    // A file size limit fails writes for root too, as a full disk would.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = platform::dos::write_text(dos("DORINFO1.DEF"), std::string(200, 'x') + "\n");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(get("dorinfo1.def"), "THE OLD FILE\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"dorinfo1.def"}) << "the temp file is removed";
}

TEST_F(dos_file, write_text_fails_cleanly_where_it_cannot_write) {
    EXPECT_FALSE(platform::dos::write_text(dos("NOSUCH\\DORINFO1.DEF"), "x\n"));
    fs::create_directory(at("DOOR.SYS"));
    EXPECT_FALSE(platform::dos::write_text(dos("door.sys"), "x\n")) << "a directory is never replaced";
    EXPECT_EQ(entries(), std::set<std::string>{"DOOR.SYS"});
}

// Permission bits do not stop root: run as root, the write is made by
// another user (uid 65534, in a child) who owns the directory instead.
TEST_F(dos_file, write_text_keeps_the_old_file_in_a_read_only_directory) {
    put("dorinfo1.def", "OLD\r\n");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
    }
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    auto write = [this] { return platform::dos::write_text(dos("DORINFO1.DEF"), "new\n"); };
    bool written = true;
    if (root) {
        pid_t pid = fork();
        if (pid == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            _exit(write() ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "could not become uid 65534";
        written = WEXITSTATUS(status) == 1;
    } else {
        written = write();
    }
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_FALSE(written);
    EXPECT_EQ(get("dorinfo1.def"), "OLD\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"dorinfo1.def"}) << "no temporary left";
}

// Only regular files are read, and never waited on: a FIFO with no writer, a
// link to a device, a directory give nothing at once; a file past the limit
// gives its first bytes and says it was cut.
TEST_F(dos_file, reads_take_regular_files_only_and_no_more_than_the_limit) {
    ASSERT_EQ(mkfifo(at("EXITINFO.BBS").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", at("DORINFO1.DEF"));
    fs::create_directory(at("DOOR.SYS"));
    binary_file f;
    EXPECT_FALSE(f.open(dos("EXITINFO.BBS"), dos::access::read_only)) << "returns at once, no writer needed";
    for (const char* name : {"EXITINFO.BBS", "DORINFO1.DEF", "DOOR.SYS"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dos::read_bytes(dos(name)), std::nullopt);
        EXPECT_FALSE(dos::write_bytes(dos(name), "x")) << "nor is one replaced";
    }

    struct case_t {
        std::string bytes;
        size_t kept;
        bool cut;
    } cases[] = {
        {std::string(100, 'a'), 100, false},
        {std::string(dos::text_read_limit, 'a'), dos::text_read_limit, false},
        {std::string(dos::text_read_limit + 1, 'a'), dos::text_read_limit, true},
        {std::string(10, 'a') + "\x1A" + std::string(dos::text_read_limit, 'z'), 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        put("chain.txt", c.bytes);
        bool cut = !c.cut;
        auto got = dos::read_bytes(dos("CHAIN.TXT"), dos::text_read_limit, &cut);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->size(), c.kept);
        EXPECT_EQ(cut, c.cut);
    }
}

// A new file has the mode asked for whatever the umask; a file that is
// there keeps its own, and its owner and group.
TEST_F(dos_file, replace_sets_a_new_files_mode_and_keeps_an_old_ones) {
    mode_t old_umask = umask(077);
    dos::replace_options options;
    options.new_mode = 0644;
    bool made = dos::replace_file(at("TOPTEN.JSON"), "{}", options);
    bool plain = dos::replace_file(at("OTHER"), "x");
    umask(old_umask);
    ASSERT_TRUE(made && plain);
    struct stat st;
    ASSERT_EQ(stat(at("TOPTEN.JSON").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(stat(at("OTHER").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "0666 less the umask";

    put("door.sys", "old");
    chmod(at("door.sys").c_str(), 0604);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(at("door.sys").c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(dos::replace_file(at("door.sys"), "new", options));
    ASSERT_EQ(stat(at("door.sys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(get("door.sys"), "new");
}

// As another user (uid 65534 in a child): a file it may not write stays,
// however open the directory; a file it may write but not own is rewritten
// where it is, and a write that cannot fit changes none of its bytes.
TEST_F(dos_file, replace_as_another_user) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    put("root.def", "ROOT'S");
    put("shared.def", "SHARED");
    put("full.def", "OLD");
    ASSERT_EQ(chown(at("shared.def").c_str(), 0, 65534), 0);
    ASSERT_EQ(chown(at("full.def").c_str(), 0, 65534), 0);
    chmod(at("shared.def").c_str(), 0660);
    chmod(at("full.def").c_str(), 0660);
    struct stat shared_before;
    stat(at("shared.def").c_str(), &shared_before);

    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        if (dos::replace_file(at("root.def"), "MINE") || errno != EACCES) _exit(11);
        if (!dos::replace_file(at("shared.def"), "REWRITTEN, LONGER THAN BEFORE")) _exit(12);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{8, 8};
        setrlimit(RLIMIT_FSIZE, &small);
        if (dos::replace_file(at("full.def"), std::string(200, 'x')) || errno != EFBIG) _exit(13);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 root's file, 12 the shared one, 13 the full one";

    EXPECT_EQ(get("root.def"), "ROOT'S");
    EXPECT_EQ(get("shared.def"), "REWRITTEN, LONGER THAN BEFORE");
    EXPECT_EQ(get("full.def"), "OLD");
    struct stat st;
    stat(at("shared.def").c_str(), &st);
    EXPECT_EQ(st.st_ino, shared_before.st_ino);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(entries(), (std::set<std::string>{"full.def", "root.def", "shared.def"}));
}

// A signal that ends the process in the middle of a replace (an alarm while
// a large file is written) removes the temporary, and the old file stays:
// for the door's handlers and for those of a run with no session.
TEST_F(dos_file, a_signal_during_a_replace_leaves_no_temporary) {
    struct case_t {
        const char* what;
        void (*install)();
        int sig;
    } cases[] = {
        {"door, SIGALRM", platform::linux_backend::install_signal_handlers, SIGALRM},
        {"door, SIGINT", platform::linux_backend::install_signal_handlers, SIGINT},
        {"batch, SIGTERM", platform::linux_backend::install_batch_signal_handlers, SIGTERM},
        {"batch, SIGHUP", platform::linux_backend::install_batch_signal_handlers, SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("DORINFO1.DEF", "THE OLD FILE");
        pid_t pid = fork();
        if (pid == 0) {
            c.install();
            std::string big(size_t{256} << 20, 'x');
            // The signal comes from a timer once the replace is under way.
            sigevent event{};
            event.sigev_notify = SIGEV_SIGNAL;
            event.sigev_signo = c.sig;
            timer_t timer;
            itimerspec soon{{0, 0}, {0, 20'000'000}};
            if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 || timer_settime(timer, 0, &soon, nullptr) != 0)
                _exit(3);
            dos::write_bytes(dos("DORINFO1.DEF"), big);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
        EXPECT_EQ(get("DORINFO1.DEF"), "THE OLD FILE");
        EXPECT_EQ(entries(), std::set<std::string>{"DORINFO1.DEF"});
    }
}

}  // namespace

namespace {

std::string read_all(binary_file& file) {
    std::string bytes(static_cast<size_t>(std::max<int64_t>(0, file.length())), '\0');
    bytes.resize(file.read_at(0, bytes.data(), bytes.size()));
    return bytes;
}

// Sets a directory's time of last change, `seconds_ago` before now, to
// whole seconds or with nanoseconds.
void set_changed(const std::string& dir, int seconds_ago, bool whole_seconds) {
    struct timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct timespec times[2] = {now, now};
    times[1].tv_sec -= seconds_ago;
    times[1].tv_nsec = whole_seconds ? 0 : 123456789;
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

}  // namespace

TEST_F(dos_file, keep_open_follows_the_name_to_whatever_file_it_leads_to) {
    put("USERS.BBS", "first");
    binary_file file;
    ASSERT_TRUE(file.keep_open(dos("users.bbs"), dos::access::read_only));
    EXPECT_EQ(read_all(file), "first");
    // Written in place: the same file, kept open.
    std::fstream(at("USERS.BBS"), std::ios::in | std::ios::out | std::ios::binary) << "FIRST";
    ASSERT_TRUE(file.keep_open(dos("users.bbs"), dos::access::read_only));
    EXPECT_EQ(read_all(file), "FIRST");
    // Another file renamed over the name.
    put("next", "second");
    fs::rename(at("next"), at("USERS.BBS"));
    ASSERT_TRUE(file.keep_open(dos("users.bbs"), dos::access::read_only));
    EXPECT_EQ(read_all(file), "second");
    // The name now in another case.
    fs::remove(at("USERS.BBS"));
    put("users.bbs", "third");
    ASSERT_TRUE(file.keep_open(dos("users.bbs"), dos::access::read_only));
    EXPECT_EQ(read_all(file), "third");
    // Gone.
    fs::remove(at("users.bbs"));
    EXPECT_FALSE(file.keep_open(dos("users.bbs"), dos::access::read_only));
    EXPECT_FALSE(file.is_open());
}

// A file missing at one call and put in its directory before the next is
// found, unless its directory's time, long past, did not change: then the
// directory is not searched again. A directory changed within moments of
// the look (its time in ticks, or whole seconds as FAT keeps them) is
// searched at every call.
TEST_F(dos_file, keep_open_looks_for_a_missing_file_again_once_its_directory_changed) {
    struct {
        const char* what;
        int seconds_ago;
        bool whole_seconds;
        bool time_kept;  // the directory's time set back as it was after the file appears
        bool found;
    } cases[] = {
        {"directory changed since", 60, false, false, true},
        {"directory unchanged, not searched", 60, false, true, false},
        {"unchanged in whole seconds long ago", 60, true, true, false},
        {"changed a second before the look, in whole seconds", 1, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string sub = "base" + std::to_string(&c - cases);
        fs::create_directories(at(sub));
        set_changed(at(sub), c.seconds_ago, c.whole_seconds);
        binary_file file;
        EXPECT_FALSE(file.keep_open(dos(sub + "\\USERSXI.BBS"), dos::access::read_only));
        struct stat before{};
        ASSERT_EQ(stat(at(sub).c_str(), &before), 0);
        put(sub + "/usersxi.bbs", "x");
        if (c.time_kept) {
            struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, at(sub).c_str(), times, 0), 0);
        }
        EXPECT_EQ(file.keep_open(dos(sub + "\\USERSXI.BBS"), dos::access::read_only), c.found);
        // Once found, kept.
        if (c.found) {
            EXPECT_EQ(read_all(file), "x");
        }
    }
}
