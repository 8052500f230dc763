// The built door under faults, its caller on a telnet socket: the caller
// gone in the middle of a ranking screen, a disk that refuses the drop-file
// write-back (a full file system, a file size limit), another node rewriting
// USERS.BBS while the screens read it (whole, or record by record in place),
// and a megabyte of caller bytes full of
// 0xFF and telnet commands at the menu and in chat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/door_process.h"
#include "support/fd_reader.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

constexpr size_t users_size = 158;
constexpr size_t exitinfo_size = 476 + 1017;

// The remote caller's DORINFO1.DEF (COM1 at 38400, ANSI) and EXITINFO.BBS.
std::string dorinfo() {
    return "MIDNIGHT MODEM BBS\r\nMARTIN\r\nKOWALSKI\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nALICE\r\nBROWN\r\n"
           "DECATUR, IL\r\n1\r\n100\r\n60\r\n";
}

std::string exitinfo() {
    std::string record(exitinfo_size, '\0');
    auto put_string = [&](size_t at, const std::string& text) {
        record[at] = static_cast<char>(text.size());
        record.replace(at + 1, text.size(), text);
    };
    record[0] = static_cast<char>(38400 & 0xFF);  // speed
    record[1] = static_cast<char>(38400 >> 8);
    put_string(241, "Alice Brown");
    put_string(277, "Decatur, IL");
    record[360] = 0x08;  // ANSI
    record[373] = 100;   // security
    record[435] = 60;    // minutes left
    put_string(476 + 453, "Ally");
    return record;
}

// The drop files as the door writes them back after a session that changed nothing.
bool written_back_whole(const fs::path& board) {
    std::string drop = read_file(board / "DORINFO1.DEF");
    std::string info = read_file(board / "EXITINFO.BBS");
    return count_of(drop, "\r\n") == 12 && drop.rfind("MIDNIGHT MODEM BBS\r\nMARTIN\r\nKOWALSKI\r\nCOM1\r\n", 0) == 0 &&
           drop.find("\r\nALICE\r\nBROWN\r\nDECATUR, IL\r\n1\r\n100\r\n") != std::string::npos &&
           info.size() == exitinfo_size &&
           info.substr(241, 12) ==
               "\x0B"
               "Alice Brown" &&
           info.substr(476 + 453, 5) ==
               "\x04"
               "Ally";
}

// A sample board (make-sample-board) in `dir`, the caller made remote.
void make_board(const fs::path& dir) {
    std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + dir.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    write_file(dir / "DORINFO1.DEF", dorinfo());
    write_file(dir / "EXITINFO.BBS", exitinfo());
}

struct door_options {
    bool sysop_terminal = false;  // the sysop's terminal on a pty (DOOR_LOCAL=tty)
    rlim_t file_size_limit = RLIM_INFINITY;
};

