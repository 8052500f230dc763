// The built door on a pseudo-terminal, as `make run` starts it: a local
// session on the sample board, the sysop's keys typed at the terminal in the
// forms xterm, tmux and the Linux console send, the screen read back through
// libvterm, the exit code and the terminal's modes afterwards.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "support/door_fixture.h"
#include "support/vterm_screen.h"
#include "support/fd_reader.h"

namespace {

using namespace std::chrono_literals;

class sysop_terminal_e2e : public door_fixture {
protected:
    // The sample board in a fresh directory, and the door started on a pty
    // of 80 by 25 with the environment `make run` gives it.
    void start_door() {
        std::string board = path("board");
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (chdir(board.c_str()) != 0) _exit(126);
            unsetenv("DOOR_LINE");
            unsetenv("DOOR_LOCAL");
            unsetenv("COMSPEC");
            setenv("DOOR_MONITOR", "none", 1);  // doors of parallel tests never share a monitor directory
            execl(RANKSCOPE_BINARY, "rankscope", ".", "-", "1", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(screen_shows([&] { return shows("NUMBER ONE") && row_has(25, "[F9]=Help"); }))
            << "the calls ranking and the status line";
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        door_fixture::TearDown();
    }

    bool row_has(int row, const std::string& text) const {
        return term_.row_ascii(row, 80).find(text) != std::string::npos;
    }
    bool shows(const std::string& text) const {
        for (int row = 1; row <= 25; ++row)
            if (row_has(row, text)) return true;
        return false;
    }

    // Read the door's output until `done` holds; false after 10 s.
    bool screen_shows(const std::function<bool()>& done) {
        return support::read_until(master_, 10s, done, [&](std::string_view got) { term_.feed(std::string(got)); });
    }

    // Read what the door has written so far, so it never blocks on a full pty.
    void drain() {
        std::string got;
        support::read_ready(master_, got);
        if (!got.empty()) term_.feed(got);
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The door's exit code, reading its output meanwhile; -1 if it runs on after 10 s.
    int exit_code() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            drain();
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    tcflag_t lflags() const {
        termios t{};
        tcgetattr(master_, &t);
        return t.c_lflag;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    replay::vterm_screen term_{80, 25};
};

TEST_F(sysop_terminal_e2e, alt_h_hangs_up_with_errorlevel_2) {
    start_door();
    EXPECT_FALSE(lflags() & (ICANON | ECHO | ISIG)) << "raw mode while the door runs";
    type("\x1bh");  // Alt-H as xterm, tmux and the Linux console send it
    EXPECT_EQ(exit_code(), 2);
    EXPECT_EQ(lflags() & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG)) << "terminal given back";
}

// PuTTY's Alt with a cursor key is ESC and the key's sequence: neither the
// Escape that quits the menu nor the Up that gives a minute.
TEST_F(sysop_terminal_e2e, alt_with_a_cursor_key_is_neither_escape_nor_the_key) {
    start_door();
    type("\x1b\x1b[A\x1b\x1bOA\x1b\x1b");
    std::this_thread::sleep_for(300ms);
    type("\x1b[A");  // Up: a minute more, once the keys before it are taken
    EXPECT_TRUE(screen_shows([&] { return row_has(25, "Time: 61 mins"); }));
    EXPECT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << "the door is still running";
    type("q");
    EXPECT_EQ(exit_code(), 0);
}

TEST_F(sysop_terminal_e2e, f9_shows_the_help_view_and_f1_the_status_line) {
    start_door();
    EXPECT_TRUE(row_has(24, "at 0 baud"));
    // F9 is CSI 20 ~ everywhere; F1 is SS3 P (xterm, tmux), CSI [ A (the Linux console), CSI 11 ~ (VT220, rxvt).
    for (const char* f1 : {"\x1bOP", "\x1b[[A", "\x1b[11~"}) {
        type("\x1b[20~");
        ASSERT_TRUE(screen_shows([&] { return row_has(24, "Alt: [C]hat [H]angup [L]ockout"); })) << f1 + 1;
        EXPECT_TRUE(row_has(25, "RANKSCOPE 2.00"));
        type(f1);
        ASSERT_TRUE(screen_shows([&] { return row_has(24, "at 0 baud") && row_has(25, "[F9]=Help"); })) << f1 + 1;
    }
    // Up and Down give and take a minute, shown on the status line at once.
    type("\x1b[A\x1b[A\x1bOB");
    EXPECT_TRUE(screen_shows([&] { return row_has(25, "Time: 61 mins"); }));
    type("q");
    EXPECT_EQ(exit_code(), 0);
}

}  // namespace
