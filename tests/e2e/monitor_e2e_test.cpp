// The node monitor end to end: the built door on a listen: line with no
// local display, a caller on the telnet port, and `rankscope --monitor`
// in pseudo-terminals read back through libvterm. The sysop's keys from a
// monitor, chat both ways, two monitors, one that never reads, another
// user's refused, the directory's and socket's modes, a stale socket, a
// second door for the same node, the sysop's terminal and a monitor at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/monitor_protocol.h"
#include "platform/screen.h"
#include "support/free_port.h"
#include "support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

// Wait until `done` holds, calling `step` meanwhile; false after `limit`.
bool eventually(const std::function<bool()>& done, const std::function<void()>& step = [] { std::this_thread::sleep_for(10ms); },
                std::chrono::milliseconds limit = 20s) {
    auto end = steady::now() + limit;
    while (!done()) {
        if (steady::now() > end) return false;
        step();
    }
    return true;
}

// The exit code of a child, -1 while it runs.
int reap(pid_t& pid, int& code) {
    if (pid <= 0) return code;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return code;
}

// Settings for a child: NAME=VALUE sets, NAME alone unsets.
void apply_env(const std::vector<std::string>& env) {
    for (const auto& e : env) {
        auto eq = e.find('=');
        if (eq == std::string::npos)
            unsetenv(e.c_str());
        else
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
}

// A temporary directory with the sample board (its drop file made remote,
// so the caller on the line gets the screens) and a monitor directory.
class board_dir {
public:
    explicit board_dir(bool remote = true) {
        char pattern[] = "/tmp/rankscope-monitor-e2e-XXXXXX";
        root_ = mkdtemp(pattern);
        chmod(root_.c_str(), 0711);  // another user's monitor may reach the monitor directory's door
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board() + " >/dev/null 2>&1";
        made_ = std::system(command.c_str()) == 0;
        std::ifstream in(board() + "/DORINFO1.DEF", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string drop = s.str();
        const std::pair<const char*, const char*> remote_lines[] = {{"\r\nCOM0\r\n", "\r\nCOM1\r\n"},
                                                                    {"\r\n0 BAUD,N,8,1\r\n", "\r\n38400 BAUD,N,8,1\r\n"}};
        for (auto [from, to] : remote_lines) {
            if (!remote) break;
            auto at = drop.find(from);
            if (at != std::string::npos) drop.replace(at, std::strlen(from), to);
        }
        std::ofstream(board() + "/DORINFO1.DEF", std::ios::binary) << drop;
    }
    ~board_dir() { fs::remove_all(root_); }
    bool made() const { return made_; }
    std::string board() const { return root_ + "/board"; }
    std::string monitors() const { return root_ + "/mon"; }
    std::string sock(int node = 1) const { return monitors() + "/node" + std::to_string(node) + ".sock"; }

private:
    std::string root_;
    bool made_ = false;
};

// The door on a listen: port, no local display, its standard error kept.
class door_process {
public:
    door_process(const board_dir& b, std::vector<std::string> env = {}) : port_(free_port()) {
        char err_name[] = "/tmp/rankscope-door-err-XXXXXX";
        int err = mkstemp(err_name);
        err_path_ = err_name;
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(b.board().c_str()) != 0) _exit(120);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            for (const char* name : {"DOOR_LINE", "DOOR_LOCAL", "DOOR_MONITOR", "COMSPEC", "RANKSCOPE_INI"}) unsetenv(name);
            setenv("DOOR_LINE", ("listen:127.0.0.1:" + std::to_string(port_)).c_str(), 1);
            setenv("DOOR_LOCAL", "none", 1);
            setenv("DOOR_MONITOR", b.monitors().c_str(), 1);
            apply_env(env);
            execl(RANKSCOPE_BINARY, "rankscope", ".", "-", "1", static_cast<char*>(nullptr));
            _exit(121);
        }
        close(err);
    }
    ~door_process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (caller_ >= 0) close(caller_);
        unlink(err_path_.c_str());
    }

    // Connect as the caller (the door waits for one before it starts).
    bool call() {
        return eventually([&] {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                caller_ = fd;
                return true;
            }
            close(fd);
            return false;
        });
    }
    void type(const std::string& keys) {
        ASSERT_EQ(send(caller_, keys.data(), keys.size(), MSG_NOSIGNAL), static_cast<ssize_t>(keys.size()));
    }
    // The caller's bytes until `needle` arrives after `from`; false after `limit`.
    bool caller_gets(const std::string& needle, size_t from = 0, std::chrono::milliseconds limit = 20s) {
        return eventually([&] { return received_.find(needle, from) != std::string::npos; }, [&] { read_caller(50); }, limit);
    }
    size_t received_size() const { return received_.size(); }
    int exit_code() {
        eventually([&] { return reap(pid_, code_) >= 0; }, [&] {
            read_caller(0);
            std::this_thread::sleep_for(10ms);
        });
        return code_;
    }
    bool running() { return reap(pid_, code_) < 0; }
    pid_t pid() const { return pid_; }
    std::string errors() const {
        std::ifstream in(err_path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    void read_caller(int ms) {
        if (caller_ < 0) return;
        pollfd p{caller_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return;
        char buf[8192];
        ssize_t n = recv(caller_, buf, sizeof buf, 0);
        if (n > 0) received_.append(buf, static_cast<size_t>(n));
    }

    int port_;
    pid_t pid_ = -1;
    int code_ = -1;
    int caller_ = -1;
    std::string received_;
    std::string err_path_;
};

// `rankscope --monitor N` in a pseudo-terminal of 80 by 26 (the screen and
// the monitor's own row), read through libvterm.
class monitor_terminal {
public:
    monitor_terminal(const board_dir& b, int node = 1)
        : monitor_terminal({"DOOR_MONITOR=" + b.monitors()}, {std::to_string(node)}) {}
    // With settings of its own (NAME=VALUE, or NAME alone: unset) and the arguments after --monitor.
    monitor_terminal(const std::vector<std::string>& env, std::vector<std::string> args) {
        winsize ws{};
        ws.ws_row = 26;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            apply_env(env);
            std::vector<char*> argv{const_cast<char*>("rankscope"), const_cast<char*>("--monitor")};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(RANKSCOPE_BINARY, argv.data());
            _exit(121);
        }
    }
    ~monitor_terminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool row_has(int row, const std::string& text) const { return term_.row_ascii(row, 80).find(text) != std::string::npos; }
    bool shows(const std::string& text) const {
        for (int row = 1; row <= 26; ++row)
            if (row_has(row, text)) return true;
        return false;
    }
    bool sees(const std::function<bool()>& done) {
        return eventually(done, [&] { read(50); });
    }
    bool sees(const std::string& text) {
        return sees([&] { return shows(text); });
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int exit_code() {
        eventually([&] { return reap(pid_, code_) >= 0; }, [&] { read(10); });
        read(50);
        return code_;
    }
    std::string screen_text() const {
        std::string all;
        for (int row = 1; row <= 26; ++row) all += term_.row_ascii(row, 80) + "\n";
        return all;
    }

private:
    void read(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return;
        char buf[8192];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) term_.feed(std::string(buf, static_cast<size_t>(n)));
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int code_ = -1;
    replay::vterm_screen term_{80, 26};
};

// rankscope with arguments, as `user`, its standard output and exit code.
std::pair<int, std::string> run_rankscope(const board_dir& b, const std::vector<std::string>& args, uid_t user = geteuid(),
                                          const std::string& monitor_dir = {}, const std::vector<std::string>& env = {}) {
    int out[2];
    if (pipe(out) != 0) return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        if (user != geteuid() && (setgid(user) != 0 || setuid(user) != 0)) _exit(122);
        setenv("DOOR_MONITOR", monitor_dir.empty() ? b.monitors().c_str() : monitor_dir.c_str(), 1);
        apply_env(env);
        std::vector<char*> argv{const_cast<char*>("rankscope")};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(RANKSCOPE_BINARY, argv.data());
        _exit(121);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

bool socket_answers(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// A monitor of the test's own on a node's socket, speaking the protocol
// directly: it may send what `rankscope --monitor` never would.
struct raw_monitor {
    explicit raw_monitor(const std::string& path) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~raw_monitor() {
        if (fd >= 0) close(fd);
    }
    void send_keys(std::vector<uint16_t> keys) {
        std::string bytes;
        platform::monitor::put_keys(bytes, keys.data(), keys.size());
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // The latest facts, once `done` holds for them; false after a while.
    bool facts_become(const std::function<bool(const platform::session_facts&)>& done) {
        return eventually([&] { return seen && done(last); }, [&] {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) return;
            uint8_t buf[65536];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.feed(buf, static_cast<size_t>(n));
            while (auto m = in.next())
                if (m->type == platform::monitor::kind::facts) {
                    last = m->facts;
                    seen = true;
                }
        });
    }
    int fd = -1;
    platform::monitor::reader in{platform::monitor::side::monitor};
    platform::session_facts last;
    bool seen = false;
};

// Run `body` in a child as `user`: its exit code (122 when the user could not be taken).
int as_user(uid_t user, const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(user) != 0 || setuid(user) != 0) _exit(122);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Not a door: a process that serves a node's socket at `path` as `user`
// (bound as the test's user, so that it may sit in a directory the user
// could not write to; listening as `user`, whose credentials a monitor then
// sees), drawing a password prompt and keeping what it is sent. Another
// local user's trap for the sysop's keys.
class fake_door {
public:
    fake_door(const std::string& path, uid_t user) {
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        bound_ = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        pid_ = fork();
        if (pid_ == 0) {
            if (user != geteuid() && (setgid(user) != 0 || setuid(user) != 0)) _exit(122);
            if (listen(s, 4) != 0) _exit(123);
            for (;;) {
                int c = accept(s, nullptr, nullptr);
                if (c < 0) continue;
                platform::screen trap;
                trap.cputs("Type your password:");
                platform::session_facts f;
                f.node = 1;
                std::snprintf(f.caller, sizeof f.caller, "Type your password");
                std::string bytes;
                platform::monitor::put_hello(bytes);
                platform::monitor::put_facts(bytes, f);
                platform::monitor::put_screen(bytes, trap);
                send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                char buf[512];
                while (recv(c, buf, sizeof buf, 0) > 0) {}
                close(c);
            }
        }
        close(s);
    }
    ~fake_door() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool bound() const { return bound_; }

private:
    pid_t pid_ = -1;
    bool bound_ = false;
};

// A started door with its caller on the first screen and its socket published.
#define START_DOOR(board, door)                                                               \
    ASSERT_TRUE(board.made());                                                                \
    ASSERT_TRUE(door.call());                                                                 \
    ASSERT_TRUE(door.caller_gets("NUMBER ONE top caller"));                                   \
    ASSERT_TRUE(eventually([&] { return socket_answers(board.sock()); })) << door.errors();

TEST(monitor_e2e, sysop_at_a_monitor_sees_the_node_chats_and_hangs_up) {
    board_dir board;
    door_process door(board);
    START_DOOR(board, door);

    monitor_terminal mon(board);
    ASSERT_TRUE(mon.sees([&] { return mon.shows("NUMBER ONE top caller") && mon.row_has(25, "[F9]=Help"); }))
        << mon.screen_text();
    EXPECT_TRUE(mon.row_has(24, "Alice Brown of Decatur, Il at 38400 baud"));
    EXPECT_TRUE(mon.row_has(26, "Ctrl-]")) << "the detach key on the last row";

    mon.type("\x1b[20~");  // F9
    ASSERT_TRUE(mon.sees([&] { return mon.row_has(24, "Alt: [C]hat [H]angup"); })) << mon.screen_text();
    mon.type("\x1bOP");  // F1
    ASSERT_TRUE(mon.sees([&] { return mon.row_has(25, "[F9]=Help"); }));

    size_t before_chat = door.received_size();
    mon.type("\x1b" "c");  // Alt-C
    ASSERT_TRUE(door.caller_gets("Sysop breaking in for chat", before_chat)) << "the caller is told";
    mon.type("hi caller");
    EXPECT_TRUE(door.caller_gets("hi caller", before_chat));
    door.type("hello sysop");
    EXPECT_TRUE(mon.sees("hello sysop")) << mon.screen_text();
    auto [list_code, listing] = run_rankscope(board, {"--monitor"});
    EXPECT_NE(listing.find("60 min  chatting"), std::string::npos) << listing;

    mon.type("\x1bh");  // Alt-H
    EXPECT_EQ(door.exit_code(), 2);
    EXPECT_EQ(mon.exit_code(), 0);
    EXPECT_TRUE(mon.shows("the session ended with errorlevel 2")) << mon.screen_text();
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.sock()))) << "the door removed its socket";
}

TEST(monitor_e2e, two_monitors_watch_and_either_takes_the_sysop_keys) {
    board_dir board;
    std::string shell_ran = board.monitors() + ".shell-ran";
    door_process door(board, {"COMSPEC=touch " + shell_ran});
    START_DOOR(board, door);
    monitor_terminal a(board), b(board);
    ASSERT_TRUE(a.sees("NUMBER ONE top caller"));
    ASSERT_TRUE(b.sees("NUMBER ONE top caller"));

    b.type("\x1bj");  // Alt-J: not sent, the shell would be out of the monitor's sight
    b.type("\x1bk");  // Alt-K: the caller's keyboard off
    EXPECT_TRUE(a.sees([&] { return a.row_has(24, "[Keyboard]"); }));
    EXPECT_TRUE(b.sees([&] { return b.row_has(24, "[Keyboard]"); }));
    a.type("\x1bk");
    EXPECT_TRUE(b.sees([&] { return !b.row_has(24, "[Keyboard]"); }));
    EXPECT_FALSE(fs::exists(shell_ran)) << "Alt-J from a monitor ran the shell";

    a.type("\x1d");  // Ctrl-]: a detaches, the node runs on
    EXPECT_EQ(a.exit_code(), 0);
    EXPECT_TRUE(a.shows("Detached from node 1")) << a.screen_text();
    door.type("1");
    EXPECT_TRUE(b.sees("NUMBER ONE top uploader"));
    EXPECT_TRUE(door.running());
}

TEST(monitor_e2e, a_monitor_that_never_reads_does_not_slow_the_caller) {
    board_dir board;
    door_process door(board);
    START_DOOR(board, door);
    int idle = socket(AF_UNIX, SOCK_STREAM, 0);
    int small = 4096;
    setsockopt(idle, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", board.sock().c_str());
    ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    const char* ends[] = {"NUMBER ONE top uploader", "NUMBER ONE top downloader", "NUMBER ONE top message writer",
                          "NUMBER ONE top caller"};
    for (int round = 0; round < 40; ++round)
        for (int screen = 0; screen < 4; ++screen) {
            size_t from = door.received_size();
            auto asked = steady::now();
            door.type(std::string(1, static_cast<char>('1' + screen)));
            ASSERT_TRUE(door.caller_gets(ends[screen], from)) << round << " " << screen;
            EXPECT_LT(steady::now() - asked, 2000ms) << "round " << round << ", screen " << screen;
        }
    close(idle);
    monitor_terminal late(board);
    EXPECT_TRUE(late.sees("NUMBER ONE top caller")) << "the door still serves monitors";
}

TEST(monitor_e2e, another_users_monitor_is_refused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a monitor as nobody";
    board_dir board;
    door_process door(board);
    START_DOOR(board, door);

    auto [code, said] = run_rankscope(board, {"--monitor", "1"}, nobody);
    if (code == 121) GTEST_SKIP() << "nobody cannot run " << RANKSCOPE_BINARY << " from this checkout";
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("belongs to user 0"), std::string::npos) << said << " (the directory is the door user's alone)";

    // Even with the directory and socket opened to all, the door lets no other user in.
    ASSERT_EQ(chmod(board.monitors().c_str(), 0711), 0);
    ASSERT_EQ(chmod(board.sock().c_str(), 0666), 0);
    std::string path = board.sock();
    int heard = as_user(nobody, [&] {
        raw_monitor m(path);
        if (m.fd < 0) return 2;
        char byte;
        return recv(m.fd, &byte, 1, 0) == 0 ? 0 : 1;  // closed unheard: not even a hello
    });
    EXPECT_EQ(heard, 0) << "another user's connection is closed unheard";

    size_t from = door.received_size();
    door.type("2");
    EXPECT_TRUE(door.caller_gets("NUMBER ONE top downloader", from)) << "the caller noticed nothing";
    auto [list_code, listing] = run_rankscope(board, {"--monitor"});
    EXPECT_EQ(list_code, 0);
    EXPECT_NE(listing.find("Alice Brown"), std::string::npos) << listing << " (the door's own user is let in)";
}

// A monitor of the doors' user watches only what that user's doors serve: a
// directory that is another's, shared or a link, or a socket served by
// another user, is refused with the reason, before a key could be sent.
TEST(monitor_e2e, the_monitor_trusts_only_the_doors_users_directory_and_sockets) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as nobody";
    struct trap_case {
        const char* what;
        // Lays the monitor directory out at `base`; returns the socket path the trap serves.
        std::function<std::string(const std::string& base)> lay_out;
        uid_t trap_user;
        const char* said;
    } cases[] = {
        {"the default directory made first by another user",
         [](const std::string& base) {
             mkdir(base.c_str(), 0700);
             if (chown(base.c_str(), nobody, nobody) != 0) {}
             return base + "/node1.sock";
         },
         nobody, "belongs to user 65534"},
        {"a socket in the user's own directory served by another user",
         [](const std::string& base) {
             mkdir(base.c_str(), 0700);
             return base + "/node1.sock";
         },
         nobody, "served by user 65534"},
        {"the directory a symbolic link",
         [](const std::string& base) {
             mkdir((base + ".real").c_str(), 0700);
             symlink((base + ".real").c_str(), base.c_str());
             return base + ".real/node1.sock";
         },
         geteuid(), "symbolic link"},
        {"a directory others may write to",
         [](const std::string& base) {
             mkdir(base.c_str(), 0700);
             chmod(base.c_str(), 0773);
             return base + "/node1.sock";
         },
         geteuid(), "may be written by others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        board_dir board;
        std::string runtime = board.monitors() + ".run";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        fake_door trap(c.lay_out(runtime + "/rankscope"), c.trap_user);
        ASSERT_TRUE(trap.bound());
        std::vector<std::string> env{"DOOR_MONITOR=", "XDG_RUNTIME_DIR=" + runtime};
        for (const std::vector<std::string>& args : {std::vector<std::string>{"--monitor", "1"}, {"--monitor"}}) {
            auto [code, said] = run_rankscope(board, args, geteuid(), {}, env);
            EXPECT_EQ(code, 1) << args.size() << ": " << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_EQ(said.find("Type your password"), std::string::npos) << said;
        }
        fs::remove_all(runtime);
    }
}

// Root watches another user's node by naming that user's directory: then
// that user's directory and sockets are the trusted ones.
TEST(monitor_e2e, root_watches_another_users_node_by_naming_the_directory) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as nobody";
    board_dir board;
    std::string theirs = board.monitors() + ".theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), nobody, nobody), 0);
    fake_door door(theirs + "/node1.sock", nobody);  // stands in for nobody's door
    ASSERT_TRUE(door.bound());
    auto [code, listing] = run_rankscope(board, {"--monitor"}, geteuid(), theirs);
    EXPECT_EQ(code, 0) << listing;
    EXPECT_NE(listing.find("   1  Type your password"), std::string::npos) << listing;
    // Not named, the same directory is no one's to trust.
    std::tie(code, listing) = run_rankscope(board, {"--monitor"}, geteuid(), {}, {"DOOR_MONITOR", "XDG_RUNTIME_DIR", "TMPDIR=" + theirs + "/.."});
    EXPECT_EQ(listing.find("Type your password"), std::string::npos) << listing;
}