// The built door as a child process, its caller on a telnet socket (fd 3).
// Everything the door sends is read as it comes, so it never blocks on a
// full socket or pty.
class door_child {
public:
    door_child(const fs::path& board, const door_options& options = {}) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("DOOR_", 0) != 0 && entry.rfind("COMSPEC=", 0) != 0) env.push_back(entry);
        }
        env.push_back("DOOR_LINE=telnet:3");
        env.push_back("DOOR_MONITOR=none");  // doors of parallel tests never share a monitor directory
        env.push_back(options.sysop_terminal ? "DOOR_LOCAL=tty" : "DOOR_LOCAL=none");

        auto start = [&] {
            if (chdir(board.c_str()) != 0) _exit(120);
            dup2(pair[1], 3);  // dup2 clears close-on-exec
            int null_fd = open("/dev/null", O_RDWR);
            if (!options.sysop_terminal) {
                dup2(null_fd, STDIN_FILENO);
                dup2(null_fd, STDOUT_FILENO);
            }
            dup2(null_fd, STDERR_FILENO);
            if (options.file_size_limit != RLIM_INFINITY) {
                rlimit limit{options.file_size_limit, options.file_size_limit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            support::exec_door(RANKSCOPE_BINARY, {"rankscope", ".", "-", "1"}, env);
        };
        if (options.sysop_terminal) {
            winsize ws{};
            ws.ws_row = 25;
            ws.ws_col = 80;
            pid_ = forkpty(&pty_, nullptr, nullptr, &ws);
        } else {
            pid_ = fork();
        }
        if (pid_ == 0) start();
        close(pair[1]);
        caller_ = pair[0];
    }

    ~door_child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        hang_up();
        if (pty_ >= 0) close(pty_);
    }

    bool started() const { return pid_ > 0 && caller_ >= 0; }
    const std::string& received() const { return received_; }

    // Read until `needle` has come after `from`; false after `limit`.
    bool wait_for(const std::string& needle, size_t from = 0, std::chrono::milliseconds limit = 20s) {
        auto end = steady::now() + limit;
        while (received_.find(needle, from) == std::string::npos) {
            if (steady::now() >= end || !pump(end)) return false;
        }
        return true;
    }

    // Read until `needle` has come `count` times; false after `limit`.
    bool wait_for_count(const std::string& needle, size_t count, std::chrono::milliseconds limit = 20s) {
        auto end = steady::now() + limit;
        while (count_of(received_, needle) < count) {
            if (steady::now() >= end || !pump(end)) return false;
        }
        return true;
    }

    // Send bytes as a telnet client types them, reading what comes back meanwhile.
    bool send(const std::string& bytes) {
        size_t done = 0;
        auto end = steady::now() + 30s;
        while (done < bytes.size()) {
            if (steady::now() >= end) return false;
            pollfd p[2] = {{caller_, POLLOUT | POLLIN, 0}, {pty_, POLLIN, 0}};
            if (poll(p, pty_ >= 0 ? 2 : 1, 100) <= 0) continue;
            if (p[0].revents & POLLIN) read_caller();
            if (pty_ >= 0 && (p[1].revents & POLLIN)) read_pty();
            if (p[0].revents & (POLLERR | POLLHUP)) return false;
            if (!(p[0].revents & POLLOUT)) continue;
            ssize_t n = write(caller_, bytes.data() + done, std::min<size_t>(bytes.size() - done, 16384));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Keys that a full key ring may have lost, sent again every half second
    // until `answer` comes; false after five seconds.
    bool answers(const std::string& keys, const std::string& answer, size_t from) {
        for (int i = 0; i < 10; ++i) {
            if (!send(keys)) return false;
            if (wait_for(answer, from, 500ms)) return true;
        }
        return false;
    }

    // What the sysop types at the local terminal.
    void sysop_types(const std::string& bytes) {
        ASSERT_GE(pty_, 0);
        ASSERT_EQ(write(pty_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    const std::string& local_screen_bytes() const { return local_; }

    // The door stopped (SIGSTOP) and what it sent until then read; false
    // when it did not stop.
    bool pause() {
        int status = 0;
        if (kill(pid_, SIGSTOP) != 0 || waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)) return false;
        support::read_ready(caller_, received_);
        return true;
    }
    void resume() { kill(pid_, SIGCONT); }

    // The caller goes away: the connection closes.
    void hang_up() {
        if (caller_ >= 0) close(caller_);
        caller_ = -1;
    }

    // The door's exit code, reading meanwhile; -1 when it runs on past `limit`.
    int wait_exit(std::chrono::milliseconds limit = 20s) {
        auto end = steady::now() + limit;
        while (steady::now() < end) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (pump(steady::now() + 50ms)) {
                }  // what it sent last
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return 128 + WTERMSIG(status);
            }
            if (!pump(std::min(end, steady::now() + 10ms))) std::this_thread::sleep_for(2ms);
        }
        return -1;
    }

private:
    bool pump(steady::time_point end) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - steady::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{caller_, POLLIN, 0}, {pty_, POLLIN, 0}};
        if (poll(p, pty_ >= 0 ? 2 : 1, static_cast<int>(left)) <= 0) return false;
        bool got = false;
        if (p[0].revents & POLLIN) got = read_caller() || got;
        if (pty_ >= 0 && (p[1].revents & POLLIN)) got = read_pty() || got;
        return got;
    }
    bool read_caller() { return support::read_into(caller_, received_); }
    bool read_pty() { return support::read_into(pty_, local_); }

    pid_t pid_ = -1;
    int caller_ = -1;
    int pty_ = -1;
    std::string received_;
    std::string local_;
};

constexpr const char* first_screen_end = "NUMBER ONE top caller";
constexpr const char* farewell = "Returning to BBS!";

