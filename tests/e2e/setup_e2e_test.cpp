// Set-ups a new sysop gets wrong, through the built door: what it says,
// where it says it (standard error, the caller, the log, syslog) and its
// exit code; and rankscope --check on a good set-up of every board kind and
// on each wrong one, which it finds without a session and without touching
// the board's files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/enigma_base.h"
#include "support/maximus_base.h"
#include "support/mystic_base.h"
#include "support/ra2_base.h"
#include "support/scratch_dir.h"
#include "support/synchronet_base.h"
#include "support/syslog_listener.h"
#include "support/talisman_base.h"
#include "support/wwiv_base.h"

namespace {

namespace fs = std::filesystem;

constexpr char told_caller[] = "\r\nThis door is not set up yet; the sysop has been told.\r\n";
constexpr char nobody[] = "65534";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A local caller on node 1, Carol Caller; the sysop is Sam Sysop.
constexpr char local_dorinfo[] =
    "TEST BOARD\r\nSAM\r\nSYSOP\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nCAROL\r\nCALLER\r\nTOWN\r\n1\r\n50\r\n60\r\n";
constexpr char remote_dorinfo[] =
    "TEST BOARD\r\nSAM\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nCAROL\r\nCALLER\r\nTOWN\r\n1\r\n50\r\n60\r\n";

// The sample board (an RA 1.1x board of 40 users whose CONFIG.RA names its
// own directory) in `dir`.
void sample_board(const std::string& dir) {
    std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + dir + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// CONFIG.RA at `path` naming `msg_base_path` as the message base.
void point_config_ra(const std::string& path, const std::string& msg_base_path) {
    std::string record = read_file(path);
    record[995] = static_cast<char>(msg_base_path.size());
    record.replace(996, msg_base_path.size(), msg_base_path);
    std::ofstream(path, std::ios::binary) << record;
}

struct outcome {
    int code = -1;
    std::string caller;  // the socket on standard input and output
    std::string out;     // standard output, when it is not the caller's (--check)
    std::string err;     // standard error
};

struct run_case {
    std::vector<std::string> args;  // after "rankscope"
    std::vector<std::string> env = {};
    std::string cwd = {};
    bool other_user = false;  // as nobody, so that file modes hold (the tests may run as root)
    bool caller_on_stdout = true;  // false: standard output a pipe of the sysop's
};

// The door with the caller on a socket on standard input and output (or
// standard output a pipe for --check), standard error a pipe of its own.
outcome run(const run_case& how) {
    outcome o;
    int sock[2], out[2], err[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
        pipe2(err, O_CLOEXEC) != 0)
        return o;
    bool check = !how.args.empty() && how.args[0] == "--check";
    check = check || !how.caller_on_stdout;
    support::door_launch launch;
    launch.program = RANKSCOPE_BINARY;
    launch.argv = {"rankscope"};
    if (how.other_user && geteuid() == 0) {
        launch.program = "/usr/bin/setpriv";
        launch.argv = {"setpriv", std::string("--reuid=") + nobody, std::string("--regid=") + nobody, "--clear-groups",
                       RANKSCOPE_BINARY};
    }
    launch.argv.insert(launch.argv.end(), how.args.begin(), how.args.end());
    launch.env = support::plain_environment();
    launch.env.insert(launch.env.end(), how.env.begin(), how.env.end());
    bool monitor_named = false;
    for (const auto& e : how.env) monitor_named = monitor_named || e.starts_with("DOOR_MONITOR=");
    if (!monitor_named) launch.env.push_back("DOOR_MONITOR=none");
    launch.cwd = how.cwd.empty() ? "/" : how.cwd;
    launch.inherit = {{0, sock[1]}, {1, check ? out[1] : sock[1]}, {2, err[1]}};
    support::door_process door(launch);
    close(sock[1]);
    close(out[1]);
    close(err[1]);
    door.watch(sock[0]);
    door.watch(out[0]);
    door.watch(err[0]);
    o.code = door.wait_exit();
    o.caller = door.received(sock[0]);
    o.out = door.received(out[0]);
    o.err = door.received(err[0]);
    close(sock[0]);
    close(out[0]);
    close(err[0]);
    return o;
}

// Every file under `dir` with its mode, modification time and bytes, to
// show that --check changed nothing. SQLite's own -wal and -shm beside a
// WAL base are left out: its read-only reader makes them (as at every
// screen of a session) and a running board keeps them anyway.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied)) {
        std::string name = entry.path().string();
        if (name.ends_with("-wal") || name.ends_with("-shm")) continue;
        struct stat st;
        if (lstat(entry.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        std::string what = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) {
            what += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                    std::to_string(st.st_size);
            if (st.st_mode & S_IRUSR) what += " " + std::to_string(std::hash<std::string>{}(read_file(entry.path())));
        }
        files[entry.path().string()] = what;
    }
    return files;
}

// The paths that differ between two snapshots.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> paths;
    for (const auto& [path, what] : after)
        if (!before.contains(path) || before.at(path) != what) paths.push_back(path);
    for (const auto& [path, what] : before)
        if (!after.contains(path)) paths.push_back(path + " (gone)");
    return paths;
}

