// The door's side of the node monitor on real sockets: where and how the
// node is published (modes, a stale socket, a node another door holds, an
// unfit directory), the screen and facts every monitor gets, keys merged
// with the local keyboard's, and a monitor that sends garbage or never
// reads costing the door nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/linux/monitor.h"
#include "platform/monitor_protocol.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "support/fakes.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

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
protected:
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

}  // namespace