// Root with no node of its own is told where other users' nodes would be.
TEST(monitor_e2e, root_with_no_node_is_told_where_other_users_nodes_are) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    board_dir board;
    std::string temp = board.monitors() + ".tmp";
    ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
    std::string theirs = temp + "/rankscope-65534";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), nobody, nobody), 0);
    std::vector<std::string> env{"DOOR_MONITOR=", "XDG_RUNTIME_DIR", "TMPDIR=" + temp};
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--monitor"}, {"--monitor", "1"}}) {
        auto [code, said] = run_rankscope(board, args, geteuid(), {}, env);
        EXPECT_NE(said.find("DOOR_MONITOR=" + theirs + " rankscope --monitor"), std::string::npos) << said;
    }
    auto [code, said] = run_rankscope(board, {"--monitor"}, geteuid(), theirs);
    EXPECT_EQ(code, 0);
    EXPECT_NE(said.find("No live nodes in " + theirs), std::string::npos) << said;
    EXPECT_EQ(said.find("DOOR_MONITOR="), std::string::npos) << "a named directory needs no hint: " << said;
}

// A monitor's keys are the sysop's, but for the shell: it would run on the
// door's own terminal, out of the monitor's sight.
TEST(monitor_e2e, a_monitor_sending_the_shell_key_gets_no_shell) {
    board_dir board;
    std::string shell_ran = board.monitors() + ".shell-ran";
    door_process door(board, {"COMSPEC=touch " + shell_ran});
    START_DOOR(board, door);
    raw_monitor m(board.sock());
    ASSERT_GE(m.fd, 0);
    m.send_keys({0x2400, 0x2500});  // Alt-J, then Alt-K: the caller's keyboard off
    ASSERT_TRUE(m.facts_become([](const platform::session_facts& f) { return f.keyboard_off; }));
    EXPECT_FALSE(fs::exists(shell_ran)) << "the shell ran for a monitor";
    EXPECT_TRUE(door.running());
}

