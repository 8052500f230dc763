// The door's side of the node monitor on real sockets: where and how the
// node is published (modes, a stale socket, a node another door holds, a
// live socket found in its place, an unfit directory, boards' names), that
// a door removes only the socket it made, the screen and facts every monitor
// gets, keys merged with the local keyboard's (the shell's refused), and a
// monitor that sends garbage or never reads costing the door nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/monitor.h"
#include "platform/linux/posix.h"
#include "platform/monitor_protocol.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "support/fakes.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// A socket bound at `path` by someone else, listening when `listening`.
int bind_at(const std::string& path, bool listening) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && listen(fd, 4) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

int connect_to(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether someone listens on the socket at `path`.
bool answers(const std::string& path) {
    int fd = connect_to(path);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

// A monitor on the test's side of the socket: what it read, decoded, and
// its mirror of the door's screen.
struct test_monitor {
    explicit test_monitor(const std::string& path) : fd(connect_to(path)) {}
    ~test_monitor() {
        if (fd >= 0) close(fd);
    }
    // Read what has arrived; false once the door has closed the socket.
    bool read_now() {
        for (;;) {
            uint8_t buf[65536];
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) return false;
            if (n < 0) return true;
            in.feed(buf, static_cast<size_t>(n));
            while (auto m = in.next()) {
                monitor::apply(*m, mirror);
                got.push_back(*m);
            }
        }
    }
    void send_bytes(const std::string& bytes) { ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    void send_keys(std::initializer_list<uint16_t> keys) {
        std::vector<uint16_t> k(keys);
        std::string bytes;
        monitor::put_keys(bytes, k.data(), k.size());
        send_bytes(bytes);
    }
    bool has(monitor::kind type) const {
        for (const auto& m : got)
            if (m.type == type) return true;
        return false;
    }
    int fd;
    monitor::reader in{monitor::side::monitor};
    screen mirror;
    std::vector<monitor::message> got;
};

class monitor_server : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/rankscope-monitor-XXXXXX";
        base_ = mkdtemp(pattern);
        dir_ = base_ + "/mon";
        session_facts f;
        f.node = 3;
        std::snprintf(f.caller, sizeof f.caller, "Alice Brown");
        f.time_left = 42;
        set_facts(f);
    }
    void TearDown() override {
        server_.reset();
        other_.reset();
        set_facts({});
        fs::remove_all(base_);
    }

    void start() {
        server_ = linux_backend::make_monitor(model_, dir_, nullptr, &local_keys_, false);  // notes on standard error
        turn();
    }
    void turn() { server_->turn(++tick_); }
    std::string sock() const { return dir_ + "/node3.sock"; }

    void expect_mirror(const test_monitor& m) const {
        for (int row = 1; row <= 25; ++row) {
            ASSERT_EQ(m.mirror.row_text(row), model_.row_text(row)) << row;
            ASSERT_EQ(m.mirror.row_attrs(row), model_.row_attrs(row)) << row;
        }
        EXPECT_EQ(m.mirror.cursor_col(), model_.cursor_col());
        EXPECT_EQ(m.mirror.cursor_row(), model_.cursor_row());
    }

    std::string base_, dir_;
    screen model_;
    fake::keyboard local_keys_;
    std::unique_ptr<linux_backend::node_monitor> server_;
    uint32_t tick_ = 100;
    // A second door and a foreign socket, for the cases that need them.
    screen other_model_;
    fake::keyboard other_keys_;
    std::unique_ptr<linux_backend::node_monitor> other_;
    int foreign_ = -1;
};

TEST_F(monitor_server, publishes_privately_replacing_a_stale_socket_and_removes_it_at_the_end) {
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    {  // a socket left by a door that died: bound, never removed
        int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock().c_str());
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(stale);
        ASSERT_EQ(connect_to(sock()), -1);
    }
    start();
    struct stat st {};
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(sock().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    test_monitor m(sock());
    ASSERT_GE(m.fd, 0) << "the stale socket is replaced by a live one";
    turn();
    EXPECT_TRUE(m.read_now());
    ASSERT_FALSE(m.got.empty());
    EXPECT_EQ(m.got[0].type, monitor::kind::hello);

    server_->ended(2);
    EXPECT_FALSE(m.read_now()) << "closed after the end";
    ASSERT_TRUE(m.has(monitor::kind::ended));
    EXPECT_EQ(m.got.back().errorlevel, 2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(sock()))) << "the socket removed";
}