// One wrong set-up: made in a scratch directory (`root`), the door's command
// line and settings, what the sysop is told, and whether the caller can be.
struct wrong_setup {
    const char* what;
    std::function<run_case(const scratch_dir& root)> make;
    std::function<std::string(const scratch_dir& root)> message;  // after "Critical Error [RANKSCOPE]: "
    bool caller_told = true;
    bool needs_modes = false;  // file modes must hold: skipped where nobody cannot be run as
};

std::vector<wrong_setup> wrong_setups() {
    auto board = [](const scratch_dir& root) {
        sample_board(root.at("node1"));
        return root.at("node1");
    };
    return {
        {"no drop file in the directory",
         [&](const scratch_dir& root) {
             std::string dir = board(root);
             fs::remove(dir + "/DORINFO1.DEF");
             return run_case{{dir, "-", "1"}};
         },
         [](const scratch_dir& root) {
             return "Door caller information file missing: no DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
                    "CALLINFO.BBS or DOOR32.SYS in " + root.at("node1");
         }},
        {"a directory that is not there",
         [&](const scratch_dir& root) { return run_case{{root.at("node9"), "-", "1"}}; },
         [](const scratch_dir& root) {
             return "Door caller information file missing: no DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
                    "CALLINFO.BBS or DOOR32.SYS in " + root.at("node9") + " (No such file or directory)";
         }},
        {"the drop file's path for its directory",
         [&](const scratch_dir& root) { return run_case{{board(root) + "/DORINFO1.DEF", "-", "1"}}; },
         [](const scratch_dir& root) {
             return "Door caller information file missing: no DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
                    "CALLINFO.BBS or DOOR32.SYS in " + root.at("node1/DORINFO1.DEF") +
                    " (that is a file: give its directory, " + root.at("node1") + ", as the first argument)";
         }},
        {"a drop file cut short",
         [&](const scratch_dir& root) {
             std::string dir = board(root);
             root.write("node1/DORINFO1.DEF", "TEST BOARD\r\nSAM\r\nSYSOP\r\n");
             return run_case{{dir, "-", "1"}};
         },
         [](const scratch_dir& root) {
             return "Invalid door caller information file: " + root.at("node1/DORINFO1.DEF") +
                    " ends after line 3; a DORINFOn.DEF needs 12 lines";
         }},
        {"a drop-file directory of another board and no userbase",
         [](const scratch_dir& root) {
             root.write("node1/DORINFO1.DEF", local_dorinfo);
             return run_case{{root.at("node1"), "-", "1"}};
         },
         [](const scratch_dir& root) {
             return "no user base: " + root.at("node1") +
                    " holds no CONFIG.RA or USERS.BBS of an RA board; set userbase (DOOR_USERBASE) to KIND:PATH of "
                    "the board's user base, KIND one of ra, ra2, synchronet, enigma, mystic, wwiv, talisman, maximus";
         }},
        {"CONFIG.RA naming a message base that is not there",
         [&](const scratch_dir& root) {
             std::string dir = board(root);
             point_config_ra(dir + "/CONFIG.RA", root.at("msgbase"));
             return run_case{{dir, "-", "1"}};
         },
         [](const scratch_dir& root) {
             return "no USERS.BBS in " + root.at("msgbase") + " (the message base path of the board's CONFIG.RA)";
         }},
        {"an ENiGMA path that is not a database",
         [&](const scratch_dir& root) {
             std::string dir = board(root);
             root.write("enigma/db/user.sqlite3", "not a database, a note the sysop kept\n");
             return run_case{{dir, "-", "1"}, {"DOOR_USERBASE=enigma:" + root.at("enigma")}};
         },
         [](const scratch_dir& root) {
             return "user base enigma:" + root.at("enigma") + " cannot be read: ";
         }},
        {"a remote caller and no line",
         [&](const scratch_dir& root) {
             std::string dir = board(root);
             root.write("node1/DORINFO1.DEF", remote_dorinfo);
             // No caller on standard output either: the board expected a serial port.
             return run_case{{dir, "-", "1"}, {"DOOR_LINE=none"}, "", false, false};
         },
         [](const scratch_dir&) { return std::string("Fossil driver not installed."); }, false},
        {"USERS.BBS the board's user may not read",
         [&](const scratch_dir& root) {
             std::string dir = board(root);
             chmod((dir + "/USERS.BBS").c_str(), 0);
             return run_case{{dir, "-", "1"}, {}, "", true};
         },
         [](const scratch_dir& root) { return root.at("node1/USERS.BBS") + " cannot be read (Permission denied)"; },
         true, true},
        {"a user base directory the board's user may not read",
         [&](const scratch_dir& root) {
             std::string dir = board(root);
             sample_board(root.at("base"));
             chmod(root.at("base").c_str(), 0);
             return run_case{{dir, "-", "1"}, {"DOOR_USERBASE=ra:" + root.at("base")}, "", true};
         },
         [](const scratch_dir& root) {
             return "DOOR_USERBASE \"ra:" + root.at("base") + "\": " + root.at("base") +
                    " cannot be read (Permission denied)";
         },
         true, true},
        {"a drop-file directory the board's user may not read",
         [&](const scratch_dir& root) {
             std::string dir = board(root);
             chmod(dir.c_str(), 0);
             return run_case{{dir, "-", "1"}, {}, "", true};
         },
         [](const scratch_dir& root) {
             return "Door caller information file missing: no DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
                    "CALLINFO.BBS or DOOR32.SYS in " + root.at("node1") + " (Permission denied)";
         },
         true, true},
        {"a drop file the board's user may not read",
         [&](const scratch_dir& root) {
             std::string dir = board(root);
             chmod((dir + "/DORINFO1.DEF").c_str(), 0);
             return run_case{{dir, "-", "1"}, {}, "", true};
         },
         [](const scratch_dir& root) {
             return "Door caller information file missing: no DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
                    "CALLINFO.BBS or DOOR32.SYS in " + root.at("node1") +
                    "; DORINFO1.DEF is there but cannot be read (Permission denied)";
         },
         true, true},
        {"an ENiGMA database in a directory the board's user may not write",
         [&](const scratch_dir& root) {
             std::string dir = board(root);
             fixture::enigma::write_database(root.at("enigma/db/user.sqlite3"), {{"alice", "Alice Brown", 3, 0, 0, 0}});
             fs::remove(root.at("enigma/db/user.sqlite3-wal"));
             fs::remove(root.at("enigma/db/user.sqlite3-shm"));
             chmod(root.at("enigma/db").c_str(), 0755);
             return run_case{{dir, "-", "1"}, {"DOOR_USERBASE=enigma:" + root.at("enigma/db/user.sqlite3")}, "", true};
         },
         [](const scratch_dir& root) {
             return "user base enigma:" + root.at("enigma/db/user.sqlite3") + " cannot be read: cannot read " +
                    root.at("enigma/db/user.sqlite3") + ": attempt to write a readonly database (a WAL database is "
                    "read only where this user may make its -shm file: let the board's user write " +
                    root.at("enigma/db/") + ")";
         },
         true, true},
        {"a setting the program checks before the door starts",
         [&](const scratch_dir& root) { return run_case{{board(root), "-", "1"}, {"DOOR_CHARSET=latin1"}}; },
         [](const scratch_dir&) { return std::string("DOOR_CHARSET \"latin1\" is not cp437, utf8 or auto"); }},
        {"a setting out of range",
         [&](const scratch_dir& root) { return run_case{{board(root), "-", "1"}, {"DOOR_INACTIVITY=5"}}; },
         [](const scratch_dir&) {
             return std::string("DOOR_INACTIVITY \"5\" is not a number of seconds from 10 to 1820");
         }},
    };
}