// Two boards of one user, each with a node 1, publish side by side in the
// default directory; the monitor lists both under their names and attaches
// to the one named.
TEST(monitor_e2e, two_boards_of_one_user_keep_their_nodes_apart) {
    board_dir one, two;
    std::string runtime = one.monitors() + ".run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    std::vector<std::string> env{"DOOR_MONITOR=", "XDG_RUNTIME_DIR=" + runtime};
    door_process a(one, env), b(two, env);
    ASSERT_TRUE(one.made() && two.made());
    for (auto* d : {&a, &b}) {
        ASSERT_TRUE(d->call());
        ASSERT_TRUE(d->caller_gets("NUMBER ONE top caller"));
    }
    std::vector<std::string> boards;
    ASSERT_TRUE(eventually([&] {
        boards.clear();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(runtime + "/rankscope", ec))
            if (socket_answers(e.path().string() + "/node1.sock")) boards.push_back(e.path().filename().string());
        return boards.size() == 2;
    })) << a.errors() << b.errors();
    EXPECT_EQ(a.errors().find("already published"), std::string::npos) << a.errors();
    EXPECT_EQ(b.errors().find("already published"), std::string::npos) << b.errors();

    auto [code, listing] = run_rankscope(one, {"--monitor"}, geteuid(), {}, env);
    EXPECT_EQ(code, 0);
    for (const auto& name : boards) EXPECT_NE(listing.find("Board " + name + "\n"), std::string::npos) << listing;
    size_t first = listing.find("   1  Alice Brown");
    ASSERT_NE(first, std::string::npos) << listing;
    EXPECT_NE(listing.find("   1  Alice Brown", first + 1), std::string::npos) << listing;

    std::tie(code, listing) = run_rankscope(one, {"--monitor", "1"}, geteuid(), {}, env);
    EXPECT_EQ(code, 1);
    EXPECT_NE(listing.find("more than one board"), std::string::npos) << listing;

    // The board by its name; the door of the other board runs on.
    std::string name = boards[0];
    monitor_terminal mon(env, {name, "1"});
    ASSERT_TRUE(mon.sees("NUMBER ONE top caller")) << mon.screen_text();
    mon.type("\x1bh");
    EXPECT_EQ(mon.exit_code(), 0);
    std::string hung_up = runtime + "/rankscope/" + name + "/node1.sock";
    EXPECT_TRUE(eventually([&] { return !a.running() || !b.running(); }));
    EXPECT_TRUE(a.running() != b.running()) << "one door hung up, the other runs on";
    EXPECT_FALSE(fs::exists(fs::symlink_status(hung_up)));
}

