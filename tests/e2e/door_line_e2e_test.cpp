// The built door on a sample board, with the caller on standard input and
// output (pipes and a pseudo-terminal) and on a listening telnet port: exit
// codes, the bytes the caller gets, the drop file written back, hang-ups,
// and the caller's character set (DOOR_CHARSET).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/door_process.h"
#include "support/fd_reader.h"
#include "support/free_port.h"
#include "support/process_state.h"
#include "support/screen_picture.h"
#include "support/vterm_replay.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using steady = std::chrono::steady_clock;

// A sample board whose DORINFO1.DEF says: a remote caller on COM1 at 38400,
// first name in lower case (which the door writes back as it was).
class board_dir {
public:
    // A remote session at 38400 on COM1, or the sample board's local one.
    explicit board_dir(bool remote = true) {
        char pattern[] = "/tmp/rankscope-e2e-XXXXXX";
        path_ = mkdtemp(pattern);
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + path_ + " >/dev/null 2>&1";
        made_ = std::system(command.c_str()) == 0;
        std::string drop = read("DORINFO1.DEF");
        if (remote) {
            replace_line(drop, "COM0", "COM1");
            replace_line(drop, "0 BAUD,N,8,1", "38400 BAUD,N,8,1");
        }
        replace_line(drop, "ALICE", "alice");
        write("DORINFO1.DEF", drop);
        drop_inode_ = inode("DORINFO1.DEF");
    }
    ~board_dir() { std::filesystem::remove_all(path_); }

