// Time per ranking screen against the size of an RA 1.1x base (40, 1,000,
// 10,000 and 32,767 users), as a ratio to one sequential read of its
// USERS.BBS (warm cache both ways) in 1 MB blocks and in 64 KB blocks: the
// calls screen read, ranked and drawn for an ANSI caller on a socket line,
// and the line's writes per screen.
// Goal: a 32,767-user screen within 3x of the read. The typical figure is
// the median screen against the median 64 KB read. Usage:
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
#include "app/state.h"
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

    std::printf("%8s %10s %10s %12s %12s %9s %9s %9s %7s\n", "users", "1 MB read", "64 KB read", "screen best",
                "screen med", "to 1 MB", "to 64 KB", "typical", "writes");
    for (int count : {40, 1000, 10000, 32767}) {
        std::string dir = root + "/" + std::to_string(count);
        fs::create_directories(dir);
        std::string bytes = board::users_bbs(users_of(count));
        std::FILE* f = std::fopen((dir + "/USERS.BBS").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        app.msg_path = dir;
        if (!userbase::choose(error)) {
            std::printf("%8d %s\n", count, error.c_str());
            continue;
        }
        timing read = time_of([&] { read_file(dir + "/USERS.BBS", 1 << 20); }, rounds);
        timing small_read = time_of([&] { read_file(dir + "/USERS.BBS", 64 << 10); }, rounds);
        uint64_t writes_before = line_write_calls();
        timing screen = time_of(
            [&] {
                callers();
                platform::line().flush();
                drain();
            },
            rounds);
        double writes = static_cast<double>(line_write_calls() - writes_before) / rounds;
        std::printf("%8d %8.3fms %8.3fms %10.3fms %10.3fms %8.1fx %8.1fx %8.1fx %7.1f\n", count, read.best * 1000,
                    small_read.best * 1000, screen.best * 1000, screen.median * 1000, screen.best / read.best,
                    screen.best / small_read.best, screen.median / small_read.median, writes);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    finish_bench_session(session);
    std::fflush(stdout);
    _exit(0);
}