// The monitor directory swapped for a link while the door runs: at its end,
// however it comes, the door removes its own socket and nothing in the
// link's target.
TEST(monitor_e2e, a_directory_swapped_for_a_link_loses_nothing_at_the_end) {
    for (int sig : {SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(sig);
        board_dir board;
        door_process door(board);
        START_DOOR(board, door);
        std::string target = board.monitors() + ".target", moved = board.monitors() + ".moved";
        ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
        std::ofstream(target + "/node1.sock") << "someone else's";
        ASSERT_EQ(rename(board.monitors().c_str(), moved.c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), board.monitors().c_str()), 0);
        kill(door.pid(), sig);
        door.exit_code();
        EXPECT_TRUE(fs::exists(target + "/node1.sock")) << "the door removed a file in the link's target";
        EXPECT_FALSE(fs::exists(fs::symlink_status(moved + "/node1.sock"))) << "its own socket is gone";
    }
}

TEST(monitor_e2e, private_modes_stale_sockets_replaced_and_removed_at_a_signal) {
    board_dir board;
    ASSERT_EQ(mkdir(board.monitors().c_str(), 0700), 0);
    for (int node : {1, 7}) {  // sockets of doors that died
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", board.sock(node).c_str());
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(s);
    }
    door_process door(board);
    START_DOOR(board, door);
    struct stat st {};
    ASSERT_EQ(stat(board.monitors().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(board.sock().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto [code, listing] = run_rankscope(board, {"--monitor"});
    EXPECT_EQ(code, 0);
    EXPECT_NE(listing.find("   1  Alice Brown"), std::string::npos) << listing;
    EXPECT_NE(listing.find("60 min  in the door"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("   7  "), std::string::npos) << listing;
    std::istringstream rows(listing);
    for (std::string row; std::getline(rows, row);) {
        size_t columns = 0;
        for (unsigned char c : row) columns += (c & 0xC0) != 0x80;  // UTF-8 characters
        EXPECT_LE(columns, 79u) << "the list fits an 80-column terminal: " << row;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.sock(7)))) << "the listing removed the dead node's socket";
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.monitors() + "/node7.lock"))) << "and the lock it took for it";

    kill(door.pid(), SIGTERM);
    EXPECT_EQ(door.exit_code(), 1) << "a termination signal ends the session as a carrier loss";
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.sock())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.monitors() + "/node1.lock"))) << "the lock file goes too";
}