    bool made() const { return made_; }
    const std::string& path() const { return path_; }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Whether the door wrote the drop file back: it replaces the file whole
    // (a new inode), keeping the lines it did not change as they were.
    bool drop_file_written_back() const {
        std::string drop = read("DORINFO1.DEF");
        return inode("DORINFO1.DEF") != drop_inode_ && drop.find("\r\nalice\r\n") != std::string::npos;
    }

private:
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
    }
    static void replace_line(std::string& text, const std::string& from, const std::string& to) {
        auto at = text.find("\r\n" + from + "\r\n");
        if (at != std::string::npos) text.replace(at + 2, from.size(), to);
    }
    ino_t inode(const std::string& name) const {
        struct stat st{};
        return ::stat((path_ + "/" + name).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::string path_;
    bool made_ = false;
    ino_t drop_inode_ = 0;
};

enum class caller_side { pipes, pty, nothing };

// The door running as a child process; killed if a test leaves it running.
class door_process {
public:
    door_process(const board_dir& board, const std::vector<std::string>& settings, caller_side side) {
        int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2];
        int pty_master = -1, pty_slave = -1;
        if (side == caller_side::pipes) {
            if (pipe(in) != 0 || pipe(out) != 0) return;
        } else if (side == caller_side::pty) {
            if (openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) != 0) return;
        }
        if (pipe(err) != 0) return;

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("DOOR_", 0) != 0 && entry.rfind("COMSPEC=", 0) != 0) env.push_back(entry);
        }
        env.insert(env.end(), settings.begin(), settings.end());
        // Doors run in parallel, several as node 1: none publishes a monitor socket unless asked to.
        if (std::none_of(settings.begin(), settings.end(), [](const std::string& e) { return e.rfind("DOOR_MONITOR=", 0) == 0; }))
            env.push_back("DOOR_MONITOR=none");

        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(board.path().c_str()) != 0) _exit(120);
            if (side == caller_side::pipes) {
                dup2(in[0], STDIN_FILENO);
                dup2(out[1], STDOUT_FILENO);
            } else if (side == caller_side::pty) {
                setsid();
                dup2(pty_slave, STDIN_FILENO);
                dup2(pty_slave, STDOUT_FILENO);
            } else {
                int null_fd = open("/dev/null", O_RDWR);
                dup2(null_fd, STDIN_FILENO);
                dup2(null_fd, STDOUT_FILENO);
            }
            dup2(err[1], STDERR_FILENO);
            for (int fd = 3; fd < 64; ++fd) close(fd);
            support::exec_door(RANKSCOPE_BINARY, {"rankscope", ".", "-", "1"}, env);
        }
        close(err[1]);
        err_ = err[0];
        if (side == caller_side::pipes) {
            close(in[0]);
            close(out[1]);
            in_ = in[1];
            out_ = out[0];
        } else if (side == caller_side::pty) {
            close(pty_slave);
            in_ = out_ = pty_master;
        }
    }

    ~door_process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_input();
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    pid_t pid() const { return pid_; }

    void type(const std::string& keys) {
        ASSERT_EQ(write(in_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void close_input() {
        if (in_ >= 0 && in_ != out_) close(in_);
        in_ = -1;
    }

    // Read the caller's side until `needle` has arrived after `from`, or the time is up.
    bool read_until(const std::string& needle, size_t from = 0, std::chrono::milliseconds limit = 20s) {
        auto end = steady::now() + limit;
        while (output_.find(needle, from) == std::string::npos) {
            if (!read_some(end)) return false;
        }
        return true;
    }

    // The exit code once the door has ended (reading its output meanwhile); -1 when it did not end in time.
    int wait_exit(std::chrono::milliseconds limit = 20s) {
        auto end = steady::now() + limit;
        while (steady::now() < end) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                read_some(steady::now() + 100ms);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (!read_some(std::min(end, steady::now() + 20ms))) std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    const std::string& output() const { return output_; }
    std::string errors() const {
        std::string text;
        char buffer[1024];
        fcntl(err_, F_SETFL, O_NONBLOCK);
        ssize_t n;
        while ((n = read(err_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    bool read_some(steady::time_point end) {
        return support::read_some(out_, output_,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(end - steady::now()));
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::string output_;
};

// The first screen is drawn: title, then the calls ranking and its number-one line.
constexpr const char* title = "RANKSCOPE 2.00";
constexpr const char* first_screen_end = "NUMBER ONE top caller";
constexpr const char* farewell = "Returning to BBS!";

TEST(e2e_stdio, caller_views_a_ranking_and_quits) {
    board_dir board;
    ASSERT_TRUE(board.made());
    door_process door(board, {"DOOR_LINE=stdio", "DOOR_LOCAL=none"}, caller_side::pipes);
    ASSERT_TRUE(door.read_until(first_screen_end)) << door.output().size() << " bytes";
    size_t first = door.output().size();
    door.type("1");
    ASSERT_TRUE(door.read_until("NUMBER ONE top uploader", first));
    door.type("Q");
    EXPECT_EQ(door.wait_exit(), 0) << door.errors();

    const std::string& got = door.output();
    EXPECT_EQ(got.rfind("\x1b[", 0), 0u) << "ANSI from the first byte (graphics in the drop file)";
    EXPECT_NE(got.find(title), std::string::npos);
    EXPECT_NE(got.find('\xDB'), std::string::npos) << "bars in CP437, as they are";
    EXPECT_EQ(got.find("\xE2\x96"), std::string::npos) << "no UTF-8: the local display is not the caller's";
    EXPECT_NE(got.find(farewell), std::string::npos);
    EXPECT_TRUE(board.drop_file_written_back());
}

TEST(e2e_stdio, keys_then_end_of_input_are_all_used) {
    board_dir board;
    ASSERT_TRUE(board.made());
    door_process door(board, {"DOOR_LOCAL=none"}, caller_side::pipes);
    door.type("2Q");
    door.close_input();
    EXPECT_EQ(door.wait_exit(), 0) << "Q came before the end of input";
    EXPECT_NE(door.output().find("NUMBER ONE top downloader"), std::string::npos);
    EXPECT_TRUE(board.drop_file_written_back());
}

// What PuTTY, xterm and SyncTERM send for Alt-keys, cursor and function
// keys: none quits the menu or is taken as a choice; Escape alone quits.
TEST(e2e_stdio, terminal_key_sequences_are_not_escape) {
    board_dir board;
    ASSERT_TRUE(board.made());
    signal(SIGPIPE, SIG_IGN);  // a door that quits early fails the test instead of killing it
    door_process door(board, {"DOOR_LINE=stdio", "DOOR_LOCAL=none"}, caller_side::pipes);
    ASSERT_TRUE(door.read_until(first_screen_end));
    const char* typed[] = {
        "\x1b\x1b[A", "\x1b\x1b[D", "\x1b\x31", "\x1bq", "\x1b\x1b", "\x1b[11~", "\x1b[1~",  // PuTTY
        "\x1b[1;3A", "\x1bOP", "\x1b[15;2~", "\x1bOA", "\x1b[2~",                          // xterm
        "\x1b[V", "\x1b[U", "\x1b[K", "\x1b[H", "\x1b[@",                                   // SyncTERM
    };
    for (const char* keys : typed) {
        door.type(keys);
        std::this_thread::sleep_for(30ms);
    }
    size_t before = door.output().size();
    door.type("1");
    ASSERT_TRUE(door.read_until("NUMBER ONE top uploader", before)) << "the door is still at its menu";
    size_t screens = 0;
    for (size_t at = door.output().find("NUMBER ONE top"); at != std::string::npos;
         at = door.output().find("NUMBER ONE top", at + 1))
        ++screens;
    EXPECT_EQ(screens, 2u) << "no key sequence was taken as a menu choice";
    EXPECT_EQ(door.wait_exit(300ms), -1) << "no key sequence quit the door";
    door.type("\x1b");
    EXPECT_EQ(door.wait_exit(), 0) << "Escape alone quits";
}

TEST(e2e_stdio, closing_input_mid_session_is_carrier_lost) {
    board_dir board;
    ASSERT_TRUE(board.made());
    door_process door(board, {"DOOR_LINE=stdio", "DOOR_LOCAL=none"}, caller_side::pipes);
    ASSERT_TRUE(door.read_until(first_screen_end));
    door.close_input();
    EXPECT_EQ(door.wait_exit(), 1);
    EXPECT_EQ(door.output().find(farewell), std::string::npos);
    EXPECT_TRUE(board.drop_file_written_back());
}

TEST(e2e_stdio, termination_signal_while_waiting_is_carrier_lost) {
    board_dir board;
    ASSERT_TRUE(board.made());
    door_process door(board, {"DOOR_LINE=stdio", "DOOR_LOCAL=none"}, caller_side::pipes);
    ASSERT_TRUE(door.read_until(first_screen_end));
    ASSERT_TRUE(support::wait_until_asleep(door.pid())) << "waiting for a key";
    auto sent = steady::now();
    kill(door.pid(), SIGTERM);
    EXPECT_EQ(door.wait_exit(), 1);
    // Loose enough for a loaded machine; a door the signal did not wake
    // would wait for a key until its inactivity limit.
    EXPECT_LT(steady::now() - sent, 10s) << "the door should wake for the signal";
    EXPECT_TRUE(board.drop_file_written_back());
}

TEST(e2e_stdio, hangup_signal_is_carrier_lost) {
    board_dir board;
    ASSERT_TRUE(board.made());
    door_process door(board, {"DOOR_LOCAL=none"}, caller_side::pipes);
    ASSERT_TRUE(door.read_until(first_screen_end));
    kill(door.pid(), SIGHUP);
    EXPECT_EQ(door.wait_exit(), 1);
    EXPECT_TRUE(board.drop_file_written_back());
}

// A local session has no carrier, but the board stopping the node still
// ends it in order: errorlevel 1 and the drop file written back.
TEST(e2e_stdio, termination_signal_ends_a_local_session_in_order) {
    board_dir board(false);
    ASSERT_TRUE(board.made());
    std::string log = board.path() + "/door.log";
    door_process door(board, {"DOOR_LOCAL=none", "DOOR_LOG=" + log}, caller_side::pipes);
    // Nothing comes on standard output: the log's first line says the session has started.
    auto end = steady::now() + 20s;
    while (board.read("door.log").find("session start") == std::string::npos && steady::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_NE(board.read("door.log").find("session start"), std::string::npos) << door.errors();
    ASSERT_TRUE(support::wait_until_asleep(door.pid())) << "at the menu, waiting for a key";
    kill(door.pid(), SIGTERM);
    EXPECT_EQ(door.wait_exit(), 1);
    EXPECT_TRUE(board.drop_file_written_back());
    EXPECT_EQ(door.output(), "") << "a local session sends nothing to standard output";
}

TEST(e2e_stdio, pseudo_terminal_gets_the_same_bytes_as_a_pipe) {
    // Raw mode: no echo of the keys, no CR added before LF, no local display
    // drawn on the caller's terminal although DOOR_LOCAL is not set.
    std::string through_pipe, through_pty;
    {
        board_dir board;
        ASSERT_TRUE(board.made());
        door_process door(board, {"DOOR_LOCAL=none"}, caller_side::pipes);
        ASSERT_TRUE(door.read_until(first_screen_end));
        door.type("3");
        ASSERT_TRUE(door.read_until("NUMBER ONE top message writer"));
        door.type("q");
        ASSERT_EQ(door.wait_exit(), 0);
        through_pipe = door.output();
    }
    {
        board_dir board;
        ASSERT_TRUE(board.made());
        door_process door(board, {}, caller_side::pty);
        ASSERT_TRUE(door.read_until(first_screen_end));
        door.type("3");
        ASSERT_TRUE(door.read_until("NUMBER ONE top message writer"));
        door.type("q");
        ASSERT_EQ(door.wait_exit(), 0);
        through_pty = door.output();
        EXPECT_TRUE(board.drop_file_written_back());
    }
    EXPECT_EQ(through_pty.size(), through_pipe.size());
    EXPECT_TRUE(through_pty == through_pipe);
}

TEST(e2e_stdio, bad_line_setting_is_a_start_up_failure) {
    board_dir board;
    ASSERT_TRUE(board.made());
    door_process door(board, {"DOOR_LINE=serial", "DOOR_LOCAL=none"}, caller_side::pipes);
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.output(), "") << "nothing reaches the caller's side";
    EXPECT_NE(door.errors().find("Critical Error [RANKSCOPE]: DOOR_LINE \"serial\""), std::string::npos);
    EXPECT_FALSE(board.drop_file_written_back());
}

TEST(e2e_stdio, no_driver_for_a_remote_session) {
    board_dir board;
    ASSERT_TRUE(board.made());
    door_process door(board, {"DOOR_LINE=none", "DOOR_LOCAL=none"}, caller_side::pipes);
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.output(), "Critical Error [RANKSCOPE]: Fossil driver not installed.\n\n");
}

std::string read_socket_until(int fd, const std::string& needle, std::string& got, size_t from = 0) {
    support::read_until(fd, got, 20s, [&] { return got.find(needle, from) != std::string::npos; });
    return got;
}

TEST(e2e_listen, telnet_client_gets_character_mode_the_first_screen_and_quits) {
    board_dir board;
    ASSERT_TRUE(board.made());
    int port = free_port();
    door_process door(board, {"DOOR_LINE=listen:127.0.0.1:" + std::to_string(port), "DOOR_LOCAL=none"},
                      caller_side::nothing);
    int client = connect_when_listening(port);
    ASSERT_GE(client, 0);

    std::string got;
    read_socket_until(client, first_screen_end, got);
    EXPECT_EQ(got.rfind("\xFF\xFB\x01\xFF\xFB\x03", 0), 0u) << "WILL ECHO, WILL SGA first";
    EXPECT_NE(got.find(title), std::string::npos);
    EXPECT_NE(got.find(first_screen_end), std::string::npos);

    // The client agrees, says what it will and will not do, and quits.
    std::string answer = "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0Q"s;
    ASSERT_EQ(write(client, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    size_t before = got.size();
    read_socket_until(client, farewell, got, before);
    EXPECT_NE(got.find("\xFF\xFE\x1F", before), std::string::npos) << "NAWS refused";
    EXPECT_NE(got.find(farewell, before), std::string::npos);
    EXPECT_EQ(door.wait_exit(), 0) << door.errors();
    EXPECT_TRUE(board.drop_file_written_back());

    char c;
    EXPECT_EQ(read(client, &c, 1), 0) << "the door closes the connection";
    close(client);
}

TEST(e2e_listen, client_going_away_is_carrier_lost) {
    board_dir board;
    ASSERT_TRUE(board.made());
    int port = free_port();
    door_process door(board, {"DOOR_LINE=listen:" + std::to_string(port), "DOOR_LOCAL=none"},
                      caller_side::nothing);
    int client = connect_when_listening(port);
    ASSERT_GE(client, 0);
    std::string got;
    read_socket_until(client, first_screen_end, got);
    close(client);
    EXPECT_EQ(door.wait_exit(), 1);
    EXPECT_TRUE(board.drop_file_written_back());
}

// What a telnet client may send after the first screen, and how the session ends.
TEST(e2e_listen, telnet_logout_hangs_up_and_a_broken_subnegotiation_ends) {
    const struct {
        const char* what;
        std::string sent;
        std::string then;  // typed once the door has taken what was sent
        int errorlevel;
    } rows[] = {
        {"logout (telnet's `logout`, IAC DO LOGOUT): the caller hung up", "\xFF\xFD\x12", "", 1},
        {"a subnegotiation never ended, then Q", "\xFF\xFA\x18" + std::string(600, 'x'), "Q", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        board_dir board;
        ASSERT_TRUE(board.made());
        int port = free_port();
        door_process door(board, {"DOOR_LINE=listen:" + std::to_string(port), "DOOR_LOCAL=none"}, caller_side::nothing);
        int client = connect_when_listening(port);
        ASSERT_GE(client, 0);
        std::string got;
        read_socket_until(client, first_screen_end, got);
        ASSERT_EQ(write(client, r.sent.data(), r.sent.size()), static_cast<ssize_t>(r.sent.size()));
        if (!r.then.empty()) {
            ASSERT_TRUE(support::wait_until_asleep(door.pid()));
            ASSERT_EQ(write(client, r.then.data(), r.then.size()), static_cast<ssize_t>(r.then.size()));
        }
        EXPECT_EQ(door.wait_exit(), r.errorlevel) << door.errors();
        EXPECT_TRUE(board.drop_file_written_back());
        close(client);
    }
}

// DOOR_CHARSET: the same session of a caller who views the uploaders and
// quits, and what the caller's terminal shows of it.
constexpr const char* charset_question = "\x1b[s\x1b[6n\xC3\x87\x1b[6n";
constexpr const char* erase_one_column = "\x1b[u \x1b[u";
constexpr const char* erase_two_columns = "\x1b[u  \x1b[u";

// The caller's terminal for the question of `auto`: silent, or answering
// with a step of `step` columns, with `typed` between the two answers.
struct answering {
    int step = 0;  // 0: no answer
    std::string typed;
};

// Everything the caller got; the time until the first screen was complete.
std::string charset_session(const std::vector<std::string>& settings, const answering& terminal = {},
                            std::chrono::milliseconds* first_screen = nullptr) {
    board_dir board;
    EXPECT_TRUE(board.made());
    std::vector<std::string> env = settings;
    env.push_back("DOOR_LOCAL=none");
    auto start = steady::now();
    door_process door(board, env, caller_side::pipes);
    if (terminal.step > 0) {
        EXPECT_TRUE(door.read_until(charset_question)) << door.errors();
        door.type("\x1b[4;10R" + terminal.typed + "\x1b[4;" + std::to_string(10 + terminal.step) + "R");
    }
    EXPECT_TRUE(door.read_until(first_screen_end)) << door.errors();
    if (first_screen) *first_screen = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start);
    // A key typed during the question may already have drawn the uploaders.
    size_t first = terminal.typed.empty() ? door.output().size() : 0;
    if (terminal.typed.empty()) door.type("1");
    EXPECT_TRUE(door.read_until("NUMBER ONE top uploader", first));
    door.type("q");
    EXPECT_EQ(door.wait_exit(), 0) << door.errors();
    return door.output();
}

TEST(e2e_charset, cp437_is_the_bytes_as_they_are) {
    std::string today = charset_session({});
    EXPECT_EQ(charset_session({"DOOR_CHARSET=cp437"}), today);
    EXPECT_NE(today.find('\xDB'), std::string::npos);
}

// The parameters of every SGR sequence in `bytes`, one text each ("0;37;40").
std::vector<std::string> sgr_parameters(const std::string& bytes) {
    std::vector<std::string> all;
    for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        size_t end = at + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        if (end < bytes.size() && bytes[end] == 'm') all.push_back(bytes.substr(at + 2, end - at - 2));
    }
    return all;
}

// Whichever character set, an ANSI caller on xterm, PuTTY or tmux sees full
// colours (no SGR 2, which those take as faint) and a clear screen that is
// one there too (ESC [2J ESC [H: xterm and tmux take a form feed as a line
// feed, and the telnet client's own text before the door stays).
TEST(e2e_charset, ansi_callers_get_full_colours_and_a_real_clear) {
    for (const char* setting : {"DOOR_CHARSET=cp437", "DOOR_CHARSET=utf8"}) {
        SCOPED_TRACE(setting);
        std::string got = charset_session({setting});
        EXPECT_EQ(got.find('\x0C'), std::string::npos);
        EXPECT_NE(got.find("\x1b[2J\x1b[H"), std::string::npos);
        std::vector<std::string> sgr = sgr_parameters(got);
        EXPECT_GT(sgr.size(), 20u);
        for (const std::string& p : sgr) {
            std::string list = ";" + p + ";";
            EXPECT_EQ(list.find(";2;"), std::string::npos) << "ESC [" << p << "m";
        }
        auto shown = replay::utf8_terminal("Connected to bbs.example.org.\r\nEscape character is '^]'.\r\n" + got);
        for (int row = 1; row <= 25; ++row)
            EXPECT_EQ(picture::chars_row(shown, row).find("Escape character"), std::string::npos) << "row " << row;
    }
}

// A caller on a plain UTF-8 terminal sees what a BBS terminal shows of the
// CP437 session; in UTF-8 throughout, the screen cleared with ESC [2J.
TEST(e2e_charset, utf8_shows_what_a_bbs_terminal_shows) {
    std::string today = charset_session({});
    std::string utf8 = charset_session({"DOOR_CHARSET=utf8"});
    EXPECT_EQ(utf8.find('\x0C'), std::string::npos);
    EXPECT_EQ(utf8.find('\xDB'), std::string::npos);
    EXPECT_NE(utf8.find("\xE2\x96\x88"), std::string::npos);
    EXPECT_EQ(picture::visible_differences(replay::ansi(today), replay::utf8_terminal(utf8), 1, 23),
              std::vector<std::string>{});
}

// `auto` asks; a UTF-8 terminal (one column) gets UTF-8, a CP437 terminal
// (two) gets today's bytes, and a key typed during the question is kept: "1"
// between the answers shows the uploaders.
TEST(e2e_charset, auto_asks_and_keeps_keys_typed_meanwhile) {
    std::string today = charset_session({});
    std::string utf8 = charset_session({"DOOR_CHARSET=utf8"});
    EXPECT_EQ(charset_session({"DOOR_CHARSET=auto"}, {1, "1"}), charset_question + std::string(erase_one_column) + utf8);
    EXPECT_EQ(charset_session({"DOOR_CHARSET=auto"}, {2, "1"}), charset_question + std::string(erase_two_columns) + today);
}

// A terminal that never answers: CP437 after a second.
TEST(e2e_charset, auto_without_an_answer_is_cp437_after_a_second) {
    std::string today = charset_session({});
    std::chrono::milliseconds waited{};
    EXPECT_EQ(charset_session({"DOOR_CHARSET=auto"}, {}, &waited),
              charset_question + std::string(erase_two_columns) + today);
    EXPECT_GE(waited.count(), 1000);
    EXPECT_LT(waited.count(), 10000) << "about a second, not until an answer (loose, for a loaded machine)";
}

TEST(e2e_charset, an_unknown_value_is_a_start_up_failure) {
    board_dir board;
    ASSERT_TRUE(board.made());
    door_process door(board, {"DOOR_CHARSET=latin1", "DOOR_LOCAL=none"}, caller_side::pipes);
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.output(), "\r\nThis door is not set up yet; the sysop has been told.\r\n");
    EXPECT_NE(door.errors().find("Critical Error [RANKSCOPE]: DOOR_CHARSET \"latin1\" is not cp437, utf8 or auto"),
              std::string::npos)
        << door.errors();
}

}  // namespace
