// The sysop's log (DOOR_LOG, or `log` in rankscope.ini) of the built door:
// a session's first and last lines, a drop file the disk refused, a failure
// at start-up, and a log that cannot be opened, which keeps nobody out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "support/door_process.h"
#include "support/syslog_listener.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A remote caller at 38400 on node 2, with an EXITINFO.BBS of 1493 bytes.
void make_board(const scratch_dir& board) {
    std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board.path() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::remove(board.at("DORINFO1.DEF"));
    board.write("DORINFO2.DEF",
                "MIDNIGHT MODEM BBS\r\nMARTIN\r\nKOWALSKI\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nALICE\r\nBROWN\r\n"
                "DECATUR, IL\r\n1\r\n100\r\n60\r\n");
    std::string exitinfo(476 + 1017, '\0');
    exitinfo[0] = static_cast<char>(38400 & 0xFF);  // speed
    exitinfo[1] = static_cast<char>(38400 >> 8);
    exitinfo.replace(241, 12, "\x0B" "Alice Brown");   // name
    exitinfo[373] = 100;                              // security
    exitinfo[435] = 60;                               // minutes left
    board.write("EXITINFO.BBS", exitinfo);
}

struct caller_session {
    int caller = -1;  // the test's end of the door's standard input and output
    std::unique_ptr<support::door_process> door;
};

// The door on node 2 with its caller on a socket on standard input and output.
caller_session start_door(const scratch_dir& board, std::vector<std::string> env, rlim_t file_size_limit = RLIM_INFINITY) {
    caller_session s;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return s;
    support::door_launch launch;
    launch.program = RANKSCOPE_BINARY;
    launch.argv = {"rankscope", board.path(), "-", "2"};
    launch.env = support::plain_environment();
    launch.env.push_back("DOOR_MONITOR=none");  // no line about another test's door on node 2
    launch.env.insert(launch.env.end(), env.begin(), env.end());
    launch.inherit = {{0, pair[1]}, {1, pair[1]}};
    launch.file_size_limit = file_size_limit;
    launch.cwd = board.path();
    s.door = std::make_unique<support::door_process>(launch);
    close(pair[1]);
    s.caller = pair[0];
    s.door->watch(s.caller);
    return s;
}

TEST(log_e2e, a_session_leaves_its_first_and_last_line_after_what_was_there) {
    scratch_dir board;
    make_board(board);
    const std::string log = board.at("door.log");
    board.write("door.log", "an earlier line\n");

    caller_session s = start_door(board, {"DOOR_LOG=" + log});
    ASSERT_TRUE(s.door->started());
    ASSERT_TRUE(s.door->wait_for(s.caller, "NUMBER ONE top caller"));
    ASSERT_TRUE(s.door->send(s.caller, "q"));
    EXPECT_EQ(s.door->wait_exit(), 0);

    auto lines = lines_of(read_file(log));
    ASSERT_EQ(lines.size(), 3u) << read_file(log);
    EXPECT_EQ(lines[0], "an earlier line") << "appended, not overwritten";
    EXPECT_NE(lines[1].find(" rankscope["), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("] node 2: session start: caller \"Alice Brown\", drop file " + board.at("DORINFO2.DEF") +
                            ", line stdio at 38400 bps, user base "),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("] node 2: session end: errorlevel 0 (the caller quit), 0 min "), std::string::npos)
        << lines[2];
    EXPECT_NE(lines[2].find("written back: " + board.at("EXITINFO.BBS") + ", " + board.at("DORINFO2.DEF")),
              std::string::npos)
        << lines[2];
    EXPECT_EQ(lines[2].find("NOT written"), std::string::npos) << lines[2];
}