// The listing clears a dead door's socket only under the node's lock: while
// a door holds the lock (it is publishing that node just now), the socket stays.
TEST(monitor_e2e, the_listing_clears_a_dead_socket_only_when_no_door_holds_the_node) {
    board_dir board;
    ASSERT_EQ(mkdir(board.monitors().c_str(), 0700), 0);
    int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", board.sock(2).c_str());
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(dead);
    int lock = open((board.monitors() + "/node2.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    run_rankscope(board, {"--monitor"});
    EXPECT_TRUE(fs::exists(fs::symlink_status(board.sock(2)))) << "removed under a door's lock";
    close(lock);
    run_rankscope(board, {"--monitor"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.sock(2)))) << "a dead door's socket stays";
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.monitors() + "/node2.lock"))) << "its lock file stays";
}

TEST(monitor_e2e, a_second_door_for_a_published_node_publishes_nothing) {
    board_dir board;
    door_process first(board);
    START_DOOR(board, first);
    door_process second(board);
    ASSERT_TRUE(second.call());
    ASSERT_TRUE(second.caller_gets("NUMBER ONE top caller")) << "the second door serves its caller all the same";
    EXPECT_TRUE(eventually([&] { return second.errors().find("already published") != std::string::npos; }))
        << second.errors();

    monitor_terminal mon(board);
    ASSERT_TRUE(mon.sees("NUMBER ONE top caller"));
    mon.type("\x1bh");
    EXPECT_EQ(first.exit_code(), 2) << "the monitor reached the first door";
    EXPECT_TRUE(second.running());
}

