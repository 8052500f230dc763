// What the built door and `--bulletins` do to the board's files beyond their
// contents: a file written back keeps its owner, group and mode, and one the
// door's user may not write stays as it is; only plain files of a sane size
// are read (a FIFO, a link to a device, a sparse file of gigabytes are not);
// temporaries that killed runs left are removed by the next run; bulletins
// under a file size limit fail whole, and new ones are readable by all.
// Another user is played by uid 65534 in a child set up as root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

struct stat stat_of(const fs::path& path) {
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st;
}

// A date long past, so that a file written by the run is told by its time.
void make_old(const fs::path& path) {
    timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}
bool is_old(const fs::path& path) { return stat_of(path).st_mtim.tv_sec == 946684800; }

// A pid that no process has: a child's, once it is reaped.
pid_t dead_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// The record of EXITINFO.BBS with its extended part, the caller's name set.
std::string exitinfo() {
    std::string record(476 + 1017, '\0');
    record[241] = 11;
    record.replace(242, 11, "Alice Brown");
    record[373] = 100;  // security
    record[435] = 60;   // minutes left
    return record;
}

struct run_options {
    std::vector<std::string> args;         // after the program's name
    std::vector<std::string> env;          // added to the plain environment
    std::string keys;                      // on standard input, which then closes
    std::optional<uid_t> as_user;          // run as this uid (and nogroup)
    mode_t umask = 022;
    rlim_t file_size_limit = RLIM_INFINITY;
    bool limit_memory = false;  // a door that would read without bound fails fast, not the machine
    std::chrono::milliseconds limit = 20s;
};

struct outcome {
    int code = -2;  // the exit code; 128 + signal; -1 still running at the limit (then killed)
    std::string output;
};