// A file size limit that DORINFO2.DEF fits under and EXITINFO.BBS does not:
// the log names the file refused and the system's reason, and the session
// still ends with the errorlevel of its cause.
TEST(log_e2e, a_refused_write_back_is_logged_with_the_reason) {
    scratch_dir board;
    make_board(board);
    const std::string log = board.at("door.log");
    const std::string old_exitinfo = read_file(board.at("EXITINFO.BBS"));

    caller_session s = start_door(board, {"DOOR_LOG=" + log}, 1024);
    ASSERT_TRUE(s.door->started());
    ASSERT_TRUE(s.door->wait_for(s.caller, "NUMBER ONE top caller"));
    s.door->close_fd(s.caller);  // the caller hangs up
    EXPECT_EQ(s.door->wait_exit(), 1);
    EXPECT_EQ(read_file(board.at("EXITINFO.BBS")), old_exitinfo);

    auto lines = lines_of(read_file(log));
    ASSERT_EQ(lines.size(), 3u) << read_file(log);
    EXPECT_NE(lines[0].find("session start"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("node 2: drop file " + board.at("EXITINFO.BBS") + " not written back: File too large"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("session end: errorlevel 1 (carrier lost)"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("written back: " + board.at("DORINFO2.DEF")), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("NOT written back: " + board.at("EXITINFO.BBS") + " (File too large)"), std::string::npos)
        << lines[2];
}

TEST(log_e2e, a_start_up_failure_is_logged_and_a_log_that_does_not_open_keeps_nobody_out) {
    scratch_dir board;
    make_board(board);
    const std::string log = board.at("door.log");
    {
        fs::remove(board.at("DORINFO2.DEF"));  // no drop file at all
        caller_session s = start_door(board, {"DOOR_LOG=" + log});
        EXPECT_EQ(s.door->wait_exit(), 0);
        auto lines = lines_of(read_file(log));
        ASSERT_EQ(lines.size(), 1u) << read_file(log);
        EXPECT_NE(lines[0].find("node 2: Critical Error [RANKSCOPE]: "), std::string::npos) << lines[0];
    }
    make_board(board);
    caller_session s = start_door(board, {"DOOR_LOG=" + board.at("no/such/dir/door.log")});
    ASSERT_TRUE(s.door->wait_for(s.caller, "NUMBER ONE top caller"));
    ASSERT_TRUE(s.door->send(s.caller, "q"));
    EXPECT_EQ(s.door->wait_exit(), 0);
}

// A local session whose input is gone before the first screen (a board
// that hung up at once) ends inside its start: its first line is logged all
// the same, before its last.
TEST(log_e2e, a_local_session_that_ends_at_once_logs_its_start_and_its_end) {
    scratch_dir board;
    std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board.path() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    support::door_launch launch;
    launch.program = RANKSCOPE_BINARY;
    launch.argv = {"rankscope", board.path(), "-", "1"};
    launch.env = support::plain_environment();
    launch.env.push_back("DOOR_MONITOR=none");
    launch.env.push_back("DOOR_LOG=" + board.at("door.log"));
    launch.cwd = board.path();
    support::door_process door(launch);  // standard input /dev/null: ended already
    EXPECT_EQ(door.wait_exit(), 1);
    auto lines = lines_of(read_file(board.at("door.log")));
    ASSERT_EQ(lines.size(), 2u) << read_file(board.at("door.log"));
    EXPECT_NE(lines[0].find("node 1: session start: caller \"Alice Brown\", drop file " + board.at("DORINFO1.DEF") +
                            ", local session, user base ra:" + board.path()),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("node 1: session end: errorlevel 1"), std::string::npos) << lines[1];
}

// A log file that does not open (its directory missing, as README's
// /var/log path is for a board of another user), or none set: the lines go
// to syslog, and the first case is said on standard error.
TEST(log_e2e, a_log_that_does_not_open_or_none_goes_to_syslog) {
    support::syslog_listener syslog;
    if (!syslog.on()) GTEST_SKIP() << "needs root and no syslog daemon at /dev/log";
    scratch_dir board;
    make_board(board);
    int errors[2];
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    struct run {
        std::vector<std::string> env;
        bool said_on_stderr;
    };
    for (const run& r : {run{{"DOOR_LOG=" + board.at("no/such/dir/door.log")}, true}, run{{}, false}}) {
        make_board(board);
        caller_session s = start_door(board, r.env);
        ASSERT_TRUE(s.door->wait_for(s.caller, "NUMBER ONE top caller"));
        ASSERT_TRUE(s.door->send(s.caller, "q"));
        pid_t pid = s.door->pid();
        EXPECT_EQ(s.door->wait_exit(), 0);
        std::string logged = syslog.from(pid, "errorlevel 0");
        EXPECT_NE(logged.find("node 2: session start: "), std::string::npos) << logged;
        EXPECT_NE(logged.find("node 2: session end: errorlevel 0"), std::string::npos) << logged;
    }
    // The first line on standard error, from a door whose stderr is a pipe.
    fs::remove(board.at("DORINFO2.DEF"));
    support::door_launch launch;
    launch.program = RANKSCOPE_BINARY;
    launch.argv = {"rankscope", board.path(), "-", "2"};
    launch.env = support::plain_environment();
    launch.env.push_back("DOOR_MONITOR=none");
    launch.env.push_back("DOOR_LOG=" + board.at("no/such/dir/door.log"));
    launch.inherit = {{2, errors[1]}};
    launch.cwd = board.path();
    support::door_process door(launch);
    close(errors[1]);
    door.watch(errors[0]);
    pid_t pid = door.pid();
    EXPECT_EQ(door.wait_exit(), 0);
    const std::string& said = door.received(errors[0]);
    EXPECT_NE(said.find("no/such/dir/door.log: No such file or directory; logging to syslog instead (journalctl -t rankscope)"),
              std::string::npos)
        << said;
    EXPECT_NE(syslog.from(pid, "Critical Error").find("node 2: Critical Error [RANKSCOPE]: "), std::string::npos)
        << "the start-up failure reaches syslog";
    close(errors[0]);
}

// The bulletins log the same way: a first and a last line, or the failure.
TEST(log_e2e, bulletins_log_their_start_and_end_or_their_failure) {
    scratch_dir board;
    make_board(board);
    const std::string log = board.at("door.log");
    fs::create_directory(board.at("bulletins"));
    for (const std::string& outdir : {board.at("bulletins"), board.at("EXITINFO.BBS/x")}) {
        support::door_launch launch;
        launch.program = RANKSCOPE_BINARY;
        launch.argv = {"rankscope", "--bulletins", outdir, "--base-dir", board.path()};
        launch.env = support::plain_environment();
        launch.env.push_back("DOOR_LOG=" + log);
        launch.cwd = board.path();
        support::door_process run(launch);
        run.wait_exit();
    }
    auto lines = lines_of(read_file(log));
    ASSERT_EQ(lines.size(), 4u) << read_file(log);
    EXPECT_NE(lines[0].find("] bulletins: start: into " + board.at("bulletins") + ", user base ra:" + board.path()),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("] bulletins: end: the four charts of 40 users written into " + board.at("bulletins")),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[3].find("] bulletins: failed: "), std::string::npos) << lines[3];
}

}  // namespace