// The scratch directory open to the other user, and a log it may write.
std::string shared_log(const scratch_dir& root) {
    chmod(root.path().c_str(), 0755);
    root.write("door.log", "");
    chmod(root.at("door.log").c_str(), 0666);
    return root.at("door.log");
}

bool can_be_nobody() { return geteuid() != 0 || fs::exists("/usr/bin/setpriv"); }

// A directory and what it holds made the other user's, their modes kept.
void give_to_nobody(const std::string& dir) {
    uid_t id = static_cast<uid_t>(std::stoul(nobody));
    if (!fs::exists(dir)) return;
    if (chown(dir.c_str(), id, id) != 0) ADD_FAILURE() << "chown " << dir;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (chown(entry.path().c_str(), id, id) != 0) ADD_FAILURE() << "chown " << entry.path();
}

TEST(setup_e2e, each_wrong_setup_is_told_to_the_sysop_on_stderr_and_in_the_log_and_the_caller_gets_one_line) {
    for (const wrong_setup& w : wrong_setups()) {
        SCOPED_TRACE(w.what);
        if (w.needs_modes && !can_be_nobody()) continue;
        scratch_dir root;
        std::string log = shared_log(root);
        run_case setup = w.make(root);
        setup.env.push_back("DOOR_LOG=" + log);
        std::string message = "Critical Error [RANKSCOPE]: " + w.message(root);
        outcome o = run(setup);
        EXPECT_EQ(o.code, 0) << "boards read errorlevels 1 to 5";
        // With no caller on standard output the sysop's side is there.
        EXPECT_NE((setup.caller_on_stdout ? o.err : o.out).find(message), std::string::npos) << o.err << o.out;
        std::string logged = read_file(log);
        EXPECT_NE(logged.find("] node 1: " + message), std::string::npos) << logged;
        EXPECT_EQ(o.caller, w.caller_told ? told_caller : "") << "never the sysop's text, never a path";
    }
}

