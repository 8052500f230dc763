// Nine nodes drawing calls screens on one RA 1.1x base while another node
// rewrites its records: screens a second over all nine, and the screens
// whose figures are out of order or whose names do not go with their
// figures (a record read half-written). Every user is named after its calls
// ("U00012 x calls 4321"), and the writer writes a record as boards do, the
// name in two pieces and then the figures. The floor, measured first in the
// same run with the same writer, is one node alone: nine nodes on nine free
// cores would draw nine times its screens a second. Goals: at least 8x one
// node's rate, none out of order or torn. Usage: bench_nine_nodes [SECONDS
// [USERS [WRITES_A_SECOND]]] (default 5 s, 32,767 users, 20 writes a
// second; 0 writes flat out).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/rankscope.h"
#include "app/userbase.h"
#include "bench_session.h"
#include "platform/linux/line.h"
#include "support/board_users.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
constexpr int nodes = 9;
constexpr size_t record_size = 158;

std::string name_of(int user, unsigned calls) {
    char name[40];
    std::snprintf(name, sizeof name, "U%05d x calls %04u", user, calls % 10000);
    return name;
}

std::string record_of(int user, unsigned calls) {
    std::string r(record_size, '\0');
    std::string name = name_of(user, calls);
    r[0] = static_cast<char>(name.size());
    r.replace(1, name.size(), name);
    r[134] = static_cast<char>(calls & 0xFF);
    r[135] = static_cast<char>(calls >> 8);
    return r;
}

struct counts {
    long screens = 0;
    long out_of_order = 0;
    long torn = 0;
};

// The name lines of one screen: "p - NAME", then the figure at column 72.
void check_screen(const std::string& s, counts& c) {
    long last = -1;
    bool bad_order = false, bad_name = false;
    for (size_t at = s.find(";72H"); at != std::string::npos; at = s.find(";72H", at + 1)) {
        size_t name_end = s.rfind('\x1b', at);
        size_t dash = s.rfind(" - ", name_end);
        if (name_end == std::string::npos || dash == std::string::npos) continue;
        std::string name = s.substr(dash + 3, name_end - dash - 3);
        size_t i = at + 4;
        while (i < s.size() && s[i] == '\x1b') i = s.find('m', i) + 1;
        while (i < s.size() && s[i] == ' ') ++i;
        long figure = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) figure = figure * 10 + (s[i] - '0');
        if (last >= 0 && figure > last) bad_order = true;
        last = figure;
        if (name.size() != 19 || name.compare(0, 1, "U") != 0 ||
            name != name_of(std::atoi(name.substr(1, 5).c_str()), static_cast<unsigned>(figure)))
            bad_name = true;
    }
    ++c.screens;
    if (bad_order) ++c.out_of_order;
    if (bad_name) ++c.torn;
}

// One node: its own session on a socket line, screen after screen.
counts run_node(const std::string& dir, double seconds) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) _exit(1);
    using namespace platform::linux_backend;
    std::string error;
    auto line = make_line(("fd:" + std::to_string(fds[0])).c_str(), error);
    static bench_session session;
    start_bench_session(session, std::move(line), false);
    od_control.caller_ansi = 1;
    ::unsetenv("DOOR_USERBASE");
    ::unsetenv("SBBSDATA");
    std::snprintf(msg_path, sizeof msg_path, "%s", dir.c_str());
    msg_path_fits = dir.size() < sizeof msg_path;
    if (!userbase::choose(error)) _exit(1);
    counts c;
    std::string screen;
    char buffer[65536];
    auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    while (clock_type::now() < end) {
        callers();
        platform::line().flush();
        screen.clear();
        ssize_t n;
        while ((n = recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) screen.append(buffer, static_cast<size_t>(n));
        check_screen(screen, c);
    }
    finish_bench_session(session);
    return c;
}

