// The sysop's terminal backend on a real pseudo-terminal: raw mode taken and
// given back, keys read through it, a resize redrawn, the choice of DOOR_LOCAL.
// A child process gets the pty as its controlling terminal; the parent plays
// the sysop and reads the screen through libvterm.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/linux/linux.h"
#include "platform/platform.h"
#include "support/vterm_screen.h"
#include "support/fd_reader.h"

namespace {

using namespace std::chrono_literals;
using platform::linux_backend::make_local_terminal;

// The door's side: show keys as they come until Alt-H, then at the next key
// leave through the exit restorers, as the host's exit does (the wait lets the
// parent read the screen before the restorer scrolls it). `door_local` as DOOR_LOCAL.
// The stand-in shell runs until the parent types a line at it.
[[noreturn]] void sysop_terminal_child(const char* door_local) {
    platform::screen model;
    auto t = make_local_terminal(model, door_local, false);
    if (!t.disp || !t.keys) _exit(10);
    model.cputs("ready");
    t.disp->flush();
    for (;;) {
        // Sleep as the door's clock does: on the keyboard's descriptor, a tick at a time.
        while (!t.keys->key_waiting()) {
            t.disp->flush();
            pollfd p{t.keys->wait_fd(), POLLIN, 0};
            poll(&p, 1, 55);
        }
        uint16_t code = t.keys->read_key();
        if (code == 0x1F73) {  // s: a stand-in for the sysop's shell
            t.disp->suspend();
            static const char shell_text[] = "\x1b[H\x1b[2Jshell was here";
            if (write(STDOUT_FILENO, shell_text, sizeof shell_text - 1) < 0) _exit(11);
            char line[64];
            if (read(STDIN_FILENO, line, sizeof line) <= 0) _exit(12);  // cooked: a whole line
            t.disp->resume();
        }
        model.cprintf(" %04X", code);
        t.disp->flush();
        if (code == 0x2300) break;
    }
    t.keys->read_key();
    platform::run_exit_restorers();
    _exit(0);
}

class linux_terminal_pty : public ::testing::Test {
protected:
    void start(const char* door_local) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) sysop_terminal_child(door_local);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // Read the child's output into `term` until `done` holds; false after 20 s.
    bool read_until(replay::vterm_screen& term, const std::function<bool()>& done) {
        return support::read_until(master_, 20s, done, [&](std::string_view got) { term.feed(std::string(got)); });
    }
    bool row_has(replay::vterm_screen& term, int row, const std::string& text, int cols = 80) {
        return read_until(term, [&] { return term.row_ascii(row, cols).find(text) != std::string::npos; });
    }
    void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    tcflag_t lflags() {
        termios t{};
        tcgetattr(master_, &t);
        return t.c_lflag;
    }
    // The child's exit status; -1 if it has not ended within 20 s.
    int wait_exit() {
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    pid_t pid_ = -1;
    int master_ = -1;
};

TEST_F(linux_terminal_pty, raw_mode_keys_and_restore_on_standard_io) {
    const tcflag_t cooked = ICANON | ECHO | ISIG;  // a new pty's modes
    start(nullptr);
    replay::vterm_screen term(80, 25);
    ASSERT_TRUE(row_has(term, 1, "ready")) << "child exit " << wait_exit();
    EXPECT_FALSE(lflags() & (ICANON | ECHO | ISIG)) << "raw mode while the door runs";

    type("a");
    ASSERT_TRUE(row_has(term, 1, "ready 1E61"));
    type("\x1b");  // a lone Esc, told from a prefix by waiting
    ASSERT_TRUE(row_has(term, 1, "ready 1E61 011B"));
    type("\x1b[20~\x1bOP\x1b[A\x1b[B\x1b" "c\x7f\r");
    ASSERT_TRUE(row_has(term, 1, "ready 1E61 011B 4300 3B00 4800 5000 2E00 0E08 1C0D"));
    // The shell gets the terminal as it was; afterwards raw mode and the whole screen return.
    type("s");
    ASSERT_TRUE(row_has(term, 1, "shell was here"));
    EXPECT_TRUE(lflags() & ICANON) << "cooked mode for the shell";
    type("exit\n");
    ASSERT_TRUE(row_has(term, 1, "1C0D 1F73"));
    EXPECT_FALSE(lflags() & (ICANON | ECHO | ISIG));
    EXPECT_EQ(term.row_ascii(1, 80).find("shell"), std::string::npos) << "redrawn after the shell";

    type("\x1bh");
    ASSERT_TRUE(row_has(term, 1, "2300"));
    type("x");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(lflags() & cooked, cooked) << "terminal given back";
}

TEST_F(linux_terminal_pty, resize_redraws_with_the_notice) {
    start("tty");  // the controlling terminal, opened as /dev/tty
    replay::vterm_screen term(80, 25);
    ASSERT_TRUE(row_has(term, 1, "ready")) << "child exit " << wait_exit();

    winsize small{};
    small.ws_row = 20;
    small.ws_col = 60;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &small), 0);  // the child gets SIGWINCH
    replay::vterm_screen small_term(60, 20);
    ASSERT_TRUE(row_has(small_term, 20, "60x20 is smaller than 80x25", 60));
    EXPECT_EQ(small_term.row_ascii(1, 5), "ready");

    type("\x1bh");
    ASSERT_TRUE(row_has(small_term, 1, "ready 2300", 60));
    type("x");
    EXPECT_EQ(wait_exit(), 0);
}

TEST(linux_terminal, door_local_none_or_caller_on_stdio_gives_no_terminal) {
    platform::screen model;
    auto none = make_local_terminal(model, "none", false);
    EXPECT_FALSE(none.disp);
    EXPECT_FALSE(none.keys);
    auto caller = make_local_terminal(model, nullptr, true);
    EXPECT_FALSE(caller.disp);
    EXPECT_FALSE(caller.keys);
    auto keys = platform::linux_backend::make_null_keyboard();
    EXPECT_FALSE(keys->key_waiting());
    EXPECT_EQ(keys->wait_fd(), -1);
}

}  // namespace