class faults_e2e : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rankscope-faults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (mounted_) umount2(board_.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    fs::path board_;
    bool mounted_ = false;
};

// The board grown to many users (copies of the forty), so that reading it
// takes the screen a while: the hang-up lands while the screen is drawn.
TEST_F(faults_e2e, caller_gone_in_the_middle_of_a_ranking_screen) {
    board_ = dir_ / "board";
    fs::create_directory(board_);
    make_board(board_);
    std::string users = read_file(board_ / "USERS.BBS");
    std::string many;
    while (many.size() < 30000 * users_size) many += users;
    write_file(board_ / "USERS.BBS", many);

    door_child door(board_);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for(first_screen_end));
    // A screen's notice goes out before the base is read; the door is
    // stopped as soon as it comes. Where the screen was finished all the
    // same (a loaded machine may run the test late), the next one is tried.
    const char* keys = "1234";
    const char* ends[] = {"NUMBER ONE top uploader", "NUMBER ONE top downloader", "NUMBER ONE top message writer",
                          first_screen_end};
    bool caught = false;
    for (int attempt = 0; attempt < 40 && !caught; ++attempt) {
        size_t before = door.received().size();
        ASSERT_TRUE(door.send(std::string(1, keys[attempt % 4])));
        ASSERT_TRUE(door.wait_for("READING...", before));
        ASSERT_TRUE(door.pause());
        caught = door.received().find(ends[attempt % 4], before) == std::string::npos;
        if (!caught) {
            door.resume();
            ASSERT_TRUE(door.wait_for(ends[attempt % 4], before));
        }
    }
    ASSERT_TRUE(caught) << "every screen was finished before the door could be stopped";
    auto gone = steady::now();
    door.hang_up();
    door.resume();
    EXPECT_EQ(door.wait_exit(), 1) << "carrier lost";
    // Loose enough for a loaded machine; a door that missed the hang-up
    // would wait at the menu for a key until its inactivity limit.
    EXPECT_LT(steady::now() - gone, 10s) << "the door ends once the screen is drawn";
    EXPECT_TRUE(written_back_whole(board_));
    EXPECT_EQ(names_in(board_),
              (std::set<std::string>{"CONFIG.RA", "DORINFO1.DEF", "EXITINFO.BBS", "USERS.BBS", "USERSXI.BBS"}));
}

// What a refused write-back must leave: the drop files as they were, and
// nothing half-written beside them.
void expect_old_files_kept(const fs::path& board, const std::string& old_dorinfo, const std::string& old_exitinfo,
                           const std::set<std::string>& old_names) {
    EXPECT_EQ(read_file(board / "DORINFO1.DEF"), old_dorinfo);
    EXPECT_EQ(read_file(board / "EXITINFO.BBS"), old_exitinfo);
    EXPECT_EQ(names_in(board), old_names) << "no temporary file left behind";
}

// A full file system: a tmpfs of a few pages, filled. Needs mount rights.
TEST_F(faults_e2e, full_disk_keeps_the_old_drop_files) {
    board_ = dir_ / "board";
    fs::create_directory(board_);
    if (mount("tmpfs", board_.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(errno);
    mounted_ = true;
    make_board(board_);
    {
        std::ofstream filler(board_ / "FILLER", std::ios::binary);
        std::string page(4096, 'F');
        for (int i = 0; i < 64 && filler.write(page.data(), page.size()); ++i) filler.flush();
    }
    const std::string old_dorinfo = read_file(board_ / "DORINFO1.DEF");
    const std::string old_exitinfo = read_file(board_ / "EXITINFO.BBS");
    const auto old_names = names_in(board_);

    door_child door(board_);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for(first_screen_end));
    ASSERT_TRUE(door.send("q"));
    EXPECT_EQ(door.wait_exit(), 0) << "the errorlevel asked for";
    EXPECT_NE(door.received().find(farewell), std::string::npos);
    expect_old_files_kept(board_, old_dorinfo, old_exitinfo, old_names);
}

// A file size limit below the drop files' sizes: every write-back fails part
// way. The caller hangs up, so the errorlevel asked for is 1.
TEST_F(faults_e2e, file_size_limit_keeps_the_old_drop_files) {
    board_ = dir_ / "board";
    fs::create_directory(board_);
    make_board(board_);
    const std::string old_dorinfo = read_file(board_ / "DORINFO1.DEF");
    const std::string old_exitinfo = read_file(board_ / "EXITINFO.BBS");
    const auto old_names = names_in(board_);

    door_options options;
    options.file_size_limit = 64;
    door_child door(board_, options);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for(first_screen_end));
    door.hang_up();
    EXPECT_EQ(door.wait_exit(), 1) << "carrier lost, not killed by the file size signal";
    expect_old_files_kept(board_, old_dorinfo, old_exitinfo, old_names);
}