// Another node rewriting records in place: a new figure, the name in two
// pieces, then the rest.
[[noreturn]] void run_writer(const std::string& users_bbs, int count, int per_second) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = ::open(users_bbs.c_str(), O_WRONLY);
    std::mt19937 random(5);
    auto gap = per_second > 0 ? std::chrono::microseconds(1000000 / per_second) : std::chrono::microseconds(0);
    for (;;) {
        int user = static_cast<int>(random() % static_cast<unsigned>(count));
        std::string r = record_of(user, random() % 5000);
        off_t at = static_cast<off_t>(user) * static_cast<off_t>(record_size);
        if (pwrite(fd, r.data(), 18, at) < 0 || pwrite(fd, r.data() + 18, 18, at + 18) < 0 ||
            pwrite(fd, r.data() + 36, record_size - 36, at + 36) < 0)
            _exit(1);
        if (per_second > 0) std::this_thread::sleep_for(gap);
    }
}

// `count` nodes at once, each in a process of its own, for `seconds`;
// their counts summed, and the time from the first start to the last end.
counts run_nodes(const std::string& dir, int count, double seconds, double& took) {
    std::vector<std::pair<pid_t, int>> children;
    auto start = clock_type::now();
    for (int n = 0; n < count; ++n) {
        int report[2];
        if (pipe(report) != 0) _exit(1);
        pid_t pid = fork();
        if (pid == 0) {
            close(report[0]);
            counts c = run_node(dir, seconds);
            if (write(report[1], &c, sizeof c) != static_cast<ssize_t>(sizeof c)) _exit(1);
            _exit(0);
        }
        close(report[1]);
        children.emplace_back(pid, report[0]);
    }
    counts total;
    for (auto [pid, fd] : children) {
        counts c;
        if (read(fd, &c, sizeof c) == static_cast<ssize_t>(sizeof c)) {
            total.screens += c.screens;
            total.out_of_order += c.out_of_order;
            total.torn += c.torn;
        }
        close(fd);
        waitpid(pid, nullptr, 0);
    }
    took = std::chrono::duration<double>(clock_type::now() - start).count();
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    int count = argc > 2 ? std::max(10, std::min(32767, std::atoi(argv[2]))) : 32767;
    int per_second = argc > 3 ? std::atoi(argv[3]) : 20;
    if (seconds <= 0 || seconds > 600) {
        std::fprintf(stderr, "usage: bench_nine_nodes [SECONDS [USERS [WRITES_A_SECOND]]]\n");
        return 2;
    }
    char pattern[] = "/tmp/rankscope-bench-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string all;
    std::mt19937 random(3);
    for (int u = 0; u < count; ++u) all += record_of(u, random() % 5000);
    std::FILE* f = std::fopen((dir + "/USERS.BBS").c_str(), "wb");
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);

    pid_t writer = fork();
    if (writer == 0) run_writer(dir + "/USERS.BBS", count, per_second);

    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    double one_took = 0, took = 0;
    counts one = run_nodes(dir, 1, seconds, one_took);
    double one_rate = one.screens / one_took;
    counts total = run_nodes(dir, nodes, seconds, took);
    double rate = total.screens / took;
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    std::printf("nine_nodes: %d users, writer at %s, %ld cores online\n", count,
                per_second > 0 ? (std::to_string(per_second) + " writes a second").c_str() : "full speed", cores);
    std::printf("nine_nodes: one node  %ld screens in %.2f s = %.0f screens a second; %ld out of order, %ld torn\n",
                one.screens, one_took, one_rate, one.out_of_order, one.torn);
    std::printf("nine_nodes: nine nodes %ld screens in %.2f s = %.0f screens a second; %ld out of order, %ld torn "
                "(goal 0)\n",
                total.screens, took, rate, total.out_of_order, total.torn);
    std::printf("nine_nodes: nine nodes %.1fx one node's rate (floor 9x on nine free cores; goal at least 8x)\n",
                one_rate > 0 ? rate / one_rate : 0.0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    bool sound = total.out_of_order + total.torn + one.out_of_order + one.torn == 0;
    return sound ? 0 : 1;
}
