// Time per ranking screen against the size of an RA 1.1x base (40, 1,000,
// 10,000 and 32,767 users), as a ratio to one sequential read of its
// USERS.BBS (warm cache both ways) in 1 MB blocks and in 64 KB blocks: the
// calls screen read, ranked and drawn for an ANSI caller on a socket line,
// and the line's writes per screen.
// The floor is the read with a sum of the calls of every record (the least
// a ranking does), medians both. Goal: a 32,767-user screen within 1.5x of
// it. The typical figure is the median screen against the median 64 KB read. Usage:
// bench_screen_by_base_size [ROUNDS] (default 200; the best and the median
// of the rounds are shown).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/rankscope.h"
#include "app/userbase.h"
#include "bench_session.h"
#include "platform/linux/line.h"
#include "support/board_users.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

struct timing {
    double best;
    double median;
};

timing time_of(const std::function<void()>& body, int rounds) {
    std::vector<double> took;
    for (int r = 0; r < rounds; ++r) {
        auto start = clock_type::now();
        body();
        took.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
    }
    std::sort(took.begin(), took.end());
    return {took.front(), took[took.size() / 2]};
}

// One sequential read of the file in blocks of `block` bytes: 1 MB, or
// 64 KB into a buffer that stays in the processor's cache, which reads
// several times faster (the screens read so).
void read_file(const std::string& path, size_t block) {
    static std::vector<char> large(1 << 20);
    static char small[64 << 10];
    char* buffer = block > sizeof small ? large.data() : small;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    while (::read(fd, buffer, block) > 0) {
    }
    ::close(fd);
}

volatile uint64_t sink;  // a sum the compiler must compute

// The floor of a ranking: the file read in whole records (some 64 KB at a
// time) and the calls of every record summed.
void read_and_sum(const std::string& path) {
    static unsigned char buffer[158 * 414];
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    uint64_t sum = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        for (ssize_t at = 0; at + 158 <= n; at += 158) sum += buffer[at + 134] | (buffer[at + 135] << 8);
    ::close(fd);
    sink = sum;
}

// Names of the lengths boards hold, figures spread so that ties are few.
std::vector<board::user> users_of(int count) {
    std::vector<board::user> users;
    for (int i = 0; i < count; ++i) {
        auto figure = [&](int salt) { return static_cast<uint16_t>((i * 7919 + salt * 104729) % 5000); };
        users.push_back({"User Number " + std::to_string(i), figure(1), figure(2), figure(3), figure(4)});
    }
    return users;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    char pattern[] = "/tmp/rankscope-bench-XXXXXX";
    std::string root = mkdtemp(pattern);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
    using namespace platform::linux_backend;
    install_signal_handlers();
    std::string error;
    auto line = make_line(("fd:" + std::to_string(fds[0])).c_str(), error);
    static bench_session session;
    start_bench_session(session, std::move(line), false);
    od_control.caller_ansi = 1;
    std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "User Number 1");
    std::snprintf(od_control.user_name, sizeof od_control.user_name, "User Number 2");
    auto drain = [&] {
        char buffer[65536];
        while (recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    };
    ::unsetenv("DOOR_USERBASE");
    ::unsetenv("SBBSDATA");

    std::printf("%8s %10s %10s %10s %12s %12s %9s %9s %9s %11s %7s\n", "users", "1 MB read", "64 KB read", "read+sum",
                "screen best", "screen med", "to 1 MB", "to 64 KB", "typical", "to read+sum", "writes");
    for (int count : {40, 1000, 10000, 32767}) {
        std::string dir = root + "/" + std::to_string(count);
        fs::create_directories(dir);
        std::string bytes = board::users_bbs(users_of(count));
        std::FILE* f = std::fopen((dir + "/USERS.BBS").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::snprintf(msg_path, sizeof msg_path, "%s", dir.c_str());
        msg_path_fits = dir.size() < sizeof msg_path;
        if (!userbase::choose(error)) {
            std::printf("%8d %s\n", count, error.c_str());
            continue;
        }
        timing read = time_of([&] { read_file(dir + "/USERS.BBS", 1 << 20); }, rounds);
        timing small_read = time_of([&] { read_file(dir + "/USERS.BBS", 64 << 10); }, rounds);
        timing summed = time_of([&] { read_and_sum(dir + "/USERS.BBS"); }, rounds);
        uint64_t writes_before = line_write_calls();
        timing screen = time_of(
            [&] {
                callers();
                platform::line().flush();
                drain();
            },
            rounds);
        double writes = static_cast<double>(line_write_calls() - writes_before) / rounds;
        std::printf("%8d %8.3fms %8.3fms %8.3fms %10.3fms %10.3fms %8.1fx %8.1fx %8.1fx %10.1fx %7.1f\n", count,
                    read.best * 1000, small_read.best * 1000, summed.median * 1000, screen.best * 1000,
                    screen.median * 1000, screen.best / read.best, screen.best / small_read.best,
                    screen.median / small_read.median, screen.median / summed.median, writes);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    finish_bench_session(session);
    std::fflush(stdout);
    _exit(0);
}
