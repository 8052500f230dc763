// The built door on a board that writes only DOOR32.SYS and hands over the
// caller's socket: the door is started as a board starts it, with the socket
// inherited and named in the file, and nothing in DOOR_LINE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/fd_reader.h"

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr int bound_ms = 10000;  // no step of a session takes near this long

// Every file of a directory with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out[entry.path().filename()] = bytes.str();
    }
    return out;
}

class door32_e2e : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/rankscope-door32-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        board_ = dir_ / "board";
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board_.string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // A board that writes only DOOR32.SYS.
        for (const auto& entry : fs::directory_iterator(board_)) {
            std::string name = entry.path().filename();
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name.rfind("dorinfo", 0) == 0) fs::remove(entry.path());
        }
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        door_end_ = fds[0];
        caller_ = fds[1];
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (door_end_ >= 0) close(door_end_);
        if (caller_ >= 0) close(caller_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void write_door32(const std::string& text) { std::ofstream(board_ / "door32.sys", std::ios::binary) << text; }

    // DOOR32.SYS as a Linux board writes it for this telnet caller (LF line ends).
    std::string door32_for_socket() const {
        return "2\n" + std::to_string(door_end_) +
               "\n38400\nMYSTIC BBS 1.12 A47\n1\nJOHN SMITH\nJOHNNY\n100\n60\n1\n1\n";
    }

    // Start the door as the board does: the socket inherited, standard input
    // empty, standard output and error to a file, nothing in DOOR_LINE;
    // DOOR_CHARSET as given.
    void start_door(const char* charset = nullptr) {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            fcntl(door_end_, F_SETFD, 0);  // inherited across exec
            int null_fd = open("/dev/null", O_RDONLY);
            int out = open((dir_ / "door.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(null_fd, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            unsetenv("DOOR_LINE");
            unsetenv("DOOR_LOCAL");
            unsetenv("COMSPEC");
            setenv("DOOR_MONITOR", "none", 1);  // doors of parallel tests never share a monitor directory
            if (charset != nullptr)
                setenv("DOOR_CHARSET", charset, 1);
            else
                unsetenv("DOOR_CHARSET");
            execl(RANKSCOPE_BINARY, RANKSCOPE_BINARY, board_.c_str(), "-", "1", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(door_end_);
        door_end_ = -1;
    }

    // What the caller receives until `text` has arrived (or the bound passed).
    bool receive_until(const std::string& text) {
        return support::read_until(caller_, received_, std::chrono::milliseconds(bound_ms),
                                   [&] { return received_.find(text) != std::string::npos; });
    }

    // The door's exit code, or -1 if it did not end within the bound.
    int exit_code() {
        auto deadline = steady::now() + std::chrono::milliseconds(bound_ms);
        while (steady::now() < deadline) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

    // What the door printed on its own standard output and error, control
    // and non-ASCII bytes shown as '.' for the test log.
    std::string door_output() const {
        std::ifstream in(dir_ / "door.out", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::string text = bytes.str();
        for (auto& c : text) {
            if ((c < 0x20 && c != '\n') || c > 0x7E) c = '.';
        }
        return text;
    }

    fs::path dir_;
    fs::path board_;
    int door_end_ = -1;
    int caller_ = -1;
    pid_t pid_ = -1;
    std::string received_;
};

TEST_F(door32_e2e, session_runs_on_the_inherited_socket) {
    write_door32(door32_for_socket());
    auto before = snapshot(board_);
    start_door();

    ASSERT_TRUE(receive_until(" SELECT:  1 - UPLOADERS")) << door_output();
    ASSERT_TRUE(receive_until(" The NUMBER ONE top caller is ")) << "the first screen, calls ranked";
    EXPECT_NE(received_.find(" RANKSCOPE 2.00 "), std::string::npos);
    EXPECT_NE(received_.find("\x1B["), std::string::npos) << "ANSI, as line 10 says";

    ASSERT_EQ(write(caller_, "Q", 1), 1);
    EXPECT_TRUE(receive_until(" Returning to BBS! "));
    EXPECT_EQ(exit_code(), 0) << door_output();
    EXPECT_EQ(snapshot(board_), before) << "nothing written back";
    EXPECT_EQ(door_output(), "");
}

// The socket handed over in the file speaks the character set chosen.
TEST_F(door32_e2e, handed_socket_speaks_utf8) {
    write_door32(door32_for_socket());
    start_door("utf8");
    ASSERT_TRUE(receive_until(" The NUMBER ONE top caller is ")) << door_output();
    EXPECT_NE(received_.find("\xE2\x96\x88"), std::string::npos) << "bars as U+2588";
    EXPECT_EQ(received_.find('\xDB'), std::string::npos);
    EXPECT_EQ(received_.find('\x0C'), std::string::npos);
    ASSERT_EQ(write(caller_, "Q", 1), 1);
    EXPECT_EQ(exit_code(), 0) << door_output();
}

TEST_F(door32_e2e, caller_hanging_up_is_carrier_lost) {
    write_door32(door32_for_socket());
    auto before = snapshot(board_);
    start_door();

    ASSERT_TRUE(receive_until(" The NUMBER ONE top caller is ")) << door_output();
    close(caller_);
    caller_ = -1;
    EXPECT_EQ(exit_code(), 1) << door_output();
    EXPECT_EQ(snapshot(board_), before);
}

}  // namespace
