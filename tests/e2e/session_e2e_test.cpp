// The built door with a remote caller on a socket and the sysop at a
// terminal (a pty): the caller's arrow and function keys at the menu, the
// whole screen back on both sides after chat and the sysop's shell, a
// hang-up while the shell runs, and the shell on a DOOR32.SYS socket session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/screen_picture.h"
#include "support/vterm_replay.h"
#include "support/vterm_screen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The caller's socket is descriptor 3 in the door.
constexpr int caller_fd = 3;

class session_e2e : public ::testing::Test {
public:
    // Where the door has the caller's socket; the sysop's terminal is a pty
    // of 80 by 25, the door's controlling terminal, on whatever is left of
    // descriptors 0 to 2.
    enum class caller_at {
        fd3,          // descriptor 3 (DOOR_LINE=fd:3, or a DOOR32.SYS socket)
        stdio,        // standard input and output (DOOR_LINE=stdio)
        stdin_only,   // standard input; standard output is the terminal
    };

protected:
    void SetUp() override {
        char templ[] = "/tmp/rankscope-session-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        board_ = templ;
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board_.string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // A remote caller with ANSI at 38400.
        write_file(board_ / "DORINFO1.DEF",
                   "MIDNIGHT MODEM BBS\r\nMARTIN\r\nKOWALSKI\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nALICE\r\nBROWN\r\n"
                   "DECATUR, IL\r\n1\r\n100\r\n60\r\n");
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (caller_ >= 0) close(caller_);
        if (sysop_ >= 0) close(sysop_);
        fs::remove_all(board_);
    }

    // A board that writes only DOOR32.SYS naming the caller's socket.
    void door32_board() {
        fs::remove(board_ / "DORINFO1.DEF");
        write_file(board_ / "door32.sys", "2\n3\n38400\nMystic 1.12\n1\nAlice Brown\nAlice\n100\n60\n1\n1\n");
    }

    // A shell script for COMSPEC: it marks that it ran, then does `body`.
    std::string shell_script(const std::string& body) {
        fs::path script = board_ / "shell.sh";
        write_file(script, "#!/bin/sh\n" + body + "\n");
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }

