// Peak memory of the built door and of `rankscope --bulletins` on each kind
// of user base: the largest resident set (ru_maxrss) of the child that runs
// them, at 1,000,000 users (or USERS; RA 1.1x, whose record numbers end at
// 32,767, at most that) and at 40 users, and what each user adds. The door
// is started as a board starts it (DORINFO1.DEF, the caller on standard
// input and output) and shown all four screens before the caller quits.
// A child's peak counts from its parent's at the fork, so the bases are
// written by children too and this process stays small.
// Goal: flat, under 16 MB at any size, every kind, both ways.
// Usage: bench_peak_memory [USERS [KIND...]] (default 1000000, every kind).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_bases.h"

namespace {

namespace fs = std::filesystem;

constexpr int ra_most_users = 32767;

// A remote ANSI caller at 38400 on node 1.
constexpr char dorinfo[] =
    "BENCH BOARD\r\nSAM\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nCAROL\r\nCALLER\r\nTOWN\r\n1\r\n50\r\n60\r\n";

extern "C" char** environ;

// Runs `args` in `cwd` with `settings` added to this environment, `input` on
// its standard input, its output dropped; the peak resident set in kB, or
// -1 when it failed.
long peak_kb(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
             const std::vector<std::string>& settings, const std::string& input) {
    int in[2];
    if (pipe(in) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(120);
        dup2(in[0], STDIN_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        close(in[1]);
        for (const auto& s : settings) putenv(const_cast<char*>(s.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 5) return -1;
    return usage.ru_maxrss;
}

struct peaks {
    long door = -1;
    long bulletins = -1;
};

peaks measure(const std::string& rankscope, const bench_bases::base_kind& kind, const std::string& root, int users) {
    std::string dir = root + "/" + kind.kind + "-" + std::to_string(users);
    std::string node = dir + "/node";
    fs::create_directories(node);
    // Written by a child: a child's peak starts from its parent's at the
    // fork, so this process must never hold a base.
    std::string path = dir + "/path";
    pid_t writer = fork();
    if (writer == 0) {
        std::ofstream(path) << kind.write(dir, users);
        _exit(0);
    }
    waitpid(writer, nullptr, 0);
    std::ifstream(path) >> path;
    std::ofstream(node + "/DORINFO1.DEF", std::ios::binary) << dorinfo;
    fs::create_directories(dir + "/out");
    std::vector<std::string> settings = {"DOOR_USERBASE=" + std::string(kind.kind) + ":" + path, "DOOR_MONITOR=none",
                                         "DOOR_LOCAL=none", "DOOR_LINE=stdio", "DOOR_LOG="};
    peaks p;
    p.door = peak_kb(rankscope, {"rankscope", ".", "-", "1"}, node, settings, "234q");
    p.bulletins = peak_kb(rankscope, {"rankscope", "--bulletins", dir + "/out"}, node, settings, "");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::max(41, std::atoi(argv[1])) : 1000000;
    auto wanted = [&](const char* kind) {
        if (argc <= 2) return true;
        for (int i = 2; i < argc; ++i)
            if (std::string(argv[i]) == kind) return true;
        return false;
    };
    for (const char* name : {"DOOR_USERBASE", "SBBSDATA", "RANKSCOPE_INI", "DOOR_EXCLUDE", "DOOR_SYSOP"}) unsetenv(name);
    std::string rankscope = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "rankscope").string();
    char pattern[] = "/tmp/rankscope-bench-XXXXXX";
    std::string root = mkdtemp(pattern);

    std::printf("%-11s %9s | %-24s %-24s | %s\n", "kind", "users", "door: 40 users, N users", "bulletins: 40, N",
                "per user (door, bulletins)");
    for (const auto& kind : bench_bases::base_kinds()) {
        if (!wanted(kind.kind)) continue;
        int users = std::string(kind.kind) == "ra" ? std::min(count, ra_most_users) : count;
        peaks small = measure(rankscope, kind, root, 40);
        peaks large = measure(rankscope, kind, root, users);
        auto per_user = [&](long a, long b) {
            return a < 0 || b < 0 ? 0.0 : 1024.0 * static_cast<double>(b - a) / static_cast<double>(users - 40);
        };
        std::printf("%-11s %9d | %8.1f MB %10.1f MB  %8.1f MB %10.1f MB | %6.1f B  %6.1f B%s\n", kind.kind, users,
                    static_cast<double>(small.door) / 1024, static_cast<double>(large.door) / 1024,
                    static_cast<double>(small.bulletins) / 1024, static_cast<double>(large.bulletins) / 1024,
                    per_user(small.door, large.door), per_user(small.bulletins, large.bulletins),
                    large.door < 0 || large.bulletins < 0 ? "  (a run failed)" : "");
        std::fflush(stdout);
    }
    std::printf("goal: under 16 MB at any size, every kind, both ways\n");
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