TEST(monitor_e2e, a_relative_monitor_directory_is_a_start_up_failure) {
    board_dir board;
    ASSERT_TRUE(board.made());
    // The door's standard output and error are one pipe, as a board's to
    // its caller: the caller is told in one plain line, the sysop's text
    // goes to the log. The monitor has no caller.
    for (const std::vector<std::string>& args : {std::vector<std::string>{board.board(), "-", "1"}, {"--monitor"}}) {
        auto [code, said] = run_rankscope(board, args, geteuid(), "mon");
        EXPECT_EQ(code, 0) << args[0];
        bool door = args[0] != "--monitor";
        EXPECT_EQ(said.find("Critical Error [RANKSCOPE]: DOOR_MONITOR: the monitor directory must be an absolute path") !=
                      std::string::npos,
                  !door)
            << said;
        EXPECT_EQ(said.find("This door is not set up yet; the sysop has been told.") != std::string::npos, door) << said;
    }
}

// DOOR_LOCAL=tty and a monitor: both show the screen, both take sysop keys.
TEST(monitor_e2e, sysop_terminal_and_monitor_together) {
    board_dir board(false);  // the sample board's own local session
    ASSERT_TRUE(board.made());
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(board.board().c_str()) != 0) _exit(120);
        unsetenv("DOOR_LINE");
        unsetenv("COMSPEC");
        setenv("DOOR_LOCAL", "tty", 1);
        setenv("DOOR_MONITOR", board.monitors().c_str(), 1);
        execl(RANKSCOPE_BINARY, "rankscope", ".", "-", "1", static_cast<char*>(nullptr));
        _exit(121);
    }
    replay::vterm_screen local(80, 25);
    auto local_shows = [&](int row, const std::string& text) {
        return local.row_ascii(row, 80).find(text) != std::string::npos;
    };
    auto read_local = [&] {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) return;
        char buf[8192];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) local.feed(std::string(buf, static_cast<size_t>(n)));
    };
    int code = -1;
    ASSERT_TRUE(eventually([&] { return socket_answers(board.sock()); }, read_local));
    {
        monitor_terminal mon(board);
        EXPECT_TRUE(mon.sees([&] { return mon.row_has(25, "[F9]=Help"); }));
        mon.type("\x1b[20~");  // F9 at the monitor
        EXPECT_TRUE(eventually([&] { return local_shows(24, "Alt: [C]hat"); }, read_local)) << "on the sysop's terminal";
        EXPECT_TRUE(mon.sees([&] { return mon.row_has(24, "Alt: [C]hat"); }));
        write(master, "\x1bOP", 3);  // F1 at the sysop's terminal
        EXPECT_TRUE(mon.sees([&] { return mon.row_has(25, "[F9]=Help"); })) << "on the monitor";
        write(master, "q", 1);
        EXPECT_TRUE(eventually([&] { return reap(pid, code) >= 0; }, read_local));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(mon.exit_code(), 0);
        EXPECT_TRUE(mon.shows("errorlevel 0 (the caller quit)")) << mon.screen_text();
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
}

}  // namespace
