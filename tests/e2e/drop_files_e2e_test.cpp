// The built door on drop files as today's boards write them and as damage
// leaves them: whatever a file holds the door ends on its own (it never
// waits for keys nobody can send), and a file the session did not change
// goes back to the board byte for byte, however long its lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/door_process.h"
#include "support/text_lines.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

ino_t inode_of(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// CHAIN.TXT as WWIV 5 writes it: 32 lines with LF but for line 20 (CR LF),
// the sysop's name on line 23, here with long directories on lines 17-19 and
// a 36-character real name on line 3.
std::string wwiv_chain(const std::string& speed = "38400") {
    std::string path = "/home/bbs/wwiv/" + std::string(57, 'g') + "/gfiles/";
    return lines({"1", "MARTIN", "MARTIN ALEXANDER KOWALSKI-WISNIEWSKI", "", "42", "M", "0.000000", "12/01/26", "80",
                  "25", "255", "1", "0", "1", "1", "3600.000000", path, path, path, speed + "\r", "1",
                  "MIDNIGHT MODEM BBS", "MARTIN KOWALSKI", "30000", "120", "100", "3", "500", "12", "8N1", "38400",
                  "1"},
                 "\n");
}

// DOOR.SYS as Synchronet writes it for a native door: 52 lines, LF alone.
std::string door_sys_52(const std::string& port = "COM1:") {
    return lines({port, "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "ALICE BROWN", "DECATUR, IL", "555-123-4567",
                  "555-765-4321", "SECRET", "100", "42", "12/01/26", "3599", "59", "GR", "24", "N", "1,2,3", "1",
                  "12/31/99", "7", "3", "5", "12", "0", "9999", "12/01/26", "/sbbs/data/", "/sbbs/data/",
                  "MARTIN KOWALSKI", "ALICE", "00:05", "Y", "Y", "Y", "7", "300", "12/01/26", "10:00", "10:30",
                  "32768", "0", "0", "0", "A COMMENT OF THE BOARD'S OWN, LONGER THAN A HELD LINE TAKES AT ALL, "
                  "FOR SURE", "0", "100"},
                 "\n");
}

// DORINFO1.DEF as a Linux board writes it: LF alone.
std::string dorinfo_lf(const std::string& port = "COM1", const std::string& speed = "38400 BAUD,N,8,1") {
    return lines({"MIDNIGHT MODEM BBS", "MARTIN", "KOWALSKI", port, speed, "0", "ALICE", "BROWN", "DECATUR, IL", "1",
                  "100", "60"},
                 "\n");
}

class drop_files_e2e : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/rankscope-drop-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        board_ = templ;
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board_.string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        fs::remove(board_ / "DORINFO1.DEF");
    }
    void TearDown() override { fs::remove_all(board_); }

    // Only this drop file in the board directory.
    void only(const std::string& name, const std::string& bytes) {
        for (const char* old : {"DORINFO1.DEF", "chain.txt", "DOOR.SYS", "door32.sys", "sfdoors.dat", "callinfo.bbs"})
            fs::remove(board_ / old);
        write_file(board_ / name, bytes);
    }

    // Run the door as a stdio door on the board: the caller's keys on a pipe
    // that is then closed, standard output and error read away. The exit code,
    // or -1 when the door was still running after `limit` (it is then killed).
    int run(const std::string& keys, std::chrono::milliseconds limit = 20s) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return -2;
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(board_.c_str()) != 0) _exit(120);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            for (int fd = 3; fd < 64; ++fd) close(fd);
            std::vector<std::string> env;
            for (char** e = environ; *e != nullptr; ++e) {
                std::string entry = *e;
                if (entry.rfind("DOOR_", 0) != 0 && entry.rfind("COMSPEC=", 0) != 0) env.push_back(entry);
            }
            env.push_back("DOOR_MONITOR=none");  // doors of parallel tests never share a monitor directory
            support::exec_door(RANKSCOPE_BINARY, {"rankscope", ".", "-", "1"}, env);
        }
        close(in[0]);
        close(out[1]);
        if (!keys.empty() && write(in[1], keys.data(), keys.size()) < 0) keys_lost_ = true;
        close(in[1]);
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        output_.clear();
        auto drain = [&] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(out[0], buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<size_t>(n));
        };
        auto end = steady::now() + limit;
        int code = -1;
        while (steady::now() < end) {
            drain();
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (code == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        drain();
        close(out[0]);
        return code;
    }

    fs::path board_;
    std::string output_;
    bool keys_lost_ = false;
};

