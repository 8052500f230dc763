// The fixed CPU cost of a ranking screen: the door's own processor time
// (user and system) for one calls screen of a 40-user RA base, read, ranked
// and drawn for an ANSI caller on a socket line whose far end a second
// thread drains, against one plain read of the same USERS.BBS. At 40 users
// the base costs next to nothing, so what is left is the cost of the output
// path, the sequences and the kernel turns. Goal: under 0.1 ms a screen.
// Usage: bench_screen_cost [ROUNDS [USERS]] (default 2000 rounds, 40 users).
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/rankscope.h"
#include "app/state.h"
#include "app/userbase.h"
#include "bench_session.h"
#include "support/runtime_access.h"

namespace {

volatile unsigned sink;  // keeps the read's sum from being optimised away

double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One read of the whole file, the floor of any screen of it.
double read_once_ms(const std::string& path) {
    double start = thread_cpu_ms();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    unsigned sum = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) sum += static_cast<unsigned char>(buffer[n - 1]);
    ::close(fd);
    sink = sum;
    return thread_cpu_ms() - start;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    int count = argc > 2 ? std::max(1, std::min(32767, std::atoi(argv[2]))) : 40;

    std::string dir = make_calls_board(count);

    static bench_session session;
    int caller = start_socket_session(session);
    if (caller < 0) return 1;
    od_control.caller_ansi = 1;
    od_control.od_inactivity = 1820;
    app.msg_path = dir;
    ::unsetenv("DOOR_USERBASE");
    ::unsetenv("SBBSDATA");
    std::string error;
    if (!userbase::choose(error)) return 2;

    std::atomic<bool> done{false};
    std::atomic<size_t> received{0};
    std::thread drainer([&] {
        char buffer[65536];
        while (!done) {
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::read(caller, buffer, sizeof buffer);
            if (n > 0) received += static_cast<size_t>(n);
        }
    });

    callers();  // warm: the base in the page cache, the buffers grown
    platform::flush_all();
    uint32_t turns_before = kernel_turns();
    std::vector<double> screen_ms, read_ms;
    for (int r = 0; r < rounds; ++r) {
        double start = thread_cpu_ms();
        callers();
        platform::flush_all();  // as the door does before it sleeps for the next key
        screen_ms.push_back(thread_cpu_ms() - start);
        read_ms.push_back(read_once_ms(dir + "/USERS.BBS"));
    }
    uint32_t turns = (kernel_turns() - turns_before) / static_cast<uint32_t>(rounds);
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    double user_ms = (usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3) / rounds;
    double system_ms = (usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3) / rounds;
    done = true;
    drainer.join();
    std::sort(screen_ms.begin(), screen_ms.end());
    std::sort(read_ms.begin(), read_ms.end());
    double median = screen_ms[screen_ms.size() / 2];
    double floor = read_ms[read_ms.size() / 2];
    std::printf("screen_cost: %d rounds, %d users, %zu bytes and %u kernel turns a screen\n", rounds, count,
                received.load() / static_cast<size_t>(rounds + 1), turns);
    std::printf("screen_cost: CPU a screen    best %.4f ms, median %.4f ms, 90%% %.4f ms (goal under 0.1 ms)\n",
                screen_ms.front(), median, screen_ms[screen_ms.size() * 9 / 10]);
    std::printf("screen_cost: of which user %.4f ms, system %.4f ms a screen (the whole run's average)\n", user_ms,
                system_ms);
    std::printf("screen_cost: one read of USERS.BBS median %.4f ms; ratio %.1f\n", floor,
                floor > 0 ? median / floor : 0.0);
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    finish_bench_session(session);
    _exit(0);
}
