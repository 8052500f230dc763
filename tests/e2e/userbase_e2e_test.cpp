// The built door ranking the base it is told of: through rankscope.ini,
// DOOR_USERBASE and SBBSDATA, with exclusions, and the start-up failures of
// bad settings that name where the value came from.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/enigma_base.h"
#include "support/maximus_base.h"
#include "support/mystic_base.h"
#include "support/ra2_base.h"
#include "support/synchronet_base.h"
#include "support/scratch_dir.h"
#include "support/wwiv_base.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

struct door_result {
    int exit_code = -1;  // -1: did not end in time
    std::string caller;  // what the caller received (standard output)
    std::string sysop;   // standard error: start-up failures
};

// Runs the door in `dir` as a native stdio door (`rankscope . - 1`), with the
// environment cleared of the door's settings plus `settings`, the caller
// typing `keys` and then hanging up.
door_result run_door(const std::string& dir, const std::vector<std::string>& settings, const std::string& keys) {
    door_result result;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("DOOR_", 0) != 0 && entry.rfind("SBBS", 0) != 0 && entry.rfind("RANKSCOPE_INI=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("DOOR_MONITOR=none");  // doors of parallel tests never share a monitor directory
    env.insert(env.end(), settings.begin(), settings.end());
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd = 3; fd < 64; ++fd) close(fd);
        support::exec_door(RANKSCOPE_BINARY, {"rankscope", ".", "-", "1"}, env);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    if (!keys.empty() && write(in[1], keys.data(), keys.size()) < 0) {
    }
    close(in[1]);
    auto end = steady::now() + 20s;  // a hang guard
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0 && steady::now() < end) {
        if (poll(fds, 2, 50) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[8192];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
                continue;
            }
            (i == 0 ? result.caller : result.sysop).append(buffer, static_cast<size_t>(n));
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (steady::now() < end && waitpid(pid, &status, WNOHANG) == 0) usleep(5000);
    if (waitpid(pid, &status, WNOHANG) == 0 && !WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// A remote ANSI caller at 38400 on node 1; the sysop is Sam Sysop.
constexpr char dorinfo[] =
    "TEST BOARD\r\nSAM\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nCAROL\r\nCALLER\r\nTOWN\r\n1\r\n50\r\n60\r\n";

class userbase_e2e : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("node/DORINFO1.DEF", dorinfo);
        fixture::ra2::write_board(dir.at("ra2"), "sys", "msgbase",
                                  {{"Real Rose", "Rosie", 70, 10, 20, 3},
                                   {"Sam Sysop", "", 800, 900, 900, 900},
                                   {"Guest", "", 500, 0, 0, 0},
                                   {"Walt Wide", "", 60, 123456789, 0, 1}});
    }
    std::string node() const { return dir.at("node"); }
    scratch_dir dir;
};

// rankscope.ini in the working directory names the base and the exclusions.
TEST_F(userbase_e2e, rankscope_ini_names_the_base_and_the_exclusions) {
    dir.write("node/rankscope.ini", "# node 1\nuserbase = ra2:" + dir.at("ra2/sys") + "\nexclude = guest\n");
    door_result r = run_door(node(), {}, "1q");
    ASSERT_EQ(r.exit_code, 0) << r.sysop;
    EXPECT_NE(r.caller.find("1 - Rosie"), std::string::npos);
    EXPECT_NE(r.caller.find("2 - Walt Wide"), std::string::npos);
    EXPECT_NE(r.caller.find("3 - Sam Sysop"), std::string::npos);
    EXPECT_EQ(r.caller.find("Guest"), std::string::npos);
    // The uploads screen: 123456789 kb does not fit 8 columns, 123456 M does.
    EXPECT_NE(r.caller.find(" 123456M"), std::string::npos);
    EXPECT_NE(r.caller.find("The NUMBER ONE top uploader is Walt Wide"), std::string::npos);

    // The environment wins over the file.
    r = run_door(node(), {"DOOR_EXCLUDE=rosie"}, "q");
    ASSERT_EQ(r.exit_code, 0) << r.sysop;
    EXPECT_NE(r.caller.find("1 - Guest"), std::string::npos);
    EXPECT_EQ(r.caller.find("Rosie"), std::string::npos);
}

