// Callers who would hold the node: one who stops reading (screens pile up
// unsent) and one who floods the door with bytes. Against each, the
// sysop's Alt-H at the door's terminal (a pseudo-terminal) and at a
// monitor, and the caller's time running out, end the session within a
// second, the drop file written back; and a caller who reads again gets
// every screen whole.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/monitor_protocol.h"
#include "support/door_process.h"
#include "support/fd_reader.h"
#include "support/process_state.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr const char* first_screen_end = "NUMBER ONE top caller";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The caller's end of a socket pair whose other end is the door's telnet
// line. The door's end sends little at a time, so a caller who does not
// read fills it at once and the rest waits in the door.
class caller_socket {
public:
    caller_socket() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        caller_ = fds[0];
        door_ = fds[1];
        int small = 4096;
        setsockopt(door_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    ~caller_socket() {
        stop_flood();
        if (caller_ >= 0) close(caller_);
        close_door_end();
    }
    int door_end() const { return door_; }
    // Once the door has it.
    void close_door_end() {
        if (door_ >= 0) close(door_);
        door_ = -1;
    }

    bool read_until(const std::string& needle, std::chrono::milliseconds limit = 20s) {
        return support::read_until(caller_, received_, limit, [&] { return received_.find(needle) != std::string::npos; });
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    const std::string& received() const { return received_; }
    int fd() const { return caller_; }

    // Bytes that are no key of the menu, as fast as the socket takes them,
    // while what the door sends is read and thrown away.
    void start_flood() {
        flooding_ = true;
        flood_ = std::thread([this] {
            const std::string junk(65536, 'x');
            char sink[65536];
            while (flooding_) {
                pollfd p{caller_, POLLIN | POLLOUT, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                if (p.revents & POLLIN) {
                    if (::recv(caller_, sink, sizeof sink, MSG_DONTWAIT) == 0) break;
                }
                if (p.revents & (POLLERR | POLLHUP)) break;
                if (p.revents & POLLOUT) {
                    ssize_t n = ::send(caller_, junk.data(), junk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n > 0) flooded_ += static_cast<size_t>(n);
                }
            }
        });
    }
    size_t flooded() const { return flooded_; }
    void stop_flood() {
        flooding_ = false;
        if (flood_.joinable()) flood_.join();
    }

private:
    int caller_ = -1;
    int door_ = -1;
    std::string received_;
    std::thread flood_;
    std::atomic<bool> flooding_{false};
    std::atomic<size_t> flooded_{0};
};

// Nanoseconds on the monotonic clock.
uint64_t now_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count());
}

// The sample board with the caller one minute from the end of their time,
// and the door on it: the caller on the socket (telnet), the sysop's
// terminal a pseudo-terminal (read all along by a thread, as a terminal
// would be), a monitor directory and a log.
class stress_session {
public:
    stress_session() {
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board() + " >/dev/null 2>&1";
        made_ = std::system(command.c_str()) == 0;
        // A remote caller on COM1 at 38400 with one minute left.
        std::string drop = read_file(board() + "/DORINFO1.DEF");
        const std::pair<std::string, std::string> lines[] = {
            {"\r\nCOM0\r\n", "\r\nCOM1\r\n"}, {"\r\n0 BAUD,N,8,1\r\n", "\r\n38400 BAUD,N,8,1\r\n"}, {"\r\n60\r\n", "\r\n1\r\n"}};
        for (const auto& [from, to] : lines) {
            auto at = drop.rfind(from);
            if (at == std::string::npos) made_ = false;
            else drop.replace(at, from.size(), to);
        }
        std::ofstream(board() + "/DORINFO1.DEF", std::ios::binary) << drop;

        support::door_launch launch;
        launch.program = RANKSCOPE_BINARY;
        launch.argv = {"rankscope", ".", "-", "1"};
        launch.env = support::plain_environment();
        launch.env.push_back("DOOR_LINE=telnet:3");
        launch.env.push_back("DOOR_LOCAL=tty");
        launch.env.push_back("DOOR_MONITOR=" + dir_.at("mon"));
        launch.env.push_back("DOOR_LOG=" + dir_.at("door.log"));
        launch.cwd = board();
        launch.pty = true;
        launch.inherit = {{3, caller.door_end()}};
        door_ = std::make_unique<support::door_process>(launch);
        caller.close_door_end();
        terminal_ = std::thread([this] {
            char sink[65536];
            while (!stopping_) {
                pollfd p{door_->pty(), POLLIN, 0};
                if (poll(&p, 1, 10) > 0 && read(door_->pty(), sink, sizeof sink) > 0) last_drawn_ns_ = now_ns();
            }
        });
    }
    ~stress_session() {
        stopping_ = true;
        if (terminal_.joinable()) terminal_.join();
    }