// Another node's process rewriting a USERS.BBS again and again until it is
// destroyed: 0 to 59 of the board's records, some cut mid-record, with other
// uploads, written in pieces over a truncated file.
class other_node {
public:
    other_node(const fs::path& users_bbs, const std::string& users) {
        pid_ = fork();
        if (pid_ != 0) return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::mt19937 random(7);
        for (;;) {
            size_t records = random() % 60;
            std::string bytes;
            while (bytes.size() < records * users_size) bytes += users;
            bytes.resize(records * users_size + (random() % 3 == 0 ? random() % users_size : 0));
            for (size_t i = 0; i + 141 < bytes.size(); i += users_size) bytes[i + 140] = static_cast<char>(random());
            int fd = open(users_bbs.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0) continue;
            for (size_t at = 0; at < bytes.size(); at += 500)
                if (write(fd, bytes.data() + at, std::min<size_t>(500, bytes.size() - at)) < 0) break;
            close(fd);
        }
    }
    ~other_node() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Another node rewrites USERS.BBS over and over (truncated, regrown, other
// figures, cut mid-record) while the caller asks for screen after screen.
TEST_F(faults_e2e, users_bbs_rewritten_while_the_screens_read_it) {
    board_ = dir_ / "board";
    fs::create_directory(board_);
    make_board(board_);
    const std::string users = read_file(board_ / "USERS.BBS");

    other_node writer(board_ / "USERS.BBS", users);
    ASSERT_TRUE(writer.started());

    // Each screen ends with its total line (the number-one line follows only
    // when someone has a figure, which a file caught empty does not).
    const std::string total = "TOTAL FOR TOP TEN";
    door_child door(board_);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for_count(total, 1));
    size_t screens = 1;
    for (int round = 0; round < 15; ++round) {
        for (char key : std::string("1234")) {
            ASSERT_TRUE(door.send(std::string(1, key)));
            ++screens;
            ASSERT_TRUE(door.wait_for_count(total, screens)) << "screen " << screens;
        }
    }
    ASSERT_TRUE(door.send("Q"));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(count_of(door.received(), "SORTING..."), screens);
    EXPECT_NE(door.received().find(farewell), std::string::npos);
}

// Another node rewriting records in place as a board does, field by field:
// each of the forty users flips between two versions, each version a name
// of its own letter ("07 AAA...", 30 characters) and calls of its own, so a
// record read half-written shows a name of two letters (the chart shows the
// first 19 characters, past the first piece written), or a name with the
// other version's calls. A write the writer was held up in (preempted on a
// loaded machine) leaves the record torn in the file for a while, where any
// reader sees it so; such writes are logged, with their times.
class record_rewriter {
public:
    static std::string name_of(size_t user, char version) {
        char number[4];
        std::snprintf(number, sizeof number, "%02zu", user);
        return std::string(number) + " " + std::string(27, version);
    }
    static uint16_t calls_of(size_t user, char version) {
        return static_cast<uint16_t>(100 + 10 * user + (version == 'A' ? 0 : 5));
    }
    static std::string record(size_t user, char version) {
        std::string r(users_size, '\0');
        std::string name = name_of(user, version);
        r[0] = static_cast<char>(name.size());
        r.replace(1, name.size(), name);
        uint16_t calls = calls_of(user, version);
        r[134] = static_cast<char>(calls & 0xFF);
        r[135] = static_cast<char>(calls >> 8);
        return r;
    }
    static constexpr size_t users = 40;

    static uint64_t now_ns() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
    }