// A Synchronet board found through SBBSDATA, as Synchronet sets it for every
// external program: the alias shown, the sysop and the caller recognised by
// their real names regardless of case, deleted and excluded users left out,
// bytes shown as kilobytes.
TEST_F(userbase_e2e, a_synchronet_board_found_through_sbbsdata) {
    namespace sbbs = fixture::synchronet;
    sbbs::write_data_dir(dir.at("sbbs/data"), {
                                                  {"Zed", "Sam Sysop", 0, 900},
                                                  {"CAROL", "carol caller", 0, 300},
                                                  {"Deleted Dan", "", sbbs::deleted, 999},
                                                  {"Guest", "", 0, 800},
                                                  {"Ann", "", 0, 100, 5, 5ull << 30, 1023},
                                              });
    door_result r = run_door(node(), {"SBBSDATA=" + dir.at("sbbs/data") + "/", "DOOR_EXCLUDE=GUEST"}, "1q");
    ASSERT_EQ(r.exit_code, 0) << r.sysop;
    EXPECT_NE(r.caller.find("1 - CAROL"), std::string::npos);
    EXPECT_NE(r.caller.find("2 - Ann"), std::string::npos);
    EXPECT_NE(r.caller.find("3 - Zed"), std::string::npos);
    EXPECT_NE(r.caller.find("TOTAL FOR TOP TEN CALLERS = 401 CALLS"), std::string::npos);
    EXPECT_NE(r.caller.find("Congratulations! You are Numero Uno!"), std::string::npos);
    EXPECT_EQ(r.caller.find("Deleted Dan"), std::string::npos);
    EXPECT_EQ(r.caller.find("Guest"), std::string::npos);
    // Uploads: 5 GiB is 5242880 kb; the sysop, who has uploaded nothing, adds no 1.
    EXPECT_NE(r.caller.find("5242880"), std::string::npos);
    EXPECT_NE(r.caller.find("TOTAL FOR TOP TEN UPLOADERS = 5242 Meg"), std::string::npos);
    EXPECT_NE(r.caller.find("The NUMBER ONE top uploader is Ann"), std::string::npos);
}

// An ENiGMA board named by DOOR_USERBASE (ENiGMA gives doors no variable to
// find it by): UTF-8 names shown in CP437, disabled and inactive accounts
// left out, numbers stored as decimals read as counts.
TEST_F(userbase_e2e, an_enigma_board_named_by_door_userbase) {
    namespace enigma = fixture::enigma;
    enigma::write_install(dir.at("enigma"), {
                                                {"J\u00fcrgen", "J\u00fcrgen M\u00f6ller", 40, 3 << 20, 0, 7},
                                                {"sam", "Sam Sysop", 900, 0, 0, 0},
                                                {"Off Olly", "", 800, 0, 0, 0, enigma::disabled},
                                                {"New Nick", "", 700, 0, 0, 0, enigma::inactive},
                                                {"Dec Dora", "", 30, 0, 0, 2, enigma::active, true},
                                            });
    door_result r = run_door(node(), {"DOOR_USERBASE=enigma:" + dir.at("enigma")}, "3q");
    ASSERT_EQ(r.exit_code, 0) << r.sysop;
    EXPECT_NE(r.caller.find("1 - J\x81rgen"), std::string::npos);
    EXPECT_NE(r.caller.find("2 - Dec Dora"), std::string::npos);
    EXPECT_NE(r.caller.find("3 - sam"), std::string::npos);
    EXPECT_NE(r.caller.find("TOTAL FOR TOP TEN CALLERS = 71 CALLS"), std::string::npos);
    EXPECT_EQ(r.caller.find("Olly"), std::string::npos);
    EXPECT_EQ(r.caller.find("Nick"), std::string::npos);
    // The sysop has posted nothing: he counts 0 there, not 1 (7 + 2).
    EXPECT_NE(r.caller.find("TOTAL FOR TOP TEN MESSAGE WRITERS = 9 Messages"), std::string::npos);
    EXPECT_NE(r.caller.find("The NUMBER ONE top message writer is J\x81rgen"), std::string::npos);
}

