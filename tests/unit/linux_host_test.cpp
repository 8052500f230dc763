// The Linux clock and host: tick rate, waits that wake on input and on the
// tick, the sysop's shell, start-up messages and where they go, exit order,
// and the signals.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/caller_charset.h"
#include "platform/linux/linux.h"
#include "platform/linux/host.h"

namespace {

using namespace platform::linux_backend;
using steady = std::chrono::steady_clock;

double ms_since(steady::time_point start) {
    return std::chrono::duration<double, std::milli>(steady::now() - start).count();
}

TEST(linux_host_clock, nanoseconds_and_ticks_convert_both_ways) {
    constexpr uint64_t s = ns_per_second;
    const std::pair<uint64_t, uint64_t> rows[] = {
        {0, 0},
        {1 * s, 18},
        {3600 * s, 65543},
        {86400 * s, 1573042},
    };
    for (const auto& [ns, ticks] : rows) EXPECT_EQ(ticks_in(ns), ticks) << ns;
    EXPECT_EQ(ns_until_tick(1), 54925402u);
    for (uint64_t t : {1ull, 2ull, 18ull, 1000ull, 1573042ull, 0xFFFFFFFFull, 0x100000005ull}) {
        EXPECT_EQ(ticks_in(ns_until_tick(t)), t) << t;
        EXPECT_EQ(ticks_in(ns_until_tick(t) - 1), t - 1) << t;
    }
}

uint64_t ns_between(steady::time_point from, steady::time_point to) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

// The clock reads the same monotonic clock as steady_clock, so its ticks
// are checked against the time measured around each reading, however late
// a loaded machine wakes the test.
TEST(linux_host_clock, starts_near_zero_and_runs_at_the_timer_rate) {
    auto made = steady::now();
    auto clock = make_clock(nullptr, nullptr);
    auto a = steady::now();
    uint32_t start = clock->ticks();
    auto b = steady::now();
    EXPECT_LE(start, ticks_in(ns_between(made, b)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto c = steady::now();
    uint32_t elapsed = clock->ticks() - start;
    auto d = steady::now();
    EXPECT_GE(elapsed, ticks_in(ns_between(b, c)));  // 1.1 s is 20.03 ticks
    EXPECT_LE(elapsed, ticks_in(ns_between(a, d)) + 1);
    EXPECT_GE(elapsed, 20u);
}

// A socket pair with an opened fd: line on one end.
struct caller_socket {
    int line_end = -1;
    int caller = -1;
    std::unique_ptr<platform::serial_line> line;
    caller_socket() {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        line_end = fds[0];
        caller = fds[1];
        std::string error;
        line = make_line(("fd:" + std::to_string(line_end)).c_str(), error);
        line->open(0);
    }
    ~caller_socket() {
        line.reset();
        close(line_end);
        close(caller);
    }
};

TEST(linux_host_clock, wait_returns_at_the_next_tick_without_input) {
    caller_socket socket;
    auto clock = make_clock(socket.line.get(), nullptr);
    // Every wait lasts into the next tick; a loaded machine may wake the
    // test late, but not every time: one at least ends within that tick.
    uint32_t shortest = UINT32_MAX;
    for (int i = 0; i < 5; ++i) {
        uint32_t before = clock->ticks();
        clock->wait_for_input();
        uint32_t after = clock->ticks();
        EXPECT_GE(after, before + 1) << "woke before the tick";
        shortest = std::min(shortest, after - before);
    }
    EXPECT_EQ(shortest, 1u) << "slept past the tick";
}

TEST(linux_host_clock, wait_wakes_on_input_from_the_caller) {
    caller_socket socket;
    auto clock = make_clock(socket.line.get(), nullptr);
    ASSERT_EQ(write(socket.caller, "k", 1), 1);
    auto start = steady::now();
    // The key is not taken: each wait ends at once. Twenty waits that each
    // slept to the next tick would take over a second; the bound is half that.
    for (int i = 0; i < 20; ++i) clock->wait_for_input();
    EXPECT_LT(ms_since(start), 500.0);
}

// Asked to wake at a tick, the wait sleeps through the ticks before it; a
// loaded machine may wake it late, but not every time.
TEST(linux_host_clock, wait_until_sleeps_to_the_tick_asked) {
    caller_socket socket;
    auto clock = make_clock(socket.line.get(), nullptr);
    uint32_t closest = UINT32_MAX;
    for (int i = 0; i < 3; ++i) {
        uint32_t before = clock->ticks();
        clock->wait_for_input_until(before + 4);
        uint32_t after = clock->ticks();
        EXPECT_GE(after, before + 4) << "woke before the tick";
        closest = std::min(closest, after - before);
    }
    EXPECT_EQ(closest, 4u) << "slept past the tick";
}

// However far the tick asked for, input, a hang-up signal (even one handled
// on another thread, which interrupts no wait), output the caller has yet
// to take, the end of a local session's standard input and a tick-only line
// end the wait within a tick: each case waits twenty seconds unless
// something wakes it.
TEST(linux_host_clock, a_long_wait_ends_at_once_for_input_a_hang_up_or_a_polled_carrier) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto waits_briefly = [](platform::clock& clock) {
        auto start = steady::now();
        clock.wait_for_input_until(clock.ticks() + 18 * 20);
        return ms_since(start) < 2000.0;
    };
    {
        caller_socket socket;
        auto clock = make_clock(socket.line.get(), nullptr);
        std::thread caller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(write(socket.caller, "k", 1), 1);
        });
        EXPECT_TRUE(waits_briefly(*clock)) << "input";
        caller.join();
    }
    EXPECT_EXIT(
        {
            install_signal_handlers();
            caller_socket socket;
            auto clock = make_clock(socket.line.get(), nullptr);
            sigset_t hangup;
            sigemptyset(&hangup);
            sigaddset(&hangup, SIGHUP);
            // The signal is taken by this thread only; the waiting one has it blocked.
            std::thread board([&] {
                pthread_sigmask(SIG_UNBLOCK, &hangup, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                kill(getpid(), SIGHUP);
                std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            });
            pthread_sigmask(SIG_BLOCK, &hangup, nullptr);
            bool brief = waits_briefly(*clock);
            _exit(brief && hangup_signalled() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    {
        // Output the caller has not taken yet: the door wakes each tick to send more.
        caller_socket socket;
        auto clock = make_clock(socket.line.get(), nullptr);
        for (int i = 0; i < 600 * 1024; ++i) socket.line->send(0, 'x');
        socket.line->flush();
        ASSERT_TRUE(socket.line->output_waiting()) << "the socket took it all";
        EXPECT_TRUE(waits_briefly(*clock)) << "output waiting";
    }
    // A local session nobody can type into ends when the board closes its
    // standard input: the door asleep at the menu wakes for that too.
    EXPECT_EXIT(
        {
            int board[2];
            if (pipe(board) != 0) _exit(2);
            dup2(board[0], STDIN_FILENO);
            close(board[0]);
            std::string error;
            auto line = make_line("stdio", error);  // not opened: the session is local
            auto keys = make_null_keyboard();
            auto host = make_host(nullptr, true);
            platform::services s;
            s.line = line.get();
            s.keys = keys.get();
            s.sys = host.get();
            platform::install(s);
            auto clock = make_clock(line.get(), keys.get());
            bool before = host->hangup_requested();
            std::thread hang_up([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                close(board[1]);
            });
            bool brief = waits_briefly(*clock);
            hang_up.join();
            _exit(!before && brief && host->hangup_requested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    {
        int master, slave;
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        std::string error;
        auto line = make_line((std::string("tty:") + name).c_str(), error);
        ASSERT_NE(line, nullptr) << error;
        line->open(0);
        auto clock = make_clock(line.get(), nullptr);
        EXPECT_TRUE(line->carrier_polled());
        EXPECT_TRUE(waits_briefly(*clock)) << "a modem's carrier is looked at every tick";
        line->release(0);
        line.reset();
        close(slave);
        close(master);
    }
}

// A keyboard with a key already decoded and queued, and no descriptor.
class queued_key : public platform::keyboard {
public:
    bool key_waiting() override { return true; }
    uint16_t read_key() override { return 0x1C0D; }
};

TEST(linux_host_clock, wait_does_not_sleep_on_a_queued_key) {
    queued_key keys;
    auto clock = make_clock(nullptr, &keys);
    auto start = steady::now();
    for (int i = 0; i < 20; ++i) clock->wait_for_input();
    EXPECT_LT(ms_since(start), 500.0) << "twenty waits, none to the next tick";
}

TEST(linux_host_clock, wait_and_sleep_send_pending_output_first) {
    caller_socket socket;
    platform::services s;
    s.line = socket.line.get();
    platform::install(s);
    auto clock = make_clock(socket.line.get(), nullptr);

    socket.line->send(0, 'a');
    clock->wait_for_input();
    socket.line->send(0, 'b');
    clock->sleep_past(clock->ticks());
    char got[4] = {};
    pollfd p{socket.caller, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 100), 0);
    EXPECT_EQ(read(socket.caller, got, sizeof got), 2);
    EXPECT_STREQ(got, "ab");
    platform::install(platform::services{});
}

TEST(linux_host_clock, sleep_past_ignores_input_and_ends_just_after_the_tick) {
    caller_socket socket;
    auto clock = make_clock(socket.line.get(), nullptr);
    ASSERT_EQ(write(socket.caller, "k", 1), 1);
    // As with the waits: every sleep passes the tick; one at least (a loaded
    // machine may wake the test late) ends within the tick after it.
    uint32_t closest = UINT32_MAX;
    for (int i = 0; i < 3; ++i) {
        uint32_t target = clock->ticks() + 2;
        clock->sleep_past(target);
        uint32_t now = clock->ticks();
        EXPECT_GT(now, target);
        closest = std::min(closest, now - target);
    }
    EXPECT_EQ(closest, 1u) << "slept on past the tick";
}

// Everything written to a descriptor while `body` runs.
template <typename F>
std::string captured(int fd, F body) {
    std::fflush(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    int saved = dup(fd);
    dup2(fds[1], fd);
    close(fds[1]);
    body();
    std::fflush(nullptr);
    dup2(saved, fd);
    close(saved);
    std::string out;
    char buffer[256];
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    return out;
}

TEST(linux_host, start_up_messages_avoid_the_caller) {
    auto to_stdout = make_host(nullptr, false);
    auto to_stderr = make_host(nullptr, true);
    std::string out, err;
    out = captured(STDOUT_FILENO, [&] { err = captured(STDERR_FILENO, [&] { to_stdout->put_line("one"); }); });
    EXPECT_EQ(out, "one\n");
    EXPECT_EQ(err, "");
    out = captured(STDOUT_FILENO, [&] { err = captured(STDERR_FILENO, [&] { to_stderr->put_line("two"); }); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "two\n");
}

// Counts what the host asks of the display.
class counting_display : public platform::display {
public:
    int suspends = 0;
    int resumes = 0;
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
};

void note_restored() { std::fputs("restored\n", stderr); }

[[noreturn]] void exit_with_display_child() {
    static counting_display disp;
    auto host = make_host(&disp, true);
    platform::on_exit_restore(note_restored);
    host->put_line("Critical Error [RANKSCOPE]: test\n");
    std::fputs("before exit\n", stderr);
    host->exit(3);
    _exit(99);  // an exit that returned
}

TEST(linux_host, exit_restores_the_terminal_before_printing_held_messages) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with_display_child(), ::testing::ExitedWithCode(3),
                "before exit\nrestored\nCritical Error \\[RANKSCOPE\\]: test\n\n");
}

class temp_dir {
public:
    temp_dir() {
        char pattern[] = "/tmp/rankscope-host-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~temp_dir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(linux_host, shell_runs_a_program_or_a_command_line_and_gives_the_display_back) {
    temp_dir dir;
    std::filesystem::create_directory(dir.path() + "/my shells");
    std::string program = dir.path() + "/my shells/sh script";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\necho ran > \"$(dirname \"$0\")/out\"\nexit 5\n";
    }
    chmod(program.c_str(), 0755);

    counting_display disp;
    auto host = make_host(&disp, false);
    EXPECT_EQ(host->run_shell(program.c_str()), 5) << "a path with spaces is one program";
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/my shells/out"));
    EXPECT_EQ(host->run_shell("exit 3"), 3) << "anything else is a command line";
    EXPECT_EQ(disp.suspends, 2);
    EXPECT_EQ(disp.resumes, 2);
    EXPECT_EQ(host->run_shell(""), -1);
    EXPECT_EQ(host->run_shell(nullptr), -1);
    EXPECT_EQ(disp.suspends, 2) << "nothing to run, nothing given back";
}

platform::caller_terminal ansi_caller() { return {true, false}; }

// In a child process whose controlling terminal is the caller's own (standard
// input and output): the shell must not start, since the caller would get it,
// whatever line is installed and however it is wrapped.
enum class installed_line { none, stdio, stdio_utf8, stdio_auto };

[[noreturn]] void shell_on_callers_terminal_child(const char* marker, installed_line which) {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(64);
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(65);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    std::string error;
    auto line = make_line("stdio", error);
    std::unique_ptr<platform::charset_line> wrapped;
    platform::services s;
    if (which != installed_line::none) {
        line->open(0);
        s.line = line.get();
    }
    if (which == installed_line::stdio_utf8 || which == installed_line::stdio_auto) {
        auto charset = which == installed_line::stdio_utf8 ? platform::caller_charset::utf8 : platform::caller_charset::automatic;
        wrapped = std::make_unique<platform::charset_line>(*line, charset, ansi_caller);
        s.line = wrapped.get();
    }
    platform::install(s);
    auto host = make_host(nullptr, true);
    std::string command = std::string("touch ") + marker;
    int result = host->run_shell(command.c_str());
    bool ran = access(marker, F_OK) == 0;
    std::filesystem::remove_all(std::filesystem::path(marker).parent_path());  // this process's own copy
    _exit(result == -1 && !ran ? 0 : 1);
}

TEST(linux_host, shell_refused_when_only_the_callers_terminal_is_there) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<installed_line, const char*> cases[] = {
        {installed_line::none, "no line installed yet"},
        {installed_line::stdio, "the stdio line"},
        {installed_line::stdio_utf8, "the stdio line in UTF-8"},
        {installed_line::stdio_auto, "the stdio line with the charset to find out"},
    };
    for (const auto& [which, what] : cases) {
        SCOPED_TRACE(what);
        temp_dir dir;
        std::string marker = dir.path() + "/ran";
        EXPECT_EXIT(shell_on_callers_terminal_child(marker.c_str(), which), ::testing::ExitedWithCode(0), "");
    }
}

// A caller handed over on a socket (DOOR32.SYS), in a child process whose
// controlling terminal is on standard input and output: that terminal is the
// sysop's, so the shell runs there.
[[noreturn]] void shell_beside_a_socket_caller_child(const char* marker) {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(64);
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(65);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    caller_socket socket;
    platform::services s;
    s.line = socket.line.get();
    platform::install(s);
    auto host = make_host(nullptr, true);  // DOOR_LINE unset: standard input and output were the default line
    std::string command = std::string("touch ") + marker;
    int result = host->run_shell(command.c_str());
    bool ran = access(marker, F_OK) == 0;
    std::filesystem::remove_all(std::filesystem::path(marker).parent_path());
    _exit(result == 0 && ran ? 0 : 1);
}

TEST(linux_host, shell_runs_on_the_sysops_terminal_when_the_caller_is_on_a_socket) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    temp_dir dir;
    std::string marker = dir.path() + "/ran";
    EXPECT_EXIT(shell_beside_a_socket_caller_child(marker.c_str()), ::testing::ExitedWithCode(0), "");
}

// The caller hangs up while the shell runs: the shell is hung up (SIGHUP;
// one that ignores it is killed half a second later), run_shell returns at
// once, and the line has lost its carrier.
TEST(linux_host, shell_is_hung_up_when_the_caller_goes) {
    struct test_case {
        const char* what;
        const char* on_hangup;  // the shell's trap for SIGHUP
        bool marks;
        bool on_a_pipe;  // the caller's input a pipe whose writer closes, else a socket
    };
    const test_case cases[] = {
        {"a shell that leaves on SIGHUP", "echo hup > \"$MARK\"; exit 0", true, false},
        {"a shell that ignores it", "", false, false},
        {"the end of input on a pipe", "echo hup > \"$MARK\"; exit 0", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        std::string mark = dir.path() + "/hup";
        std::string script = dir.path() + "/shell";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\nMARK='" << mark << "'\ntrap '" << c.on_hangup
                << "' HUP\nwhile :; do sleep 0.05; done\n";
        }
        chmod(script.c_str(), 0755);
        caller_socket socket;
        fcntl(socket.caller, F_SETFD, FD_CLOEXEC);  // the board's end, not the shell's
        int input[2];
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        std::string error;
        auto pipe_line = make_line(("fd:" + std::to_string(input[0])).c_str(), error);
        pipe_line->open(0);
        platform::serial_line& line = c.on_a_pipe ? *pipe_line : *socket.line;
        int& board_end = c.on_a_pipe ? input[1] : socket.caller;
        platform::services s;
        s.line = &line;
        platform::install(s);
        auto host = make_host(nullptr, false);
        std::thread caller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            close(board_end);
            board_end = -1;
        });
        auto start = steady::now();
        host->run_shell(script.c_str());
        double took = ms_since(start);
        caller.join();
        // The shell never ends by itself; even one that ignores SIGHUP is
        // killed half a second on. Loose for a loaded machine.
        EXPECT_LT(took, 10000.0);
        EXPECT_GT(took, 100.0) << "the shell ran until the caller went";
        EXPECT_EQ(std::filesystem::exists(mark), c.marks);
        EXPECT_FALSE(line.status(0).carrier);
        platform::install(platform::services{});
        pipe_line.reset();
        close(input[0]);
        if (input[1] >= 0) close(input[1]);
    }
}

// Whether a process is there and not yet dead (a zombie is dead).
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close_paren = text.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < text.size() && text[close_paren + 2] != 'Z';
}

pid_t pid_in(const std::string& path) {
    std::ifstream in(path);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Nothing the shell started outlives the caller's hang-up: a job in the
// background and one that ignores SIGHUP go with the shell, whether the
// shell leaves on SIGHUP or ignores it too, and also where each job is in a
// process group of its own, as an interactive shell with job control puts
// them (here by perl's setpgrp, as there is no terminal).
TEST(linux_host, a_hang_up_ends_everything_the_shell_started) {
    const char* own_group = "perl -e 'setpgrp; exec @ARGV' ";
    struct shell_case {
        const char* what;
        const char* trap;
        const char* launcher;  // before each job's command
    };
    for (const shell_case& c : {shell_case{"a shell that leaves on SIGHUP", "exit 0", ""},
                                shell_case{"a shell that ignores it", "", ""},
                                shell_case{"jobs in groups of their own, a shell that leaves", "exit 0", own_group},
                                shell_case{"jobs in groups of their own, a shell that ignores it", "", own_group}}) {
        SCOPED_TRACE(c.what);
        const char* shell_trap = c.trap;
        temp_dir dir;
        std::string script = dir.path() + "/shell";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\nD='" << dir.path() << "'\ntrap '" << shell_trap << "' HUP\n"
                << c.launcher << "sleep 300 &\necho $! > \"$D/background\"\n"
                << c.launcher << "sh -c 'trap \"\" HUP; while :; do sleep 0.05; done' &\necho $! > \"$D/deaf\"\n"
                << "echo $$ > \"$D/pid.tmp\"; mv \"$D/pid.tmp\" \"$D/shell.pid\"\n"
                << "while :; do sleep 0.05; done\n";
        }
        chmod(script.c_str(), 0755);
        caller_socket socket;
        fcntl(socket.caller, F_SETFD, FD_CLOEXEC);
        platform::services s;
        s.line = socket.line.get();
        platform::install(s);
        auto host = make_host(nullptr, false);
        std::thread caller([&] {
            auto until = steady::now() + std::chrono::seconds(10);
            while (!std::filesystem::exists(dir.path() + "/shell.pid") && steady::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            close(socket.caller);
            socket.caller = -1;
        });
        host->run_shell(script.c_str());
        caller.join();
        platform::install(platform::services{});
        for (const char* name : {"shell.pid", "background", "deaf"}) {
            pid_t pid = pid_in(dir.path() + "/" + name);
            ASSERT_GT(pid, 0) << name;
            // SIGKILL is delivered at once, but the kernel may take a moment.
            auto until = steady::now() + std::chrono::seconds(2);
            while (alive(pid) && steady::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_FALSE(alive(pid)) << name << " outlived the session";
            if (alive(pid)) kill(pid, SIGKILL);
        }
    }
}

// On the sysop's terminal the shell runs in a process group of its own that
// has the terminal's foreground (its job control and Ctrl-C are its own),
// and the door has the foreground back afterwards. In a child process whose
// controlling terminal is on standard input and output.
[[noreturn]] void shell_in_the_foreground_child(const char* marker) {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(64);
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(65);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    auto host = make_host(nullptr, false);
    // From /proc/$$/stat after the command name: state ppid pgrp session tty tpgid.
    std::string command = std::string("set -- $(cut -d')' -f2 /proc/$$/stat); echo $$ $3 $6 > ") + marker;
    int result = host->run_shell(command.c_str());
    std::ifstream in(marker);
    long shell = 0, group = 0, foreground = 0;
    in >> shell >> group >> foreground;
    bool own_group = shell != 0 && group == shell && group != getpgrp();
    bool had_terminal = foreground == group;
    bool given_back = tcgetpgrp(STDIN_FILENO) == getpgrp();
    std::filesystem::remove_all(std::filesystem::path(marker).parent_path());
    _exit(result != 0 ? 1 : !own_group ? 2 : !had_terminal ? 3 : !given_back ? 4 : 0);
}

TEST(linux_host, shell_has_the_terminal_in_a_group_of_its_own) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    temp_dir dir;
    std::string marker = dir.path() + "/facts";
    EXPECT_EXIT(shell_in_the_foreground_child(marker.c_str()), ::testing::ExitedWithCode(0), "");
}

TEST(linux_host, current_directory_read_and_changed) {
    temp_dir dir;
    auto host = make_host(nullptr, false);
    std::string before = host->current_dir();
    ASSERT_TRUE(host->change_dir(dir.path()));
    EXPECT_EQ(host->current_dir(), std::filesystem::canonical(dir.path()).string());
    EXPECT_FALSE(host->change_dir(dir.path() + "/missing"));
    ASSERT_TRUE(host->change_dir(before));
    EXPECT_EQ(host->current_dir(), before);
}

TEST(linux_host, get_env_reads_the_environment) {
    setenv("RANKSCOPE_TEST_COMSPEC", "/bin/sh", 1);
    auto host = make_host(nullptr, false);
    EXPECT_STREQ(host->get_env("RANKSCOPE_TEST_COMSPEC"), "/bin/sh");
    EXPECT_EQ(host->get_env("RANKSCOPE_TEST_UNSET_VARIABLE"), nullptr);
}

// In a child process: SIGTERM from another process while the door waits.
[[noreturn]] void terminated_while_waiting_child() {
    install_signal_handlers();
    caller_socket socket;
    auto clock = make_clock(socket.line.get(), nullptr);
    pid_t door = getpid();
    if (fork() == 0) {
        close(socket.caller);  // the door's peer must close for real below
        usleep(30000);
        kill(door, SIGTERM);
        _exit(0);
    }
    for (int i = 0; i < 200 && !hangup_signalled(); ++i) clock->wait_for_input();
    int failures = 0;
    if (!hangup_signalled()) failures |= 1;
    if (socket.line->status(0).carrier) failures |= 2;
    // SIGPIPE is ignored: writing to a closed peer is an error, not death.
    close(socket.caller);
    socket.caller = -1;
    if (write(socket.line_end, "x", 1) != -1 || errno != EPIPE) failures |= 4;
    wait(nullptr);
    _exit(failures);
}

TEST(linux_host, termination_signal_wakes_the_wait_and_drops_carrier) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(terminated_while_waiting_child(), ::testing::ExitedWithCode(0), "");
}

void mark_restored() { std::fputs("terminal restored\n", stderr); }

[[noreturn]] void interrupted_child() {
    install_signal_handlers();
    platform::on_exit_restore(mark_restored);
    raise(SIGINT);
    _exit(0);
}

TEST(linux_host, interrupt_restores_then_ends_the_process) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(interrupted_child(), ::testing::KilledBySignal(SIGINT), "terminal restored");
}

}  // namespace
