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
            for (auto& e : env) putenv(e.data());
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
    monitor_terminal(const board_dir& b, int node = 1) {
        winsize ws{};
        ws.ws_row = 26;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            setenv("DOOR_MONITOR", b.monitors().c_str(), 1);
            std::string n = std::to_string(node);
            execl(RANKSCOPE_BINARY, "rankscope", "--monitor", n.c_str(), static_cast<char*>(nullptr));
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
                                          const std::string& monitor_dir = {}) {
    int out[2];
    if (pipe(out) != 0) return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        if (user != geteuid() && (setgid(user) != 0 || setuid(user) != 0)) _exit(122);
        setenv("DOOR_MONITOR", monitor_dir.empty() ? b.monitors().c_str() : monitor_dir.c_str(), 1);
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
    EXPECT_NE(said.find("permission denied"), std::string::npos) << said << " (the directory is the door user's alone)";

    // Even with the directory and socket opened to all, the door lets no other user in.
    ASSERT_EQ(chmod(board.monitors().c_str(), 0711), 0);
    ASSERT_EQ(chmod(board.sock().c_str(), 0666), 0);
    std::tie(code, said) = run_rankscope(board, {"--monitor", "1"}, nobody);
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("refused the connection"), std::string::npos) << said;

    size_t from = door.received_size();
    door.type("2");
    EXPECT_TRUE(door.caller_gets("NUMBER ONE top downloader", from)) << "the caller noticed nothing";
    auto [list_code, listing] = run_rankscope(board, {"--monitor"});
    EXPECT_EQ(list_code, 0);
    EXPECT_NE(listing.find("Alice Brown"), std::string::npos) << listing << " (the door's own user is let in)";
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

    kill(door.pid(), SIGTERM);
    EXPECT_EQ(door.exit_code(), 1) << "a termination signal ends the session as a carrier loss";
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.sock())));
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
    for (const std::vector<std::string>& args : {std::vector<std::string>{board.board(), "-", "1"}, {"--monitor"}}) {
        auto [code, said] = run_rankscope(board, args, geteuid(), "mon");
        EXPECT_EQ(code, 0) << args[0];
        EXPECT_NE(said.find("Critical Error [RANKSCOPE]: DOOR_MONITOR: the monitor directory must be an absolute path"),
                  std::string::npos)
            << said;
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