    explicit record_rewriter(const fs::path& users_bbs) {
        std::string all;
        for (size_t u = 0; u < users; ++u) all += record(u, 'A');
        write_file(users_bbs, all);
        void* shared = mmap(nullptr, sizeof(held_log), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) return;
        log_ = new (shared) held_log{};
        pid_ = fork();
        if (pid_ != 0) return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int fd = open(users_bbs.c_str(), O_WRONLY);
        std::mt19937 random(11);
        std::string version(users, 'A');
        for (;;) {
            size_t u = random() % users;
            version[u] = version[u] == 'A' ? 'B' : 'A';
            std::string r = record(u, version[u]);
            off_t at = static_cast<off_t>(u * users_size);
            // The name in two pieces, then the figures.
            uint64_t from = now_ns();
            if (pwrite(fd, r.data(), 18, at) < 0 || pwrite(fd, r.data() + 18, 18, at + 18) < 0 ||
                pwrite(fd, r.data() + 36, users_size - 36, at + 36) < 0)
                _exit(1);
            uint64_t to = now_ns();
            uint32_t n = log_->count.load();
            if (to - from > held_ns && n < std::size(log_->writes)) {
                log_->writes[n] = {u, from, to};
                log_->count.store(n + 1);
            }
            // Some ten thousand writes a second: each record is rewritten every
            // few milliseconds, as no board does, yet stays whole long enough
            // for a screen to find it so.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    ~record_rewriter() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (log_ != nullptr) munmap(log_, sizeof(held_log));
    }
    bool started() const { return pid_ > 0; }

    // Whether a write of `user` was held up at some time in [from, to].
    bool held_up(size_t user, uint64_t from, uint64_t to) const {
        for (uint32_t i = 0; i < log_->count.load(); ++i) {
            const held_write& w = log_->writes[i];
            if (w.user == user && w.from <= to && w.to >= from) return true;
        }
        return false;
    }

private:
    // Three writes take a few microseconds; one that took longer was held
    // up. The door takes a record read the same twice, 100 microseconds
    // apart, as whole: only a write held up longer can be shown torn.
    static constexpr uint64_t held_ns = 50000;
    struct held_write {
        size_t user;
        uint64_t from, to;
    };
    struct held_log {
        std::atomic<uint32_t> count;
        held_write writes[65536];
    };
    held_log* log_ = nullptr;
    pid_t pid_ = -1;
};

// What one calls screen lists: place, name and figure of every name line,
// as they come between "SORTING..." and the total line.
struct listed {
    int place;
    std::string name;
    unsigned figure;
};
std::vector<listed> name_lines(const std::string& screen) {
    static const std::regex line("(\\d+) - ([^\\x1b]*)\\x1b\\[\\d+;72H(?:\\x1b\\[[0-9;]*m)*( *)(\\d+)");
    std::vector<listed> lines;
    for (std::sregex_iterator it(screen.begin(), screen.end(), line), end; it != end; ++it)
        lines.push_back({std::stoi((*it)[1]), (*it)[2], static_cast<unsigned>(std::stoul((*it)[4]))});
    return lines;
}

// Screen after screen while the records are rewritten: each screen lists its places in order, and each name whole
// and with its own version's calls, unless the file itself held that record
// torn while the screen was drawn (a write held up).
TEST_F(faults_e2e, records_rewritten_in_place_never_show_torn_or_out_of_order) {
    board_ = dir_ / "board";
    fs::create_directory(board_);
    make_board(board_);
    record_rewriter writer(board_ / "USERS.BBS");
    ASSERT_TRUE(writer.started());

    door_child door(board_);
    ASSERT_TRUE(door.started());
    const std::string total = "TOTAL FOR TOP TEN";
    std::vector<std::pair<uint64_t, uint64_t>> drawn;  // each screen's time, from the key to its total line
    drawn.emplace_back(record_rewriter::now_ns(), 0);
    ASSERT_TRUE(door.wait_for_count(total, 1));
    drawn.back().second = record_rewriter::now_ns();
    for (int round = 0; round < 300; ++round) {
        drawn.emplace_back(record_rewriter::now_ns(), 0);
        ASSERT_TRUE(door.send("4"));
        ASSERT_TRUE(door.wait_for_count(total, drawn.size())) << "screen " << drawn.size();
        drawn.back().second = record_rewriter::now_ns();
    }
    ASSERT_TRUE(door.send("Q"));
    EXPECT_EQ(door.wait_exit(), 0);

    const std::string& got = door.received();
    size_t screen = 0;
    for (size_t at = got.find("SORTING..."); at != std::string::npos; at = got.find("SORTING...", at + 1), ++screen) {
        ASSERT_LT(screen, drawn.size());
        size_t end = got.find(total, at);
        ASSERT_NE(end, std::string::npos);
        std::vector<listed> lines = name_lines(got.substr(at, end - at));
        ASSERT_EQ(lines.size(), 10u) << "screen " << screen + 1;
        for (size_t i = 0; i < lines.size(); ++i) {
            const listed& l = lines[i];
            SCOPED_TRACE("screen " + std::to_string(screen + 1) + " place " + std::to_string(l.place) + ": " + l.name);
            EXPECT_EQ(l.place, static_cast<int>(i) + 1);
            if (i > 0) {
                EXPECT_LE(l.figure, lines[i - 1].figure) << "out of order";
            }
            ASSERT_EQ(l.name.size(), 19u) << "the chart shows 19 characters of a name";
            size_t user = std::stoul(l.name.substr(0, 2));
            char version = l.name[3];
            bool whole = l.name == record_rewriter::name_of(user, version).substr(0, 19) &&
                         l.figure == record_rewriter::calls_of(user, version);
            if (!whole) {
                EXPECT_TRUE(writer.held_up(user, drawn[screen].first, drawn[screen].second))
                    << "a torn record shown, calls " << l.figure << ", that the file did not hold";
            }
        }
    }
    EXPECT_EQ(screen, drawn.size());
}

// A megabyte as a hostile or broken client sends it: every byte value, 0xFF
// doubled, option requests, subnegotiations, CR NUL and CR LF, but none of
// the menu's keys (1 to 4, Q, q, Escape). The key ring holds 63 keys and
// loses the newest when full, so the keys after the flood may be lost while
// the door works through it: they are sent again until answered.
std::string flood() {
    std::mt19937 random(42);
    std::string out;
    const std::string commands[] = {
        "\xFF\xFD\x18", "\xFF\xFB\x1F", "\xFF\xFE\x01", "\xFF\xFC\x03",         "\xFF\xFF",
        "\xFF\xF1",     "\xFF\xF6",     "\r\n",         std::string("\r\0", 2), std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9),
        std::string("\xFF\xFD\x00", 3),
    };
    while (out.size() < 1024 * 1024) {
        if (random() % 8 == 0) {
            out += commands[random() % std::size(commands)];
            continue;
        }
        auto c = static_cast<char>(random() % 256);
        if (std::string_view("1234Qq\x1B\xFF").find(c) != std::string_view::npos) continue;
        out += c;
    }
    return out;
}