// The built binary run in `dir` as a board or cron starts it.
outcome run_in(const fs::path& dir, const run_options& o) {
    // The door's output, in a file of this test process's own: tests of
    // other processes run beside it.
    fs::path out = fs::temp_directory_path() / ("rankscope-board-files-output-" + std::to_string(getpid()));
    int in[2];
    if (pipe(in) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in[0], STDIN_FILENO);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        for (int i = 3; i < 64; ++i) close(i);
        ::umask(o.umask);
        if (o.file_size_limit != RLIM_INFINITY) {
            rlimit limit{o.file_size_limit, o.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
#if !defined(__SANITIZE_ADDRESS__)
        if (o.limit_memory) {
            rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
            setrlimit(RLIMIT_AS, &limit);
        }
#endif
        if (o.as_user && (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(*o.as_user) != 0)) _exit(122);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("DOOR_", 0) != 0 && entry.rfind("COMSPEC=", 0) != 0 && entry.rfind("RANKSCOPE_INI=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("DOOR_MONITOR=none");
        env.insert(env.end(), o.env.begin(), o.env.end());
        std::vector<char*> argv{const_cast<char*>(RANKSCOPE_BINARY)}, envp;
        for (const auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(RANKSCOPE_BINARY, argv.data(), envp.data());
        _exit(121);
    }
    close(in[0]);
    if (!o.keys.empty() && write(in[1], o.keys.data(), o.keys.size()) < 0) {
    }
    close(in[1]);
    outcome result;
    auto end = steady::now() + o.limit;
    while (steady::now() < end) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    if (result.code == -2) {
        result.code = -1;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    result.output = read_file(out);
    fs::remove(out);
    return result;
}

// Whether uid 65534 can run the built binary from where it is.
bool nobody_can_run_the_door() {
    if (geteuid() != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(1);
        _exit(access(RANKSCOPE_BINARY, X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class board_files_e2e : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/rankscope-files-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root_ = templ;
        board_ = root_ / "board";
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board_.string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        fs::permissions(root_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The door on the board: a local session whose input ends (errorlevel 1).
    outcome door(run_options o = {}) {
        o.args = {".", "-", "1"};
        o.env.push_back("DOOR_LOG=" + (root_ / "door.log").string());
        return run_in(board_, o);
    }
    std::string log() const { return read_file(root_ / "door.log"); }

    fs::path root_;
    fs::path board_;
};

// Whoever runs the door, the files it writes back keep their owner, group
// and mode; a file the door's user may not write is left as it is (the
// directory would let a new one be renamed over it), and another user's
// file that it may write is rewritten where it is.
TEST_F(board_files_e2e, write_back_keeps_owner_group_and_mode) {
    if (!nobody_can_run_the_door()) GTEST_SKIP() << "needs root, and uid 65534 able to run the door";
    struct case_t {
        const char* what;
        std::optional<uid_t> runs_as;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool written;
        bool same_inode;
    } cases[] = {
        {"root, the board's 0600 files", std::nullopt, nobody, nogroup, 0600, true, false},
        {"the board's user, its own files", nobody, nobody, nogroup, 0640, true, false},
        {"another user, root's 0644 files", nobody, 0, 0, 0644, false, true},
        {"another user, root's files it may write", nobody, 0, nogroup, 0660, true, true},
    };
    write_file(board_ / "EXITINFO.BBS", exitinfo());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root_ / "door.log");
        chown(root_.c_str(), nobody, nogroup);
        for (const auto& entry : fs::directory_iterator(board_)) chown(entry.path().c_str(), nobody, nogroup);
        chown(board_.c_str(), nobody, nogroup);
        for (const char* name : {"DORINFO1.DEF", "EXITINFO.BBS"}) {
            chown((board_ / name).c_str(), c.owner, c.group);
            chmod((board_ / name).c_str(), c.mode);
            make_old(board_ / name);
        }
        const ino_t dorinfo_inode = stat_of(board_ / "DORINFO1.DEF").st_ino;
        const std::string before = read_file(board_ / "DORINFO1.DEF");

        run_options o;
        o.as_user = c.runs_as;
        EXPECT_EQ(door(o).code, 1);
        EXPECT_NE(log().find("session end"), std::string::npos) << log();
        for (const char* name : {"DORINFO1.DEF", "EXITINFO.BBS"}) {
            SCOPED_TRACE(name);
            struct stat st = stat_of(board_ / name);
            EXPECT_EQ(st.st_uid, c.owner);
            EXPECT_EQ(st.st_gid, c.group);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            EXPECT_EQ(is_old(board_ / name), !c.written);
            if (!c.written) {
                EXPECT_NE(log().find(std::string(name) + " not written back: Permission denied"), std::string::npos)
                    << log();
            }
        }
        EXPECT_EQ(stat_of(board_ / "DORINFO1.DEF").st_ino == dorinfo_inode, c.same_inode);
        if (!c.written) {
            EXPECT_EQ(read_file(board_ / "DORINFO1.DEF"), before);
        }
        for (const auto& name : names_in(board_)) EXPECT_NE(name[0], '.') << name << " left behind";
    }
}

// A file reached through a symbolic link is written where the link points
// only when the link is the running user's (or root's): a link that the
// owner of a board's directory made does not send a door or the nightly
// bulletins run as root to a file of root's, nor their log lines (which
// hold paths that user chose). The link stays either way.
TEST_F(board_files_e2e, links_of_another_user_are_not_followed_to_write) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make links of another user";
    const std::string dorinfo = read_file(board_ / "DORINFO1.DEF");
    fs::path elsewhere = root_ / "elsewhere";
    fs::create_directory(elsewhere);
    fs::path out = root_ / "out";
    fs::create_directory(out);
    struct case_t {
        const char* what;
        uid_t link_owner;
        bool followed;
    } cases[] = {
        {"a link of uid 65534", nobody, false},
        {"a link of root", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string victim = "root's file\n";
        write_file(elsewhere / "DORINFO1.DEF", dorinfo);
        write_file(elsewhere / "TOPCALL.ASC", victim);
        write_file(elsewhere / "bulletins.log", victim);
        for (const auto& [dir, name] : {std::pair{board_, "DORINFO1.DEF"}, std::pair{out, "TOPCALL.ASC"},
                                        std::pair{root_, "bulletins.log"}}) {
            fs::remove(dir / name);
            fs::create_symlink(elsewhere / name, dir / name);
            ASSERT_EQ(lchown((dir / name).c_str(), c.link_owner, c.link_owner), 0);
            make_old(elsewhere / name);
        }
        fs::remove(root_ / "door.log");

        EXPECT_EQ(door().code, 1);
        EXPECT_EQ(is_old(elsewhere / "DORINFO1.DEF"), !c.followed);
        EXPECT_EQ(log().find("DORINFO1.DEF not written back: Operation not permitted") == std::string::npos,
                  c.followed)
            << log();

        run_options o;
        o.args = {"--bulletins", out.string(), "--base-dir", board_.string()};
        o.env = {"DOOR_LOG=" + (root_ / "bulletins.log").string()};
        outcome r = run_in(root_, o);
        EXPECT_EQ(r.code, c.followed ? 0 : 1) << r.output;
        EXPECT_EQ(read_file(elsewhere / "TOPCALL.ASC") == victim, !c.followed);
        EXPECT_EQ(read_file(elsewhere / "bulletins.log") == victim, !c.followed);
        EXPECT_EQ(r.output.find("logging to syslog instead") != std::string::npos, !c.followed) << r.output;
        for (const fs::path& link : {board_ / "DORINFO1.DEF", out / "TOPCALL.ASC", root_ / "bulletins.log"})
            EXPECT_TRUE(fs::is_symlink(link)) << link;
    }
}

// A drop file the door's user may not read is still one the board wrote:
// when it is the newest, the door says so and stops rather than take an
// older file of another session in its place; when it is older, it is
// passed over as any older file is.
TEST_F(board_files_e2e, an_unreadable_drop_file_is_not_replaced_by_an_older_one) {
    if (!nobody_can_run_the_door()) GTEST_SKIP() << "needs root, and uid 65534 able to run the door";
    const std::string door_sys = [] {
        std::string text;
        for (int i = 1; i <= 52; ++i)
            text += (i == 1 ? "COM1:" : i == 2 || i == 5 ? "38400" : i == 10 ? "BOB OTHER" : i == 19 ? "60" : "0") +
                    std::string("\r\n");
        return text;
    }();
    struct case_t {
        const char* what;
        bool unreadable_is_newest;
        int code;
        const char* says;
    } cases[] = {
        {"the newest", true, 0,
         "Door caller information file missing: ./DOOR.SYS, the newest, is there but cannot be read (Permission "
         "denied)"},
        {"an older one", false, 1, "passed over: ./DOOR.SYS (1 h 0 min older)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root_ / "door.log");
        write_file(board_ / "DOOR.SYS", door_sys);
        chmod((board_ / "DOOR.SYS").c_str(), 0);
        chown(root_.c_str(), nobody, nogroup);
        for (const auto& entry : fs::directory_iterator(board_)) chown(entry.path().c_str(), nobody, nogroup);
        chown(board_.c_str(), nobody, nogroup);
        auto now = fs::last_write_time(board_ / "DORINFO1.DEF");
        fs::last_write_time(c.unreadable_is_newest ? board_ / "DORINFO1.DEF" : board_ / "DOOR.SYS",
                            now - std::chrono::hours(1));
        const std::string dorinfo = read_file(board_ / "DORINFO1.DEF");

        run_options o;
        o.as_user = nobody;
        outcome r = door(o);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE((log() + r.output).find(c.says), std::string::npos) << log() << r.output;
        if (c.unreadable_is_newest) {
            EXPECT_EQ(read_file(board_ / "DORINFO1.DEF"), dorinfo) << "another session's file, left alone";
            EXPECT_EQ(log().find("session start"), std::string::npos) << log();
        }
    }
}

// A drop file that is not a plain file, or far larger than any drop file, is
// never waited on nor read whole: the session goes on as for a damaged file.
TEST_F(board_files_e2e, drop_files_that_are_not_plain_files_or_are_huge) {
    const std::string dorinfo = read_file(board_ / "DORINFO1.DEF");
    struct case_t {
        const char* what;
        void (*lay_out)(const fs::path& board, const std::string& dorinfo);
        int code;
        const char* says;  // in the log, or in the output for a start-up failure
    } cases[] = {
        {"EXITINFO.BBS a FIFO",
         [](const fs::path& board, const std::string&) { mkfifo((board / "EXITINFO.BBS").c_str(), 0644); }, 1,
         "session end"},
        {"EXITINFO.BBS a sparse file of 64 GB",
         [](const fs::path& board, const std::string&) {
             write_file(board / "EXITINFO.BBS", exitinfo());
             truncate((board / "EXITINFO.BBS").c_str(), off_t{64} << 30);
         },
         1, "is larger than 64 KB: damaged, not read"},
        {"DORINFO1.DEF a link to /dev/zero",
         [](const fs::path& board, const std::string&) {
             fs::remove(board / "DORINFO1.DEF");
             fs::create_symlink("/dev/zero", board / "DORINFO1.DEF");
         },
         0, "Door caller information file missing"},
        {"DORINFO1.DEF a sparse file of 64 GB",
         [](const fs::path& board, const std::string&) {
             write_file(board / "DORINFO1.DEF", "");
             truncate((board / "DORINFO1.DEF").c_str(), off_t{64} << 30);
         },
         0, "Invalid door caller information file"},
        {"DORINFO1.DEF with 100 KB of junk after its lines",
         [](const fs::path& board, const std::string& dorinfo) {
             write_file(board / "DORINFO1.DEF", dorinfo + std::string(100 * 1024, 'J'));
         },
         1, "is larger than 64 KB: read as far as that"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root_ / "door.log");
        fs::remove(board_ / "EXITINFO.BBS");
        fs::remove(board_ / "DORINFO1.DEF");  // a link is not followed by the next case
        write_file(board_ / "DORINFO1.DEF", dorinfo);
        c.lay_out(board_, dorinfo);
        struct stat exitinfo_before = stat_of(board_ / "EXITINFO.BBS");

        run_options o;
        o.limit_memory = true;
        o.limit = 10s;
        outcome r = door(o);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE((log() + r.output).find(c.says), std::string::npos) << log() << r.output;
        if (c.code == 1) {
            EXPECT_NE(log().find("session end"), std::string::npos) << log();
            EXPECT_EQ(read_file(board_ / "DORINFO1.DEF"), dorinfo) << "written back: the lines, nothing past them";
        }
        struct stat exitinfo_after = stat_of(board_ / "EXITINFO.BBS");
        EXPECT_EQ(exitinfo_after.st_ino, exitinfo_before.st_ino) << "a damaged EXITINFO.BBS is not written back";
        EXPECT_EQ(exitinfo_after.st_size, exitinfo_before.st_size);
        for (const auto& name : names_in(board_)) EXPECT_NE(name[0], '.') << name << " left behind";
    }
}

// What a run killed while replacing a file left is removed by the next run
// of the door or of --bulletins; a live process's, and everything else, stays.
TEST_F(board_files_e2e, the_next_run_removes_what_killed_runs_left) {
    const std::string dead = std::to_string(dead_pid());
    const std::string live = std::to_string(getpid());
    const std::vector<std::string> stale = {".DORINFO1.DEF.new-" + dead + "-0", ".EXITINFO.BBS.new-" + dead + "-7"};
    const std::vector<std::string> kept = {".DORINFO1.DEF.new-" + live + "-0", ".DORINFO1.DEF.new-x-0",
                                           "DORINFO1.DEF.new-" + dead + "-0", ".notes"};
    write_file(board_ / "EXITINFO.BBS", exitinfo());
    for (const auto& name : stale) write_file(board_ / name, "half a file");
    for (const auto& name : kept) write_file(board_ / name, "someone's");
    EXPECT_EQ(door().code, 1);
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(board_ / name)) << name;
    for (const auto& name : kept) EXPECT_EQ(read_file(board_ / name), "someone's") << name;

    fs::path out = root_ / "out";
    fs::create_directory(out);
    const std::string legacy_old = ".TOPCALL.PNG.0123abcd.tmp", legacy_new = ".TOPUP.ANS.89abcdef.tmp";
    const std::string stale_bulletin = ".TOPCALL.PNG.new-" + dead + "-3";
    for (const auto& name : {legacy_old, legacy_new, stale_bulletin}) write_file(out / name, "half a picture");
    make_old(out / legacy_old);
    run_options o;
    o.args = {"--bulletins", out.string(), "--base-dir", board_.string()};
    outcome r = run_in(root_, o);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(fs::exists(out / stale_bulletin));
    EXPECT_FALSE(fs::exists(out / legacy_old)) << "an hour old: nobody's";
    EXPECT_TRUE(fs::exists(out / legacy_new)) << "may be a running older version's";
}

// Under a file size limit --bulletins is not killed half way: it says why on
// one line, exits 1 and leaves every file whole, the old ones as they were.
TEST_F(board_files_e2e, bulletins_under_a_file_size_limit_fail_whole) {
    fs::path out = root_ / "out";
    fs::create_directory(out);
    run_options o;
    o.args = {"--bulletins", out.string(), "--base-dir", board_.string()};
    ASSERT_EQ(run_in(root_, o).code, 0);
    std::vector<std::pair<std::string, std::string>> before;
    for (const auto& name : names_in(out)) before.emplace_back(name, read_file(out / name));

    o.file_size_limit = 4096;  // the text files fit, the first picture does not
    outcome r = run_in(root_, o);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
    std::vector<std::pair<std::string, std::string>> after;
    for (const auto& name : names_in(out)) after.emplace_back(name, read_file(out / name));
    EXPECT_TRUE(after == before) << "no temporary left, no file cut (the same charts write the same files)";
}

// New bulletins are readable by all whatever the umask, or have the mode the
// sysop set; bulletins that are there keep their owner and mode.
TEST_F(board_files_e2e, bulletin_modes) {
    fs::path out = root_ / "out";
    struct case_t {
        const char* what;
        std::vector<std::string> env;
        mode_t expected;
    } cases[] = {
        {"umask 077, no setting", {}, 0644},
        {"bulletin_mode 0640", {"DOOR_BULLETIN_MODE=0640"}, 0640},
        {"bulletin_mode 600", {"DOOR_BULLETIN_MODE=600"}, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::create_directory(out);
        run_options o;
        o.args = {"--bulletins", out.string(), "--base-dir", board_.string()};
        o.env = c.env;
        o.umask = 077;
        outcome r = run_in(root_, o);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(names_in(out).size(), 17u);
        for (const auto& name : names_in(out)) EXPECT_EQ(stat_of(out / name).st_mode & 07777, c.expected) << name;
    }

    // Files that are there: another mode, another owner (as root), kept.
    chmod((out / "TOPCALL.ANS").c_str(), 0604);
    bool root = geteuid() == 0;
    if (root) chown((out / "TOPTEN.JSON").c_str(), nobody, nogroup);
    make_old(out / "TOPCALL.ANS");
    run_options o;
    o.args = {"--bulletins", out.string(), "--base-dir", board_.string()};
    ASSERT_EQ(run_in(root_, o).code, 0);
    EXPECT_FALSE(is_old(out / "TOPCALL.ANS")) << "replaced";
    EXPECT_EQ(stat_of(out / "TOPCALL.ANS").st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(stat_of(out / "TOPTEN.JSON").st_uid, nobody);
    }

    for (const char* bad : {"0999", "rw-r--r--", "01777", ""}) {
        SCOPED_TRACE(bad);
        o.env = {std::string("DOOR_BULLETIN_MODE=") + bad};
        outcome r = run_in(root_, o);
        if (*bad == '\0') {
            EXPECT_EQ(r.code, 0) << "empty: the default";
            continue;
        }
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.output.find("DOOR_BULLETIN_MODE"), std::string::npos) << r.output;
    }
}

}  // namespace