TEST_F(monitor_server, a_node_held_by_a_running_door_is_not_taken_over) {
    start();
    fake::keyboard other_keys;
    screen other_model;
    testing::internal::CaptureStderr();
    auto second = linux_backend::make_monitor(other_model, dir_, nullptr, &other_keys, false);
    second->turn(1);
    second.reset();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("node 3 is already published"), std::string::npos) << said;

    test_monitor m(sock());
    ASSERT_GE(m.fd, 0) << "the first door's socket is still there";
    turn();
    m.read_now();
    EXPECT_TRUE(m.has(monitor::kind::hello));
}

// Only a directory that is the door user's alone holds node sockets.
TEST_F(monitor_server, unfit_directories_are_refused) {
    struct dir_case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool usable;
    } cases[] = {
        {"missing: made", [](const std::string&) {}, true},
        {"private", [](const std::string& d) { mkdir(d.c_str(), 0700); }, true},
        {"others may enter, not write", [](const std::string& d) { mkdir(d.c_str(), 0700); chmod(d.c_str(), 0711); }, true},
        {"group-writable", [](const std::string& d) { mkdir(d.c_str(), 0700); chmod(d.c_str(), 0770); }, false},
        {"world-writable", [](const std::string& d) { mkdir(d.c_str(), 0700); chmod(d.c_str(), 01777); }, false},
        {"a symbolic link", [](const std::string& d) { mkdir((d + ".real").c_str(), 0700); symlink((d + ".real").c_str(), d.c_str()); }, false},
        {"a file", [](const std::string& d) { close(creat(d.c_str(), 0600)); }, false},
        {"another user's", [](const std::string& d) { mkdir(d.c_str(), 0700); if (chown(d.c_str(), 65534, 65534) != 0) {} }, geteuid() != 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string dir = base_ + "/case" + std::to_string(n++);
        c.make(dir);
        std::string why;
        EXPECT_EQ(linux_backend::monitor_dir_usable(dir, true, why), c.usable) << c.what << ": " << why;
        if (!c.usable) {
            EXPECT_NE(why.find(dir), std::string::npos) << c.what;
        }
    }
    struct stat st {};
    ASSERT_EQ(stat((base_ + "/case0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(monitor_server, every_monitor_sees_the_screen_and_the_keys_of_all_are_taken) {
    model_.textattr(0x1E);
    model_.cputs("before anyone watched");
    start();
    test_monitor a(sock()), b(sock());
    turn();
    model_.gotoxy(5, 10);
    model_.textattr(0x4F);
    model_.cputs("\xDB\xDC changed");
    set_facts([] {
        session_facts f = facts();
        f.chat = true;
        return f;
    }());
    turn();
    for (auto* m : {&a, &b}) {
        EXPECT_TRUE(m->read_now());
        expect_mirror(*m);
        ASSERT_TRUE(m->has(monitor::kind::facts));
    }
    const monitor::message* last_facts = nullptr;
    for (const auto& m : a.got)
        if (m.type == monitor::kind::facts) last_facts = &m;
    ASSERT_NE(last_facts, nullptr);
    EXPECT_TRUE(last_facts->facts.chat);
    EXPECT_EQ(last_facts->facts.time_left, 42);

    // Keys from both monitors, after the local keyboard's, in the order they came.
    a.send_keys({0x2E00, 0x2368});
    turn();
    b.send_keys({0x1C0D});
    local_keys_.press(0x2300);
    turn();
    std::vector<uint16_t> keys;
    while (server_->key_waiting()) keys.push_back(server_->read_key());
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x2300, 0x2E00, 0x2368, 0x1C0D}));
}

// Whether the door, asleep on the monitor's descriptor, would be woken within `ms`.
bool wakes(const linux_backend::node_monitor& server, int ms) {
    pollfd p{server.wait_fd(), POLLIN, 0};
    return p.fd >= 0 && poll(&p, 1, ms) > 0;
}

// A sleeping door is woken by a monitor's connection, its keys and its
// going, each served in the turn after the wake (whatever the tick), and
// by nothing while nothing happens.
TEST_F(monitor_server, a_sleeping_door_wakes_for_a_monitor_and_only_then) {
    start();
    auto woken_turn = [&] {
        linux_backend::poll_gate::woke();
        server_->turn(tick_);  // the same tick as the turn before
    };
    EXPECT_FALSE(wakes(*server_, 0));
    {
        test_monitor m(sock());
        ASSERT_TRUE(wakes(*server_, 2000)) << "a connection";
        woken_turn();
        EXPECT_FALSE(wakes(*server_, 50)) << "attached, nothing changes";
        m.send_keys({0x2E00});
        ASSERT_TRUE(wakes(*server_, 2000)) << "a key";
        woken_turn();
        ASSERT_TRUE(server_->key_waiting());
        EXPECT_EQ(server_->read_key(), 0x2E00);
        EXPECT_FALSE(wakes(*server_, 50)) << "the key taken";
        EXPECT_TRUE(m.read_now());
        expect_mirror(m);
    }
    ASSERT_TRUE(wakes(*server_, 2000)) << "the monitor gone";
    woken_turn();
    EXPECT_FALSE(wakes(*server_, 50)) << "the monitor let go";
}

