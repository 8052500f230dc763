// The caller's connection from DOOR32.SYS on Linux: which line a descriptor
// becomes (socket, terminal, pipe, nothing), and the installed line and clock
// that then carry the session, unless DOOR_LINE chose the line.
#include "platform/linux/door32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/linux.h"
#include "support/fakes.h"
#include "support/fd_reader.h"

namespace {

using namespace platform::linux_backend;
using support::read_available;

// Hands real sockets, pipes and pseudo-terminals to the DOOR32 code and checks which line comes
// out. door32_line_setting is tested alone, as a mapping from connection type and descriptor to a
// setting string; take_door32_line is tested by what it leaves installed in the platform services.
// The fixture installs a fake line and its clock first, so pointer comparison tells whether they
// were replaced. Tests that borrow standard input or DOOR_LINE put them back, since both belong to
// the whole process.
struct socket_pair {
    int door = -1;
    int caller = -1;
    socket_pair() {
        int fds[2];
        // If the call fails both ends stay -1, and the destructor then closes nothing.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            door = fds[0];
            caller = fds[1];
        }
    }
    ~socket_pair() {
        if (door >= 0) close(door);
        if (caller >= 0) close(caller);
    }
};

// DOOR_LINE as the test wants it, and back afterwards.
class door_line_env {
public:
    explicit door_line_env(const char* value) {
        // Copied into a string at once, because the pointer from getenv may not survive the setenv
        // or unsetenv that follows.
        if (const char* old = std::getenv("DOOR_LINE")) saved_ = old;
        if (value != nullptr)
            setenv("DOOR_LINE", value, 1);
        else
            unsetenv("DOOR_LINE");
    }
    ~door_line_env() {
        if (saved_)
            setenv("DOOR_LINE", saved_->c_str(), 1);
        else
            unsetenv("DOOR_LINE");
    }

private:
    // Empty when the variable was unset, which differs from being set to an empty string: the
    // destructor unsets it in the first case only.
    std::optional<std::string> saved_;
};

TEST(linux_door32, each_descriptor_kind_gets_its_line_setting) {
    socket_pair sock;
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    // A number that was valid a moment ago and now names nothing. It is made after the other
    // descriptors, since the next one opened could be given the same number.
    int closed = dup(pipe_fds[0]);
    close(closed);

    struct test_case {
        const char* what;
        int comm_type;
        int32_t handle;
        std::string setting;
    };
    // The serial and local rows pass a working socket, so only the connection type can be the
    // reason for their empty setting.
    const test_case cases[] = {
        {"socket", 2, sock.door, "telnet:" + std::to_string(sock.door)},
        {"pipe", 2, pipe_fds[0], "fd:" + std::to_string(pipe_fds[0])},
        {"terminal", 2, slave, "fd:" + std::to_string(slave)},
        {"no descriptor", 2, -1, ""},
        {"not open", 2, closed, ""},
        {"regular file", 2, file, ""},
        {"serial", 1, sock.door, ""},
        {"local", 0, sock.door, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(door32_line_setting(c.comm_type, c.handle), c.setting) << c.what;

    // On standard input: a pipe or terminal there is the stdio line, a socket telnet.
    int saved_stdin = dup(STDIN_FILENO);
    // dup2 replaces descriptor 0 in place, and saved_stdin is the only way back. The checks up to
    // the restore are EXPECTs, which carry on after a failure, so the restore is still reached.
    dup2(pipe_fds[0], STDIN_FILENO);
    EXPECT_EQ(door32_line_setting(2, 0), "stdio");
    dup2(slave, STDIN_FILENO);
    EXPECT_EQ(door32_line_setting(2, 0), "stdio");
    dup2(sock.door, STDIN_FILENO);
    EXPECT_EQ(door32_line_setting(2, 0), "telnet:0");
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);

    close(file);
    close(master);
    close(slave);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

class linux_door32_take : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is tied to the line it is given, here the fake one, so a new line needs a new
        // clock too.
        default_clock = make_clock(&default_line, nullptr);
        platform::services s;
        s.line = &default_line;
        s.ticks = default_clock.get();
        platform::install(s);
    }
    // The services hold plain pointers to this fixture's members, so they are cleared before those
    // members are destroyed.
    void TearDown() override { platform::install({}); }

    fake::line default_line;
    std::unique_ptr<platform::clock> default_clock;
};