    // The door on the board, with the calls ranking drawn.
    void start(const std::vector<std::string>& settings, caller_at where = caller_at::fd3) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("DOOR_", 0) != 0 && entry.rfind("COMSPEC=", 0) != 0) env.push_back(entry);
        }
        env.push_back("DOOR_MONITOR=none");  // doors of parallel tests never share a monitor directory
        env.insert(env.end(), settings.begin(), settings.end());
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = forkpty(&sysop_, nullptr, nullptr, &ws);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (chdir(board_.c_str()) != 0) _exit(120);
            if (where == caller_at::fd3) {
                dup2(pair[1], caller_fd);
            } else {
                dup2(pair[1], STDIN_FILENO);
                if (where == caller_at::stdio) dup2(pair[1], STDOUT_FILENO);
                close(pair[1]);
            }
            for (int fd = caller_fd + (where == caller_at::fd3 ? 1 : 0); fd < 64; ++fd) close(fd);
            support::exec_door(RANKSCOPE_BINARY, {"rankscope", ".", "-", "1"}, env);
        }
        close(pair[1]);
        caller_ = pair[0];
        if (where == caller_at::stdin_only) {
            // The caller's output and the sysop's screen share the terminal.
            ASSERT_TRUE(until([&] { return sysop_row_has(21, "NUMBER ONE"); })) << "the calls ranking";
            return;
        }
        ASSERT_TRUE(until([&] { return caller_row_has(21, "NUMBER ONE top caller") && sysop_row_has(21, "NUMBER ONE"); }))
            << "the calls ranking on both sides";
    }

    // Read both sides until `done` holds; false after `limit`.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        auto end = steady::now() + limit;
        for (;;) {
            read_sides(20ms);
            if (done()) return true;
            if (steady::now() >= end) return false;
        }
    }

    void read_sides(std::chrono::milliseconds wait) {
        pollfd fds[2] = {{caller_, POLLIN, 0}, {sysop_, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
        char buffer[8192];
        if (caller_ >= 0 && (fds[0].revents & POLLIN)) {
            ssize_t n = read(caller_, buffer, sizeof buffer);
            if (n > 0) {
                received_.append(buffer, static_cast<size_t>(n));
                caller_screen_ = replay::ansi(received_);
            }
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(sysop_, buffer, sizeof buffer);
            if (n > 0) sysop_screen_.feed(std::string(buffer, static_cast<size_t>(n)));
        }
    }

    bool caller_row_has(int row, const std::string& text) const {
        return picture::chars_row(caller_screen_, row).find(text) != std::string::npos;
    }
    bool sysop_row_has(int row, const std::string& text) const {
        return sysop_screen_.row_ascii(row, 80).find(text) != std::string::npos;
    }
    bool caller_shows(const std::string& text) const {
        for (int row = 1; row <= 25; ++row)
            if (caller_row_has(row, text)) return true;
        return false;
    }
    bool sysop_shows(const std::string& text) const {
        for (int row = 1; row <= 23; ++row)
            if (sysop_row_has(row, text)) return true;
        return false;
    }

    void caller_types(const std::string& bytes) {
        ASSERT_EQ(send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void sysop_types(const std::string& bytes) {
        ASSERT_EQ(write(sysop_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void hang_up_caller() {
        close(caller_);
        caller_ = -1;
    }

    // The exit code, reading both sides meanwhile; -1 if still running after `limit`.
    int exit_code(std::chrono::milliseconds limit = 20s) {
        auto end = steady::now() + limit;
        while (steady::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            read_sides(10ms);
        }
        return -1;
    }
    bool running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }

    // The title, the sysop line, the menu and a ranking's number-one line.
    bool whole_screen_on_both_sides(const std::string& number_one) const {
        auto caller = [&](int row, const std::string& text) { return caller_row_has(row, text); };
        auto sysop = [&](int row, const std::string& text) { return sysop_row_has(row, text); };
        for (const auto& has : {std::function<bool(int, const std::string&)>(caller),
                                std::function<bool(int, const std::string&)>(sysop)}) {
            if (!has(1, " RANKSCOPE 2.00    TOP TEN") || !has(2, " SysOp: ") ||
                !has(4, "SELECT:  1 - UPLOADERS") || !has(21, number_one))
                return false;
        }
        return true;
    }

    fs::path board_;
    pid_t pid_ = -1;
    int caller_ = -1;
    int sysop_ = -1;
    std::string received_;
    picture::cells caller_screen_ = replay::ansi("");
    replay::vterm_screen sysop_screen_{80, 25};
};

// Arrows, Home, End and function keys, as telnet clients send them, are
// not the Escape that quits; the menu goes on, and Escape alone still quits.
TEST_F(session_e2e, caller_arrow_keys_are_not_escape) {
    start({"DOOR_LINE=fd:3"});
    caller_types("\x1b[A\x1b[B\x1bOC\x1bOD\x1b[H\x1b[F\x1b[11~\x1bOP\x1b[1;5A\x1b[3~");
    caller_types("2");
    EXPECT_TRUE(until([&] { return caller_row_has(21, "NUMBER ONE top downloader"); })) << "the menu still reads keys";
    // Another key after them all, past the lone Escape's ticks: still the menu.
    caller_types("3");
    EXPECT_TRUE(until([&] { return caller_row_has(21, "NUMBER ONE top message writer"); })) << "the menu still reads keys";
    EXPECT_TRUE(running());
    EXPECT_EQ(received_.find("Returning to BBS!"), std::string::npos);

    caller_types("\x1b");
    auto pressed = steady::now();
    EXPECT_EQ(exit_code(), 0);
    // A few ticks tell it from a sequence; the bound is loose for a loaded
    // machine: an Escape taken as the start of a sequence would wait for
    // more bytes that never come.
    EXPECT_LT(steady::now() - pressed, 5s);
    EXPECT_NE(received_.find("Returning to BBS!"), std::string::npos);
}

// Chat leaves both sides' typing on both screens; when it ends, the title,
// the menu and the ranking last shown come back there, and chat's text goes.
TEST_F(session_e2e, whole_screen_comes_back_after_chat) {
    start({"DOOR_LINE=fd:3"});
    caller_types("2");
    ASSERT_TRUE(until([&] { return caller_row_has(21, "NUMBER ONE top downloader"); }));
    sysop_types("\x1b" "c");  // Alt-C
    ASSERT_TRUE(until([&] { return caller_shows("Sysop breaking in for chat") && sysop_shows("Sysop breaking in for chat"); }))
        << "chat began";
    sysop_types("hello from the sysop\r");
    ASSERT_TRUE(until([&] { return caller_shows("hello from the sysop") && sysop_shows("hello from the sysop"); }));
    caller_types("hi there\r");
    ASSERT_TRUE(until([&] { return caller_shows("hi there") && sysop_shows("hi there"); }));
    sysop_types("\x1b" "c");  // Alt-C again ends chat
    EXPECT_TRUE(until([&] {
        return whole_screen_on_both_sides("NUMBER ONE top downloader") && !caller_shows("hi there") &&
               !sysop_shows("hello from the sysop") && !caller_shows("hello from the sysop");
    })) << "caller row 1: " << picture::chars_row(caller_screen_, 1)
        << "\nsysop row 1: " << sysop_screen_.row_ascii(1, 80);
    caller_types("q");
    EXPECT_EQ(exit_code(), 0);
}

// The sysop's shell (Alt-J) runs on the sysop's terminal; when it ends the
// whole screen comes back on both sides.
TEST_F(session_e2e, whole_screen_comes_back_after_the_shell) {
    fs::path mark = board_ / "shell-ran";
    std::string script = shell_script("echo ran > '" + mark.string() + "'; echo SHELL OUTPUT HERE; sleep 0.3");
    start({"DOOR_LINE=fd:3", "COMSPEC=" + script});
    sysop_types("\x1b" "j");  // Alt-J
    ASSERT_TRUE(until([&] { return fs::exists(mark); })) << "the shell ran";
    EXPECT_TRUE(until([&] { return whole_screen_on_both_sides("NUMBER ONE top caller") && !sysop_shows("SHELL OUTPUT"); }));
    caller_types("q");
    EXPECT_EQ(exit_code(), 0);
}

// The caller hangs up while the shell runs: the shell gets SIGHUP and the
// session ends with errorlevel 1 at once, not when the sysop leaves it.
TEST_F(session_e2e, hang_up_during_the_shell_ends_the_session) {
    fs::path started = board_ / "shell-started", hung_up = board_ / "shell-hung-up";
    // The shell waits in `wait`, which a trapped signal interrupts at once
    // (a foreground `sleep` would hold the trap back until it ends).
    std::string script = shell_script("trap \"echo hup > '" + hung_up.string() + "'; kill $!; exit 0\" HUP\necho up > '" +
                                      started.string() + "'\nwhile :; do sleep 60 & wait $!; done");
    start({"DOOR_LINE=fd:3", "COMSPEC=" + script});
    sysop_types("\x1b" "j");
    ASSERT_TRUE(until([&] { return fs::exists(started); })) << "the shell started";
    hang_up_caller();
    auto gone = steady::now();
    EXPECT_EQ(exit_code(), 1);
    // Loose for a loaded machine; a door that missed the hang-up would wait
    // for the shell, which never ends by itself.
    EXPECT_LT(steady::now() - gone, 10s);
    EXPECT_TRUE(fs::exists(hung_up)) << "the shell was hung up";
}

// The sysop's shell key in every caller's character set and wherever the
// caller's socket is. Beside a caller on descriptor 3, or on standard input
// and output, the shell runs on the sysop's terminal (the controlling one,
// /dev/tty), never on the caller's line, and the caller's hang-up hangs it
// up. When standard output is the terminal, the caller is on it and the
// shell is refused; the session goes on.
struct shell_case {
    const char* charset;
    session_e2e::caller_at where;
    bool runs;
};

void PrintTo(const shell_case& c, std::ostream* out) {
    *out << c.charset << (c.runs ? ", shell runs" : ", shell refused");
}

class session_shell : public session_e2e, public ::testing::WithParamInterface<shell_case> {};

TEST_P(session_shell, alt_j_runs_the_shell_only_on_the_sysops_terminal) {
    const shell_case& c = GetParam();
    fs::path mark = board_ / "shell-tty", hung_up = board_ / "shell-hung-up";
    std::string script = shell_script("trap \"echo hup > '" + hung_up.string() + "'; kill $!; exit 0\" HUP\ntty > '" +
                                      mark.string() + "'\necho SHELL OUTPUT HERE\nwhile :; do sleep 60 & wait $!; done");
    std::vector<std::string> settings = {"DOOR_CHARSET=" + std::string(c.charset), "COMSPEC=" + script};
    if (c.where == caller_at::fd3) settings.push_back("DOOR_LINE=fd:3");
    if (c.where != caller_at::fd3) settings.push_back("DOOR_LOCAL=tty");  // the sysop's keys from /dev/tty
    start(settings, c.where);
    sysop_types("\x1b" "j");  // Alt-J

    if (!c.runs) {
        // Alt-K after it shows on the status line once Alt-J has been dealt with.
        sysop_types("\x1b" "k");
        EXPECT_TRUE(until([&] { return sysop_row_has(24, "[Keyboard]"); })) << "the door went on reading keys";
        EXPECT_FALSE(fs::exists(mark)) << "the shell ran beside the caller";
        hang_up_caller();
        EXPECT_EQ(exit_code(), 1);
        return;
    }
    ASSERT_TRUE(until([&] { return fs::exists(mark) && fs::file_size(mark) > 0; })) << "the shell ran";
    std::ifstream in(mark);
    std::string tty;
    std::getline(in, tty);
    EXPECT_TRUE(tty == "/dev/tty" || tty.rfind("/dev/pts/", 0) == 0) << "on a terminal: " << tty;
    EXPECT_TRUE(until([&] { return sysop_shows("SHELL OUTPUT HERE"); })) << "on the sysop's terminal";
    EXPECT_EQ(received_.find("SHELL OUTPUT"), std::string::npos) << "the caller got the shell";
    hang_up_caller();
    auto gone = steady::now();
    EXPECT_EQ(exit_code(), 1);
    EXPECT_LT(steady::now() - gone, 10s) << "the door waited for a shell the caller's hang-up should have ended";
    EXPECT_TRUE(fs::exists(hung_up)) << "the shell was hung up";
}

std::string shell_case_name(const ::testing::TestParamInfo<shell_case>& info) {
    const char* where[] = {"socket_on_fd3", "on_stdio", "on_stdin"};
    return std::string(where[static_cast<int>(info.param.where)]) + "_" + info.param.charset;
}

using at = session_e2e::caller_at;
INSTANTIATE_TEST_SUITE_P(charsets, session_shell,
                         ::testing::Values(shell_case{"cp437", at::fd3, true}, shell_case{"utf8", at::fd3, true},
                                           shell_case{"auto", at::fd3, true}, shell_case{"cp437", at::stdio, true},
                                           shell_case{"utf8", at::stdio, true}, shell_case{"auto", at::stdio, true},
                                           shell_case{"cp437", at::stdin_only, false},
                                           shell_case{"utf8", at::stdin_only, false},
                                           shell_case{"auto", at::stdin_only, false}),
                         shell_case_name);

// A board that hands the caller over on a socket named in DOOR32.SYS (no
// DOOR_LINE): standard input and output are the sysop's, so Alt-J runs the
// shell there.
TEST_F(session_e2e, alt_j_on_a_door32_socket_session_runs_the_shell) {
    door32_board();
    fs::path mark = board_ / "shell-ran";
    std::string script = shell_script("tty > '" + mark.string() + "'");
    start({"COMSPEC=" + script});
    sysop_types("\x1b" "j");
    ASSERT_TRUE(until([&] { return fs::exists(mark) && fs::file_size(mark) > 0; })) << "the shell ran";
    std::ifstream in(mark);
    std::string tty;
    std::getline(in, tty);
    EXPECT_EQ(tty.rfind("/dev/pts/", 0), 0u) << "on the sysop's terminal: " << tty;
    EXPECT_TRUE(until([&] { return whole_screen_on_both_sides("NUMBER ONE top caller"); }));
    caller_types("q");
    EXPECT_EQ(exit_code(), 0);
}

}  // namespace