// A paste at a monitor: thousands of keys sent at once, taken a key a turn
// as the kernel takes them, all arrive in order.
TEST_F(monitor_server, a_burst_of_keys_is_taken_whole) {
    start();
    test_monitor m(sock());
    turn();
    std::vector<uint16_t> sent;
    std::string bytes;
    for (int frame = 0; frame < 40; ++frame) {
        std::vector<uint16_t> keys;
        for (int i = 0; i < 50; ++i) keys.push_back(static_cast<uint16_t>(0x1E00 + (sent.size() + keys.size()) % 255 + 1));
        monitor::put_keys(bytes, keys.data(), keys.size());
        sent.insert(sent.end(), keys.begin(), keys.end());
    }
    m.send_bytes(bytes);
    std::vector<uint16_t> got;
    for (int i = 0; i < 5000 && got.size() < sent.size(); ++i) {
        turn();
        if (server_->key_waiting()) got.push_back(server_->read_key());
    }
    EXPECT_EQ(got, sent);
}

TEST_F(monitor_server, garbage_from_a_monitor_drops_only_that_monitor) {
    start();
    test_monitor bad(sock()), good(sock());
    turn();
    bad.send_bytes(std::string("\x02\x02\x00\x01\x01", 5));  // a screen, the wrong way
    good.send_keys({0x2E00});
    turn();
    model_.cputs("still drawn");
    turn();
    bool open = true;
    for (int i = 0; i < 50 && open; ++i) open = bad.read_now();
    EXPECT_FALSE(open) << "the monitor that sent garbage is let go";
    EXPECT_TRUE(good.read_now());
    expect_mirror(good);
    ASSERT_TRUE(server_->key_waiting());
    EXPECT_EQ(server_->read_key(), 0x2E00);
    EXPECT_FALSE(server_->key_waiting()) << "the garbage gave no keys";
}

// A monitor that never reads: the door's turns never wait for it, and what the
// monitor finally reads is a sound stream ending in the current screen.
TEST_F(monitor_server, a_monitor_that_never_reads_costs_the_door_nothing) {
    start();
    test_monitor idle(sock());
    turn();
    alarm(30);  // a door that waited for the monitor would stop here for good
    for (int i = 0; i < 200; ++i) {  // some 700 KB of changes, far past what the socket holds
        model_.gotoxy(1, 1);
        model_.textattr(static_cast<uint8_t>(i));
        for (int row = 0; row < 23; ++row) model_.cprintf("%-79d\n", i + row);
        turn();
        server_->flush();
    }
    alarm(0);
    for (int i = 0; i < 200; ++i) {
        idle.read_now();
        turn();
    }
    EXPECT_FALSE(idle.in.failed());
    expect_mirror(idle);
    size_t screens = 0;
    for (const auto& m : idle.got) screens += m.type == monitor::kind::screen;
    EXPECT_GE(screens, 2u) << "the backlog was replaced by a fresh screen at least once";
}