// Started without arguments in a directory with no drop file (a sysop
// trying it at a shell): the current directory named, then the usage.
TEST(setup_e2e, no_arguments_and_no_drop_file_here_ends_with_the_usage) {
    scratch_dir root;
    outcome o = run({{}, {}, root.path()});
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.err.find("Critical Error [RANKSCOPE]: Door caller information file missing: no DORINFO1.DEF, CHAIN.TXT, "
                         "SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS or DOOR32.SYS in the current directory (" +
                         root.path() + ")\nUsage: rankscope DROPDIR"),
              std::string::npos)
        << o.err;
}

// With no log set the failure reaches syslog, with the node.
TEST(setup_e2e, a_failure_with_no_log_set_reaches_syslog) {
    support::syslog_listener syslog;
    if (!syslog.on()) GTEST_SKIP() << "needs root and no syslog daemon at /dev/log";
    scratch_dir root;
    sample_board(root.at("node1"));
    support::door_launch launch;
    launch.program = RANKSCOPE_BINARY;
    launch.argv = {"rankscope", root.at("node1"), "-", "1"};
    launch.env = support::plain_environment();
    launch.env.push_back("DOOR_MONITOR=none");
    launch.env.push_back("DOOR_INACTIVITY=5");
    support::door_process door(launch);
    pid_t pid = door.pid();
    EXPECT_EQ(door.wait_exit(), 0);
    std::string logged = syslog.from(pid, "Critical Error");
    EXPECT_NE(logged.find("node 1: Critical Error [RANKSCOPE]: DOOR_INACTIVITY \"5\""), std::string::npos) << logged;
}