TEST_F(faults_e2e, megabyte_of_caller_bytes_at_the_menu) {
    board_ = dir_ / "board";
    fs::create_directory(board_);
    make_board(board_);
    door_child door(board_);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for(first_screen_end));
    ASSERT_TRUE(door.send(flood()));
    size_t before = door.received().size();
    EXPECT_TRUE(door.answers("2", "NUMBER ONE top downloader", before)) << "the door still answers keys";
    ASSERT_TRUE(door.send("Q"));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_TRUE(written_back_whole(board_));
}

TEST_F(faults_e2e, megabyte_of_caller_bytes_in_chat) {
    board_ = dir_ / "board";
    fs::create_directory(board_);
    make_board(board_);
    door_options options;
    options.sysop_terminal = true;
    door_child door(board_, options);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for(first_screen_end));
    door.sysop_types(
        "\x1b"
        "c");  // Alt-C: the sysop breaks in
    ASSERT_TRUE(door.wait_for("Sysop breaking in for chat..."));
    ASSERT_TRUE(door.send(flood()));
    size_t typed = door.received().size();
    EXPECT_TRUE(door.answers("hello", "hello", typed)) << "chat echoes the caller";
    door.sysop_types(
        "\x1b"
        "c");  // and ends chat
    ASSERT_TRUE(door.wait_for("Chat mode ended..."));
    size_t before = door.received().size();
    EXPECT_TRUE(door.answers("3", "NUMBER ONE top message writer", before)) << "the door still answers keys";
    ASSERT_TRUE(door.send("Q"));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_TRUE(written_back_whole(board_));
}

}  // namespace