    bool made() const { return made_ && door_->started(); }
    support::door_process& door() { return *door_; }
    std::string board() const { return dir_.at("board"); }
    std::string log() const { return read_file(dir_.at("door.log")); }

    // Asleep and drawing nothing on the sysop's terminal: the door waits for
    // the caller (for keys, or for room for its output).
    bool idle() {
        for (auto until = steady::now() + 20s; steady::now() < until;) {
            std::this_thread::sleep_for(10ms);
            if (now_ns() - last_drawn_ns_ > 30'000'000 && support::process_state(door_->pid()) == 'S') return true;
        }
        return false;
    }

    // A monitor on the node's socket, once the door has published it.
    int attach_monitor() {
        std::string path = dir_.at("mon") + "/node1.sock";
        for (auto until = steady::now() + 20s; steady::now() < until;) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
            close(fd);
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    // What the sysop types at the door's terminal.
    bool sysop_types(const std::string& keys) {
        return write(door_->pty(), keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }

    // The door's exit code; -1 while it still runs after `limit`.
    int exit_code(std::chrono::milliseconds limit) {
        for (auto until = steady::now() + limit;; std::this_thread::sleep_for(1ms)) {
            int status = 0;
            if (waitpid(door_->pid(), &status, WNOHANG) == door_->pid()) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (steady::now() >= until) return -1;
        }
    }

    caller_socket caller;

private:
    scratch_dir dir_;
    bool made_ = false;
    bool exited_ = false;
    std::unique_ptr<support::door_process> door_;
    std::thread terminal_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> last_drawn_ns_{0};
};

// A caller who floods with their keyboard on fills the key ring and the rest
// waits in the line; with it switched off (the sysop's Alt-K) every byte is
// read and dropped, at whatever rate it comes.
enum class misbehaviour { never_reads, floods, floods_keyboard_off };
enum class ending { time_runs_out, sysop_hangs_up, monitor_hangs_up };

struct stress_case {
    const char* name;
    misbehaviour caller;
    ending end;
    int errorlevel;
};

// Named in test lists by its name, not its bytes.
void PrintTo(const stress_case& c, std::ostream* out) { *out << c.name; }

class caller_stress : public ::testing::TestWithParam<stress_case> {};

TEST_P(caller_stress, the_session_still_ends_within_a_second) {
    const stress_case c = GetParam();
    stress_session s;
    ASSERT_TRUE(s.made());
    ASSERT_TRUE(s.caller.read_until(first_screen_end)) << s.log();
    int monitor = -1;
    if (c.end == ending::monitor_hangs_up) {
        monitor = s.attach_monitor();
        ASSERT_GE(monitor, 0);
    }

    if (c.caller == misbehaviour::never_reads) {
        // Screen after screen asked for and none read: some 500 KB, more
        // than the socket and the door's buffer hold. 32 keys at a time,
        // which the key ring holds, each batch once the door is idle.
        for (int batch = 0; batch < 6; ++batch) {
            s.caller.send("12341234123412341234123412341234");
            ASSERT_TRUE(s.idle());
        }
    } else {
        if (c.caller == misbehaviour::floods_keyboard_off) {
            ASSERT_TRUE(s.sysop_types("\x1bk"));
            ASSERT_TRUE(s.idle());
        }
        s.caller.start_flood();
        for (auto until = steady::now() + 20s; s.caller.flooded() < (8u << 20) && steady::now() < until;)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(s.caller.flooded(), 8u << 20);
    }

    auto start = steady::now();
    switch (c.end) {
    case ending::time_runs_out:
        // The Down arrow takes the caller's last minute: the time limit ends the session.
        ASSERT_TRUE(s.sysop_types("\x1b[B"));
        break;
    case ending::sysop_hangs_up:
        ASSERT_TRUE(s.sysop_types("\x1bh"));
        break;
    case ending::monitor_hangs_up: {
        std::string frame;
        const uint16_t alt_h = 0x2300;
        platform::monitor::put_keys(frame, &alt_h, 1);
        ASSERT_EQ(::send(monitor, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
        break;
    }
    }
    int code = s.exit_code(1s);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start);
    s.caller.stop_flood();
    if (monitor >= 0) close(monitor);
    ASSERT_NE(code, -1) << "still running a second after the key";
    EXPECT_EQ(code, c.errorlevel);
    EXPECT_LE(took, 1000ms);
    std::string log = s.log();
    EXPECT_NE(log.find("session end: errorlevel " + std::to_string(c.errorlevel)), std::string::npos) << log;
    EXPECT_NE(log.find("written back: ./DORINFO1.DEF"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    callers, caller_stress,
    ::testing::Values(stress_case{"never_reads_time_runs_out", misbehaviour::never_reads, ending::time_runs_out, 3},
                      stress_case{"never_reads_sysop_hangs_up", misbehaviour::never_reads, ending::sysop_hangs_up, 2},
                      stress_case{"never_reads_monitor_hangs_up", misbehaviour::never_reads, ending::monitor_hangs_up, 2},
                      stress_case{"floods_time_runs_out", misbehaviour::floods, ending::time_runs_out, 3},
                      stress_case{"floods_sysop_hangs_up", misbehaviour::floods, ending::sysop_hangs_up, 2},
                      stress_case{"floods_monitor_hangs_up", misbehaviour::floods, ending::monitor_hangs_up, 2},
                      stress_case{"floods_keyboard_off_time_runs_out", misbehaviour::floods_keyboard_off, ending::time_runs_out, 3},
                      stress_case{"floods_keyboard_off_sysop_hangs_up", misbehaviour::floods_keyboard_off, ending::sysop_hangs_up, 2},
                      stress_case{"floods_keyboard_off_monitor_hangs_up", misbehaviour::floods_keyboard_off, ending::monitor_hangs_up, 2}),
    [](const ::testing::TestParamInfo<stress_case>& info) { return std::string(info.param.name); });

// A caller who stopped reading and reads again gets every screen whole, in
// order: nothing was dropped while it waited.
TEST(caller_stress_whole, a_caller_who_reads_again_gets_every_screen_whole) {
    stress_session s;
    ASSERT_TRUE(s.made());
    ASSERT_TRUE(s.caller.read_until(first_screen_end));
    const size_t from = s.caller.received().size();
    for (int batch = 0; batch < 6; ++batch) {
        s.caller.send("12341234123412341234123412341234");
        ASSERT_TRUE(s.idle());
    }
    // Reads everything: the screens asked for, then the farewell after Q.
    const std::string total = "TOTAL FOR TOP TEN";
    auto screens = [&] {
        size_t n = 0;
        const std::string& got = s.caller.received();
        for (size_t at = got.find(total, from); at != std::string::npos; at = got.find(total, at + 1)) ++n;
        return n;
    };
    for (auto until = steady::now() + 20s; steady::now() < until;) {
        size_t before = s.caller.received().size();
        s.caller.read_until("\x01never", 100ms);
        if (s.caller.received().size() == before && s.idle()) break;
    }
    // The ring holds 63 keys while the door waits; more than the socket
    // and the door's buffer hold were drawn.
    EXPECT_GT(screens(), 100u);
    s.caller.send("Q");
    ASSERT_TRUE(s.caller.read_until("Returning to BBS!"));
    EXPECT_EQ(s.exit_code(20s), 0);

    // Each screen whole: its ten places and total, before the next begins.
    const std::string& got = s.caller.received();
    size_t whole = 0;
    for (size_t at = got.find("SORTING...", from); at != std::string::npos; at = got.find("SORTING...", at + 1)) {
        size_t next = got.find("SORTING...", at + 1);
        size_t end = got.find(total, at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(next == std::string::npos || end < next) << "a screen cut short at byte " << at;
        std::string screen = got.substr(at, end - at);
        for (int place = 1; place <= 10; ++place)
            EXPECT_NE(screen.find(std::to_string(place) + " - "), std::string::npos) << "place " << place << " at byte " << at;
        ++whole;
    }
    EXPECT_EQ(whole, screens());
}

}  // namespace