// On the pty a board made for the door (standard error the caller's too),
// the caller gets the plain line and the sysop's text goes to the log only.
TEST(setup_e2e, on_the_callers_pty_the_sysops_text_stays_off_it) {
    scratch_dir root;
    sample_board(root.at("node1"));
    fs::remove(root.at("node1/DORINFO1.DEF"));
    support::door_launch launch;
    launch.program = RANKSCOPE_BINARY;
    launch.argv = {"rankscope", root.at("node1"), "-", "1"};
    launch.env = support::plain_environment();
    launch.env.push_back("DOOR_MONITOR=none");
    launch.env.push_back("DOOR_LOG=" + root.at("door.log"));
    launch.pty = true;
    support::door_process door(launch);
    door.watch(door.pty());
    EXPECT_EQ(door.wait_exit(), 0);
    const std::string& shown = door.received(door.pty());
    EXPECT_NE(shown.find("This door is not set up yet; the sysop has been told."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Critical Error"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(root.path()), std::string::npos) << shown;
    EXPECT_NE(read_file(root.at("door.log")).find("Door caller information file missing"), std::string::npos);
}

// A sysop trying the door at a shell: the terminal is the shell's session's,
// not one made for the door, so it is the sysop's; the text is shown there
// and no caller's line is sent.
TEST(setup_e2e, at_the_sysops_own_terminal_the_text_is_shown) {
    scratch_dir root;
    support::door_launch launch;
    launch.program = "/bin/sh";
    // The shell leads the terminal's session and the door is its child.
    launch.argv = {"sh", "-c", std::string(RANKSCOPE_BINARY) + " " + root.at("nowhere") + " - 1; exit $?"};
    launch.env = support::plain_environment();
    launch.env.push_back("DOOR_MONITOR=none");
    launch.pty = true;
    support::door_process door(launch);
    door.watch(door.pty());
    EXPECT_EQ(door.wait_exit(), 0);
    const std::string& shown = door.received(door.pty());
    EXPECT_NE(shown.find("Critical Error [RANKSCOPE]: Door caller information file missing"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("This door is not set up yet"), std::string::npos) << shown;
}

// A base that is there but holds nobody yet is no set-up fault: the empty
// board is shown.
TEST(setup_e2e, an_empty_user_base_still_shows_the_empty_board) {
    scratch_dir root;
    sample_board(root.at("node1"));
    root.write("node1/USERS.BBS", "");
    root.write("node1/USERSXI.BBS", "");
    int sock[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock), 0);
    root.write("node1/DORINFO1.DEF", remote_dorinfo);
    support::door_launch launch;
    launch.program = RANKSCOPE_BINARY;
    launch.argv = {"rankscope", root.at("node1"), "-", "1"};
    launch.env = support::plain_environment();
    launch.env.push_back("DOOR_MONITOR=none");
    launch.inherit = {{0, sock[1]}, {1, sock[1]}};
    support::door_process door(launch);
    close(sock[1]);
    door.watch(sock[0]);
    EXPECT_TRUE(door.wait_for(sock[0], "TOTAL FOR TOP TEN CALLERS = 0 CALLS"));
    door.send(sock[0], "q");
    EXPECT_EQ(door.wait_exit(), 0);
    close(sock[0]);
}

// --check on each wrong set-up: the same fault as the one line of a
// problem, exit code 1, and the board's files as they were.
TEST(setup_e2e, check_finds_each_wrong_setup_and_changes_nothing) {
    for (const wrong_setup& w : wrong_setups()) {
        SCOPED_TRACE(w.what);
        if (w.needs_modes && !can_be_nobody()) continue;
        scratch_dir root;
        chmod(root.path().c_str(), 0755);
        run_case setup = w.make(root);
        // The node directory is the board's user's, as on a board, so that
        // the drop file could be written back and the fault is the only one.
        if (setup.other_user && geteuid() == 0) give_to_nobody(root.at("node1"));
        setup.args.insert(setup.args.begin(), "--check");
        setup.args.erase(setup.args.begin() + 2);  // rankscope --check DROPDIR NODE
        auto before = snapshot(root.path());
        outcome o = run(setup);
        EXPECT_EQ(o.code, 1) << o.out;
        std::string expected = w.message(root);
        if (std::string(w.what) == "a remote caller and no line")
            expected = "DOOR_LINE is none, and the drop file is a remote caller's";
        EXPECT_NE(o.out.find("PROBLEM: " + expected), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("rankscope --check: 1 problem"), std::string::npos) << o.out;
        EXPECT_EQ(o.caller, "") << "no session, no caller";
        EXPECT_EQ(changed(before, snapshot(root.path())), std::vector<std::string>{});
    }
}

// --check on a good set-up of every board kind: where each setting came
// from, the drop file and its caller, the base with its users and the top
// three of each chart, and all well.
TEST(setup_e2e, check_reports_a_good_setup_of_every_board_kind) {
    scratch_dir root;
    root.write("node/DORINFO1.DEF", local_dorinfo);
    // Two users each board lists, and one it would not (deleted, disabled).
    fixture::ra2::write_board(root.at("ra2"), "sys", "msgbase",
                              {{"Real Rose", "Rosie", 70}, {"Gone", "", 99, 0, 0, 0, fixture::ra2::deleted},
                               {"Walt Wide", "", 60}});
    fixture::synchronet::write_install(root.at("sbbs"), {{"Rosie", "Real Rose", 0, 70},
                                                         {"Gone", "", fixture::synchronet::deleted, 99},
                                                         {"Walt", "Walt Wide", 0, 60}});
    fixture::enigma::write_install(root.at("enigma"), {{"Rosie", "Real Rose", 70},
                                                       {"Gone", "", 99, 0, 0, 0, fixture::enigma::disabled},
                                                       {"Walt", "Walt Wide", 60}});
    fixture::mystic::write_board(root.at("mystic"), "data",
                                 {{"Rosie", "Real Rose", 70}, {"Gone", "", 99, 0, 0, 0, fixture::mystic::deleted},
                                  {"Walt", "Walt Wide", 60}});
    fixture::wwiv::write_board(root.at("wwiv"), "data",
                               {{"ROSIE", "Real Rose", 70}, {"GONE", "", 99, 0, 0, 0, fixture::wwiv::deleted},
                                {"WALT", "Walt Wide", 60}});
    fixture::talisman::write_install(root.at("talisman"), {{"Rosie", "Real Rose"}, {"Walt", "Walt Wide"}},
                                     {{"Rosie"}, {"Rosie"}, {"Walt"}});
    root.write("max/USER.BBS", fixture::maximus::user_bbs({{"Real Rose", "Rosie", 70},
                                                           {"Gone", "", 99, 0, 0, 0, fixture::maximus::deleted},
                                                           {"Walt Wide", "", 60}}));
    sample_board(root.at("ra"));
    root.write("ra/DORINFO1.DEF", local_dorinfo);
    root.write("node/rankscope.ini", "# the board's settings\nexclude = Guest\n");

    struct good_case {
        const char* kind;
        std::string dir;
        std::string userbase;  // empty: the drop file's own board
        std::string leader;
        std::string counted;
    };
    const std::string two_and_one = "  2 users listed, 1 left out as the board would not list them";
    const good_case cases[] = {
        {"ra", root.at("ra"), "", "1 Ed Fischer (65123)", "  40 users listed, 0 left out"},
        {"ra2", root.at("node"), "ra2:" + root.at("ra2/sys"), "1 Rosie (70)", two_and_one},
        {"synchronet", root.at("node"), "synchronet:" + root.at("sbbs"), "1 Rosie (70)", two_and_one},
        {"enigma", root.at("node"), "enigma:" + root.at("enigma"), "1 Rosie (70)", two_and_one},
        {"mystic", root.at("node"), "mystic:" + root.at("mystic"), "1 Rosie (70)", two_and_one},
        {"wwiv", root.at("node"), "wwiv:" + root.at("wwiv"), "1 ROSIE (70)", two_and_one},
        {"talisman", root.at("node"), "talisman:" + root.at("talisman"), "1 Rosie (2)", "  2 users listed, 0 left out"},
        {"maximus", root.at("node"), "maximus:" + root.at("max"), "1 Rosie (70)", two_and_one},
    };
    for (const good_case& c : cases) {
        SCOPED_TRACE(c.kind);
        run_case setup{{"--check", c.dir, "1"}, {}, c.dir};
        if (!c.userbase.empty()) setup.env.push_back("DOOR_USERBASE=" + c.userbase);
        auto before = snapshot(root.path());
        outcome o = run(setup);
        EXPECT_EQ(o.code, 0) << o.out << o.err;
        for (const std::string& said : {
                 "drop file: " + c.dir + "/DORINFO1.DEF",
                 std::string("  caller \"Carol Caller\", node 1, a local session, 60 minutes left"),
                 "user base: " + std::string(c.kind) + ":",
                 c.counted,
                 "  top calls: " + c.leader,
                 std::string("  top messages: "),
                 std::string("log: syslog (journalctl -t rankscope)"),
                 std::string("monitor: none"),
                 std::string("rankscope --check: all is well"),
             })
            EXPECT_NE(o.out.find(said), std::string::npos) << said << "\n" << o.out;
        EXPECT_EQ(o.out.find("PROBLEM"), std::string::npos) << o.out;
        if (!c.userbase.empty()) {
            EXPECT_NE(o.out.find("  userbase = \"" + c.userbase + "\"  from DOOR_USERBASE"), std::string::npos) << o.out;
        }
        EXPECT_EQ(changed(before, snapshot(root.path())), std::vector<std::string>{}) << "nothing written, nothing removed";
    }
    // A setting from the file says its file and line.
    outcome o = run({{"--check", root.at("node"), "1"}, {"DOOR_USERBASE=ra2:" + root.at("ra2/sys")}, root.at("node")});
    EXPECT_NE(o.out.find("settings file: " + root.at("node/rankscope.ini")), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  exclude = \"Guest\"  from " + root.at("node/rankscope.ini") + " line 2 (exclude)"),
              std::string::npos)
        << o.out;
}

// A log and a monitor directory the door could not use are problems too.
TEST(setup_e2e, check_names_a_log_and_a_monitor_directory_it_cannot_use) {
    scratch_dir root;
    sample_board(root.at("ra"));
    fs::create_directory(root.at("open"));
    chmod(root.at("open").c_str(), 0777);
    struct dir_case {
        std::vector<std::string> env;
        std::string problem;
    };
    const dir_case cases[] = {
        {{"DOOR_LOG=" + root.at("no/such/dir/door.log")},
         "PROBLEM: log " + root.at("no/such/dir/door.log") + ": no directory " + root.at("no/such/dir")},
        {{"DOOR_LOG=" + root.at("open/door.log"), "DOOR_MONITOR=" + root.at("open")}, "PROBLEM: monitor: "},
    };
    for (const dir_case& c : cases) {
        SCOPED_TRACE(c.problem);
        outcome o = run({{"--check", root.at("ra"), "1"}, c.env, root.at("ra")});
        EXPECT_EQ(o.code, 1) << o.out;
        EXPECT_NE(o.out.find(c.problem), std::string::npos) << o.out;
    }
}

// --check as the board's user: a drop file the end of the session could not
// put back is a problem; DOOR32.SYS, which is never written back, is not.
TEST(setup_e2e, check_names_a_drop_file_the_boards_user_could_not_write_back) {
    if (geteuid() != 0 || !can_be_nobody()) GTEST_SKIP() << "needs root to run the door as another user";
    struct write_case {
        const char* what;
        std::function<void(const std::string& node)> make;
        std::string problem;  // after the drop file's path; empty: none
    };
    const write_case cases[] = {
        {"a node directory of another user", [](const std::string&) {},
         " cannot be written back by this user: its directory "},
        {"a drop file of another user in the board's user's directory",
         [](const std::string& node) {
             give_to_nobody(node);
             if (chown((node + "/DORINFO1.DEF").c_str(), 0, 0) != 0) ADD_FAILURE();
         },
         " cannot be written back by this user: the file cannot be written (Permission denied)"},
        {"DOOR32.SYS in a node directory of another user",
         [](const std::string& node) {
             fs::remove(node + "/DORINFO1.DEF");
             std::ofstream(node + "/DOOR32.SYS") << "0\n-1\n0\nTest\n1\nSam Caller\nSam\n100\n60\n1\n1\n";
         },
         ""},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir root;
        chmod(root.path().c_str(), 0755);
        sample_board(root.at("node1"));
        c.make(root.at("node1"));
        outcome o = run({{"--check", root.at("node1"), "1"}, {}, root.at("node1"), true});
        if (c.problem.empty()) {
            EXPECT_EQ(o.out.find("cannot be written back"), std::string::npos) << o.out;
            EXPECT_EQ(o.code, 0) << o.out;
        } else {
            EXPECT_NE(o.out.find("PROBLEM: drop file " + root.at("node1/DORINFO1.DEF") + c.problem), std::string::npos)
                << o.out;
            EXPECT_EQ(o.code, 1) << o.out;
        }
    }
}

}  // namespace