// Damaged files, local sessions nobody can reach, files that end the start:
// each ends by itself, well within the limit, with its input closed.
TEST_F(drop_files_e2e, the_door_never_hangs_whatever_the_drop_file_holds) {
    struct test_case {
        const char* what;
        const char* name;
        std::string bytes;
    };
    std::string huge_line(1 << 20, 'X');
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) & 0xFF);
    const test_case cases[] = {
        {"WWIV CHAIN.TXT with long lines", "chain.txt", wwiv_chain()},
        {"CHAIN.TXT of a local session", "chain.txt", wwiv_chain("KB")},
        {"DOOR.SYS of a local session", "DOOR.SYS", door_sys_52("COM0:")},
        {"DORINFO1.DEF of a local session", "DORINFO1.DEF", dorinfo_lf("COM0", "0 BAUD,N,8,1")},
        {"every line far too long", "DORINFO1.DEF", lines(std::vector<std::string>(12, std::string(5000, 'A')), "\n")},
        {"one line of a megabyte", "DOOR.SYS", huge_line},
        {"binary junk", "DOOR.SYS", binary},
        {"NUL bytes in every line", "DORINFO1.DEF", lines(std::vector<std::string>(12, std::string(3, '\0')), "\r\n")},
        {"CR alone ends the lines", "DORINFO1.DEF", lines({"BBS", "A", "B", "COM1", "2400", "0", "C", "D", "E", "1",
                                                            "10", "60"},
                                                           "\r")},
        {"Ctrl-Z at the start", "DORINFO1.DEF", "\x1A" + dorinfo_lf()},
        {"empty", "DOOR.SYS", ""},
        {"no time left", "DORINFO1.DEF", lines({"BBS", "A", "B", "COM1", "2400", "0", "C", "D", "E", "1", "10", "-5"},
                                               "\n")},
       {"speed of 4 billion", "DORINFO1.DEF", dorinfo_lf("COM9", "4294967295 BAUD,N,8,1")},
        {"DOOR32.SYS naming a descriptor that is not open", "door32.sys",
         lines({"2", "977", "38400", "BBS", "1", "ALICE", "ALICE", "10", "60", "1", "1"}, "\n")},
        {"DOOR32.SYS of a local session", "door32.sys",
        lines({"0", "-1", "0", "BBS", "1", "ALICE", "ALICE", "10", "60", "1", "1"}, "\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        only(c.name, c.bytes);
        auto start = steady::now();
        int code = run("");
        EXPECT_GE(code, 0) << "still running after its input closed";
        EXPECT_LT(code, 128) << "ended by a signal";
        EXPECT_LT(steady::now() - start, 10s) << "no long wait (loose, for a loaded machine)";
    }
}

// A session that changed nothing: the caller quits at once. Each file comes
// back (replaced: a new inode) with every byte as the board wrote it.
TEST_F(drop_files_e2e, unchanged_files_go_back_as_the_board_wrote_them) {
    struct test_case {
        const char* name;
        std::string bytes;
    };
    const test_case cases[] = {
        {"chain.txt", wwiv_chain()},
        {"DOOR.SYS", door_sys_52()},
        {"DORINFO1.DEF", dorinfo_lf()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        only(c.name, c.bytes);
        ino_t before = inode_of(board_ / c.name);
        ASSERT_EQ(run("Q"), 0) << output_;
        EXPECT_NE(output_.find("TOP TEN"), std::string::npos) << "a remote session on standard output";
        EXPECT_NE(inode_of(board_ / c.name), before) << "written back";
        EXPECT_EQ(read_file(board_ / c.name), c.bytes);
    }
}

}  // namespace