// A telnet caller on the socket: bytes both ways, and the caller's hang-up
// seen by the installed clock's wait, as the kernel sees it.
TEST_F(linux_door32_take, socket_becomes_the_telnet_line) {
    // Unsets DOOR_LINE for the test; a value from the environment would keep the default line in
    // place.
    door_line_env env(nullptr);
    socket_pair sock;
    take_door32_line(2, sock.door);
    auto& s = platform::installed();
    ASSERT_NE(s.line, &default_line);
    ASSERT_NE(s.ticks, default_clock.get()) << "a clock made for the default line never wakes for the socket";

    auto& line = platform::line();
    ASSERT_TRUE(line.open(0));
    // Nine bytes go in and ten come out: telnet reserves 0xFF as its command byte, so a data byte
    // of that value is sent twice.
    for (char c : std::string("TOP TEN \xFF")) line.send(0, static_cast<uint8_t>(c));
    line.flush();
    EXPECT_EQ(read_available(sock.caller), "TOP TEN \xFF\xFF") << "0xFF doubled: the line speaks telnet";

    ASSERT_EQ(write(sock.caller, "q", 1), 1);
    platform::ticks().wait_for_input();
    ASSERT_TRUE(line.status(0).data_ready);
    EXPECT_EQ(line.receive(0), 'q');

    close(sock.caller);
    // Marks the end as closed, so the destructor does not close a number that may by then belong
    // to another descriptor.
    sock.caller = -1;
    // The hang-up may take more than one wait to be noticed. The limit of 20 turns a missed one
    // into a failure instead of an endless loop.
    for (int i = 0; i < 20 && line.status(0).carrier; ++i) platform::ticks().wait_for_input();
    EXPECT_FALSE(line.status(0).carrier);
    EXPECT_TRUE(default_line.calls().empty());
}

TEST_F(linux_door32_take, default_line_stays) {
    socket_pair sock;
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    struct test_case {
        const char* what;
        const char* door_line;
        int comm_type;
        int32_t handle;
    };
    // The first two rows offer a socket that would be taken if DOOR_LINE were unset, so the
    // variable alone decides them. The last relies on the pipe placed on standard input below.
    const test_case cases[] = {
        {"DOOR_LINE chose the line", "stdio", 2, sock.door},
        {"DOOR_LINE names another descriptor", "fd:1", 2, sock.door},
        {"no descriptor", nullptr, 2, -1},
        {"serial", nullptr, 1, sock.door},
        {"a pipe on standard input is the stdio line", nullptr, 2, STDIN_FILENO},
    };
    int saved_stdin = dup(STDIN_FILENO);
    dup2(pipe_fds[0], STDIN_FILENO);
    for (const auto& c : cases) {
        // Lives for one row, so each row starts from the environment's own DOOR_LINE.
        door_line_env env(c.door_line);
        take_door32_line(c.comm_type, c.handle);
        EXPECT_EQ(platform::installed().line, &default_line) << c.what;
        EXPECT_EQ(platform::installed().ticks, default_clock.get()) << c.what;
    }
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// A terminal on its own descriptor carries bytes as they are until the exit
// gives it back its modes.
TEST_F(linux_door32_take, terminal_raw_until_exit) {
    door_line_env env(nullptr);
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Read before the take, which itself switches the terminal to raw; the modes are checked below
    // before the line is even opened.
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    take_door32_line(2, slave);
    ASSERT_NE(platform::installed().line, &default_line);

    termios raw;
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    // With these off, typed bytes are not echoed, not held until a line ends, and Ctrl-C arrives
    // as a byte instead of raising a signal. OPOST off keeps "\n" from going out as "\r\n".
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    auto& line = platform::line();
    ASSERT_TRUE(line.open(0));
    for (char c : std::string("\n\r\xFF")) line.send(0, static_cast<uint8_t>(c));
    line.flush();
    // The single 0xFF stays single, unlike on the socket, where it is doubled.
    EXPECT_EQ(read_available(master), "\n\r\xFF") << "no telnet, no CR/LF changes";

    // Run while the slave is still open, since its modes are set and read back through a
    // descriptor.
    platform::run_exit_restorers();
    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    close(master);
    close(slave);
}

}  // namespace
