// The built door started as a board starts it: exactly this command line,
// environment and working directory, the caller on a pty the board made (in
// the mode the board leaves it) or on descriptors it inherits. Everything
// the door writes to a watched descriptor is read as it comes, so the door
// never blocks on a full pty or socket.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct door_launch {
    std::string program;
    std::vector<std::string> argv;  // argv[0] first
    std::vector<std::string> env;   // the whole environment, NAME=VALUE
    std::string cwd;
    // A pty on descriptors 0 to 2, of this size and mode; none: /dev/null there.
    bool pty = false;
    unsigned short rows = 25, columns = 80;
    std::optional<termios> pty_mode;
    // Descriptors the door inherits: its number -> the test's descriptor (dup2'd).
    std::vector<std::pair<int, int>> inherit;
    rlim_t file_size_limit = RLIM_INFINITY;
};

// The glibc <ttydefaults.h> mode a pty gets from forkpty at Synchronet and
// WWIV: ICRNL ISTRIP IXON, OPOST ONLCR, ECHO ICANON ISIG, CS7 PARENB.
termios ttydefaults_mode();
// Both ends raw (cfmakeraw), as Talisman sets its pty.
termios raw_mode();

// The environment of this process without the door's own variables (DOOR_*,
// COMSPEC, RANKSCOPE_INI, SBBS*, WWIV_*): a board's, before it adds its own.
std::vector<std::string> plain_environment();

// In a child just forked: becomes `program` with exactly this command line
// (argv[0] first) and environment; exits 121 when it cannot.
[[noreturn]] void exec_door(const std::string& program, std::vector<std::string> argv, std::vector<std::string> env);

class door_process {
public:
    explicit door_process(const door_launch& launch);
    ~door_process();
    door_process(const door_process&) = delete;
    door_process& operator=(const door_process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The test's end of the pty (-1 without one).
    int pty() const { return pty_; }

    // Read `fd` from now on; what came is in received(fd).
    void watch(int fd);
    const std::string& received(int fd) { return received_[fd]; }
    // Read until `needle` has come on `fd`; false after `limit`.
    bool wait_for(int fd, const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool send(int fd, const std::string& bytes);
    // Stop reading `fd` and close it (the caller hangs up).
    void close_fd(int fd);

    // The exit code, reading meanwhile; 128 + signal when killed; -1 when
    // the door is still running after `limit`.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    bool pump(std::chrono::steady_clock::time_point until);

    pid_t pid_ = -1;
    int pty_ = -1;
    std::vector<int> watched_;
    std::map<int, std::string> received_;
};

}  // namespace support