// A door removes the socket it made and nothing else, whatever became of its
// directory's path or of the name in it while it ran.
TEST_F(monitor_server, a_door_removes_only_the_socket_it_made) {
    struct swap_case {
        const char* what;
        // Done while the door runs; returns the path that must outlive the door's end.
        std::function<std::string(monitor_server&)> swap;
    } cases[] = {
        {"the directory moved away and a link to another's left in its place",
         [](monitor_server& t) {
             std::string other = t.base_ + "/other";
             mkdir(other.c_str(), 0700);
             close(creat((other + "/node3.sock").c_str(), 0600));
             rename(t.dir_.c_str(), (t.dir_ + ".moved").c_str());
             symlink(other.c_str(), t.dir_.c_str());
             return other + "/node3.sock";
         }},
        {"the directory replaced by a new one where another door published",
         [](monitor_server& t) {
             rename(t.dir_.c_str(), (t.dir_ + ".moved").c_str());
             t.other_ = linux_backend::make_monitor(t.other_model_, t.dir_, nullptr, &t.other_keys_, false);
             t.other_->turn(1);
             return t.sock();
         }},
        {"its socket unlinked and another bound at the name",
         [](monitor_server& t) {
             unlink(t.sock().c_str());
             t.foreign_ = bind_at(t.sock(), true);
             return t.sock();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ASSERT_TRUE(fs::exists(fs::symlink_status(sock())));
        std::string survivor = c.swap(*this);
        ASSERT_TRUE(fs::exists(fs::symlink_status(survivor)));
        server_->ended(0);
        server_.reset();
        EXPECT_TRUE(fs::exists(fs::symlink_status(survivor))) << "the door removed " << survivor;
        if (fs::exists(dir_ + ".moved")) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ + ".moved/node3.sock"))) << "its own socket is removed";
        }
        if (other_) {
            EXPECT_TRUE(answers(sock())) << "the other door's socket still answers";
            other_.reset();
            EXPECT_FALSE(fs::exists(fs::symlink_status(sock()))) << "and goes with that door";
        }
        if (foreign_ >= 0) close(foreign_);
        foreign_ = -1;
        fs::remove_all(base_);
        fs::create_directory(base_);
    }
}

// What is in a directory, names only, sorted.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A door that ends leaves nothing in the shared directory that no live door
// needs: its socket, its lock file and its board's directory when empty.
TEST_F(monitor_server, a_board_leaves_the_shared_directory_as_it_found_it) {
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    close(creat((dir_ + "/kept").c_str(), 0600));
    auto before = listing(dir_);
    for (const char* board : {"sbbs-00000001", "mystic-00000002"}) {
        SCOPED_TRACE(board);
        server_ = linux_backend::make_monitor(model_, linux_backend::monitor_place(dir_, board), nullptr,
                                              &local_keys_, false);
        turn();
        std::string node_dir = dir_ + "/" + board;
        ASSERT_TRUE(answers(node_dir + "/node3.sock"));
        ASSERT_TRUE(fs::exists(node_dir + "/node3.lock"));
        server_->ended(0);
        server_.reset();
        EXPECT_EQ(listing(dir_), before);
    }
}

TEST_F(monitor_server, the_first_of_two_doors_of_a_board_to_end_leaves_the_other_published) {
    linux_backend::monitor_place place(dir_, "sbbs-00000001");
    std::string board = place.path();
    server_ = linux_backend::make_monitor(model_, place, nullptr, &local_keys_, false);
    turn();
    session_facts f = facts();
    f.node = 4;
    set_facts(f);
    other_ = linux_backend::make_monitor(other_model_, place, nullptr, &other_keys_, false);
    other_->turn(1);
    ASSERT_TRUE(answers(board + "/node3.sock"));
    ASSERT_TRUE(answers(board + "/node4.sock"));

    server_->ended(0);
    server_.reset();
    EXPECT_EQ(listing(board), (std::vector<std::string>{"node4.lock", "node4.sock"}));
    test_monitor m(board + "/node4.sock");
    ASSERT_GE(m.fd, 0) << "the other door still takes monitors";
    other_->turn(2);
    m.read_now();
    EXPECT_TRUE(m.has(monitor::kind::hello));
    {
        // And still holds its node against a third door.
        screen third_model;
        fake::keyboard third_keys;
        testing::internal::CaptureStderr();
        auto third = linux_backend::make_monitor(third_model, place, nullptr, &third_keys, false);
        third->turn(1);
        third.reset();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("node 4 is already published"), std::string::npos) << said;
    }
    EXPECT_TRUE(answers(board + "/node4.sock"));

    other_->ended(0);
    other_.reset();
    EXPECT_FALSE(fs::exists(board)) << "the board's directory goes with its last door";
    EXPECT_TRUE(fs::exists(dir_)) << "the shared one stays";
}