// Mystic, WWIV and Maximus bases named by DOOR_USERBASE, and an RA 2.50
// board found by its CONFIG.RA in the drop-file directory: on each, the
// users the board itself would not list (deleted, locked out, inactive,
// hidden; WWIV's record 0) are left out and the alias is shown.
TEST_F(userbase_e2e, binary_bases_of_mystic_wwiv_maximus_and_ra2) {
    namespace mystic = fixture::mystic;
    namespace wwiv = fixture::wwiv;
    namespace maximus = fixture::maximus;
    mystic::write_board(dir.at("mystic"), "data",
                        {{"Rosie", "Real Rose", 70},
                         {"Gone", "", 999, 0, 0, 0, mystic::deleted},
                         {"Locked", "", 998, 0, 0, 0, mystic::locked_out},
                         {"", "Walt Wide", 60}});
    wwiv::write_board(dir.at("wwiv"), "data",
                      {{"ROSIE", "Real Rose", 70},
                       {"GONE", "", 999, 0, 0, 0, wwiv::deleted},
                       {"IDLE", "", 998, 0, 0, 0, wwiv::inactive},
                       {"WALT WIDE", "", 60}});
    dir.write("max/USER.BBS", maximus::user_bbs({{"Real Rose", "Rosie", 70},
                                                 {"Gone", "", 999, 0, 0, 0, maximus::deleted},
                                                 {"Hidden", "", 998, 0, 0, 0, 0, maximus::no_user_list},
                                                 {"Walt Wide", "", 60}}));
    scratch_dir ra2_node;
    ra2_node.write("DORINFO1.DEF", dorinfo);
    fixture::ra2::write_board(ra2_node.path(), "", "msgbase",
                              {{"Real Rose", "Rosie", 70},
                               {"Gone", "", 999, 0, 0, 0, fixture::ra2::deleted},
                               {"Hidden", "", 998, 0, 0, 0, 0, fixture::ra2::hidden},
                               {"Walt Wide", "", 60}},
                              true);
    struct board {
        const char* what;
        std::string node;
        std::vector<std::string> settings;
        const char* first;
        const char* second;
    };
    const board boards[] = {
        {"mystic", node(), {"DOOR_USERBASE=mystic:" + dir.at("mystic")}, "1 - Rosie", "2 - Walt Wide"},
        {"wwiv", node(), {"DOOR_USERBASE=wwiv:" + dir.at("wwiv")}, "1 - ROSIE", "2 - WALT WIDE"},
        {"maximus", node(), {"DOOR_USERBASE=maximus:" + dir.at("max")}, "1 - Rosie", "2 - Walt Wide"},
        {"ra2 by its CONFIG.RA", ra2_node.path(), {}, "1 - Rosie", "2 - Walt Wide"},
    };
    for (const board& b : boards) {
        SCOPED_TRACE(b.what);
        door_result r = run_door(b.node, b.settings, "q");
        ASSERT_EQ(r.exit_code, 0) << r.sysop;
        EXPECT_NE(r.caller.find(b.first), std::string::npos);
        EXPECT_NE(r.caller.find(b.second), std::string::npos);
        EXPECT_NE(r.caller.find("TOTAL FOR TOP TEN CALLERS = 130 CALLS"), std::string::npos);
        for (const char* left_out : {"Gone", "GONE", "Locked", "IDLE", "Hidden", "RECORD ZERO"})
            EXPECT_EQ(r.caller.find(left_out), std::string::npos) << left_out;
    }

    // A Mystic of another version is a start-up failure that says why.
    dir.write("mystic/mystic.dat", mystic::mystic_dat(dir.at("mystic"), dir.at("mystic/data"), "1.12 A47"));
    door_result r = run_door(node(), {"DOOR_USERBASE=mystic:" + dir.at("mystic")}, "q");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.sysop.find("Critical Error [RANKSCOPE]: DOOR_USERBASE \"mystic:" + dir.at("mystic") + "\": "),
              std::string::npos)
        << r.sysop;
    EXPECT_NE(r.sysop.find("not 1.10's \"1.10 A11\""), std::string::npos) << r.sysop;
    EXPECT_EQ(r.caller, "\r\nThis door is not set up yet; the sysop has been told.\r\n");
}

// A bad setting ends the door at start-up, naming the variable, or the
// file, line and key it came from.
TEST_F(userbase_e2e, a_bad_setting_is_a_critical_error_naming_its_origin) {
    const std::string ini = dir.at("node/rankscope.ini");
    struct bad_case {
        std::string file;  // rankscope.ini's text; empty for none
        std::vector<std::string> env;
        std::string message;
        bool caller_told = true;  // false: the line itself is what is wrong
    };
    const bad_case cases[] = {
        {"# node 1\nline = bogus\n", {},
         "Critical Error [RANKSCOPE]: " + ini + " line 2 (line) \"bogus\" is not stdio, fd:N, telnet:N", false},
        {"", {"DOOR_LINE=bogus"}, "Critical Error [RANKSCOPE]: DOOR_LINE \"bogus\" is not stdio", false},
        {"local = sometimes\n", {}, "Critical Error [RANKSCOPE]: " + ini + " line 1 (local) \"sometimes\" is not tty or none"},
        {"", {"DOOR_USERBASE=phoenix:/srv"},
         "Critical Error [RANKSCOPE]: DOOR_USERBASE \"phoenix:/srv\": unknown kind \"phoenix\""},
        {"\n\nuserbase = ra2:/nowhere\n", {},
         "Critical Error [RANKSCOPE]: " + ini + " line 3 (userbase) \"ra2:/nowhere\": no directory /nowhere"},
        {"", {"SBBSDATA=/nowhere/data/"}, "Critical Error [RANKSCOPE]: SBBSDATA \"/nowhere/data/\": "},
        {"colour = red\n", {}, "Critical Error [RANKSCOPE]: " + ini + " line 1: unknown key \"colour\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove(ini);
        if (!c.file.empty()) dir.write("node/rankscope.ini", c.file);
        door_result r = run_door(node(), c.env, "q");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.sysop.substr(0, c.message.size()), c.message);
        EXPECT_EQ(r.caller, c.caller_told ? "\r\nThis door is not set up yet; the sysop has been told.\r\n" : "")
            << "the caller sees one plain line, where the line is up";
    }
}

}  // namespace