// Two processes taking the node's lock and removing its file at every turn:
// never both believe they hold the node.
TEST_F(monitor_server, a_node_lock_removed_by_its_holder_is_never_held_twice) {
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    std::string holder = dir_ + "/holder";
    auto contend = [&]() -> int {
        int dir = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int both = 0;
        for (int held = 0; held < 3000;) {
            int lock = linux_backend::take_node_lock(dir, 7, 0);
            if (lock < 0) continue;
            ++held;
            int mark = open(holder.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (mark < 0) {
                ++both;
            } else {
                close(mark);
                unlink(holder.c_str());
            }
            linux_backend::remove_node_lock(dir, 7, lock);
            close(lock);
        }
        close(dir);
        return both;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(std::min(contend(), 100));
    int here = contend();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(here + WEXITSTATUS(status), 0) << "turns on which both held node 7";
    EXPECT_FALSE(fs::exists(dir_ + "/node7.lock"));
}

// A live socket in the node's place is another process's: the door leaves it and publishes nothing.
TEST_F(monitor_server, a_live_socket_found_in_the_nodes_place_is_left_alone) {
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    int foreign = bind_at(sock(), true);
    ASSERT_GE(foreign, 0);
    testing::internal::CaptureStderr();
    start();
    turn();
    server_.reset();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("another process serves"), std::string::npos) << said;
    EXPECT_TRUE(answers(sock())) << "the socket found there still answers";
    pollfd p{foreign, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1) << "and the connection reached its own listener";
    close(foreign);
}

// The shell runs on the door's own terminal: a monitor never gets it, by
// the default key or the one the door gives it; the local keyboard does.
TEST_F(monitor_server, the_shell_key_from_a_monitor_is_refused) {
    struct key_case {
        const char* what;
        linux_backend::key_filter refused;
        uint16_t shell;
        uint16_t passes;
    } cases[] = {
        {"Alt-J by default", linux_backend::is_default_shell_key, 0x2400, 0x1F00},
        {"the door's own shell key", [](uint16_t key) { return key == 0x1F00; }, 0x1F00, 0x2400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_ = linux_backend::make_monitor(model_, dir_, nullptr, &local_keys_, false, c.refused);
        turn();
        test_monitor m(sock());
        turn();
        m.send_keys({c.shell, c.passes, c.shell});
        local_keys_.press(c.shell);
        turn();
        std::vector<uint16_t> keys;
        while (server_->key_waiting()) keys.push_back(server_->read_key());
        EXPECT_EQ(keys, (std::vector<uint16_t>{c.shell, c.passes})) << "the local one, then the monitor's other key";
        server_.reset();
    }
}

// Boards' names in the shared monitor directory: one a board whatever the
// node or the spelling of its path, two boards never one, always a safe
// file name of bounded length.
TEST(monitor_board_name, one_safe_name_a_board) {
    char pattern[] = "/tmp/rankscope-board-XXXXXX";
    std::string root = mkdtemp(pattern);
    for (const char* d : {"/sbbs/node1", "/sbbs/node2", "/one/bbs/node1", "/two/bbs/node1"})
        fs::create_directories(root + d);
    fs::create_symlink(root + "/sbbs", root + "/link");
    auto name = [&](const std::string& d) { return linux_backend::board_name(root + d); };

    EXPECT_EQ(name("/sbbs/node1"), name("/sbbs/node2")) << "every node of a board";
    EXPECT_EQ(name("/sbbs/node1"), name("/sbbs/node1/")) << "a trailing slash";
    EXPECT_EQ(name("/sbbs/node1"), name("/link/node1")) << "through a link";
    EXPECT_EQ(name("/sbbs/node1").rfind("sbbs-", 0), 0u) << name("/sbbs/node1");
    EXPECT_NE(name("/one/bbs/node1"), name("/two/bbs/node1")) << "boards of one name told apart";
    EXPECT_EQ(name("/one/bbs/node1").rfind("bbs-", 0), 0u);
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir((root + "/sbbs/node1").c_str()), 0);
        EXPECT_EQ(linux_backend::board_name(""), name("/sbbs/node1")) << "the current directory";
        EXPECT_EQ(linux_backend::board_name("."), name("/sbbs/node1"));
        ASSERT_EQ(chdir(cwd), 0);
    }

    struct shape_case {
        std::string drop_dir;
        std::string starts;
    } shapes[] = {
        {"/srv/my board!\xC3\xA9/node1", "my_board___-"},
        {"/srv/.hidden/node1", "_hidden-"},
        {"/srv/..x/node1", "_.x-"},
        {"/node1", "board-"},
        {"/", "board-"},
        {"/srv/" + std::string(200, 'a') + "/node1", std::string(32, 'a') + "-"},
    };
    for (const auto& c : shapes) {
        std::string n = linux_backend::board_name(c.drop_dir);
        EXPECT_EQ(n.rfind(c.starts, 0), 0u) << c.drop_dir << " -> " << n;
        EXPECT_EQ(n.size(), c.starts.size() + 8) << n;
        EXPECT_EQ(n.find('/'), std::string::npos) << n;
    }
    fs::remove_all(root);
}

}  // namespace
