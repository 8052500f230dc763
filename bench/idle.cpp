// Idle cost: the CPU time a door waiting for a caller's key uses, on the real
// clock and the stdio line (standard input a pipe). Usage: bench_idle [SECONDS]
// (default 30, at most 1800). Goal: under 0.5% of one core.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/linux.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "runtime/door.h"

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    double duration = argc > 1 ? std::atof(argv[1]) : 30.0;
    if (duration <= 0 || duration > 1800) {
        std::fprintf(stderr, "usage: bench_idle [SECONDS]  (0 < SECONDS <= 1800)\n");
        return 2;
    }

    // The caller: a pipe on standard input; what the door sends goes to /dev/null.
    int keys[2];
    if (pipe(keys) != 0) return 1;
    std::FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    dup2(keys[0], STDIN_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);

    using namespace platform::linux_backend;
    install_signal_handlers();
    std::string error;
    auto line = make_line("stdio", error);
    auto keyboard = make_null_keyboard();
    auto clock = make_clock(line.get(), keyboard.get());
    auto host = make_host(nullptr, true);
    static platform::screen model;
    platform::services services;
    services.line = line.get();
    services.keys = keyboard.get();
    services.ticks = clock.get();
    services.sys = host.get();
    services.console = &model;
    platform::install(services);

    // A remote session at 38400 without drop files, with time to spare.
    od_control.od_disable = DIS_INFOFILE;
    od_control.baud = 38400;
    od_control.port = 0;
    od_control.caller_timelimit = 60;
    od_init();
    od_control.od_inactivity = 1820;

    std::atomic<bool> got_key{false};
    double cpu_start = cpu_seconds();
    auto wall_start = std::chrono::steady_clock::now();
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(duration));
        double cpu = cpu_seconds() - cpu_start;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        std::fprintf(report, "idle: %.1f s waiting for a key on the stdio line: %.4f s CPU, %.3f%% of one core (goal < 0.5%%)\n",
                     wall, cpu, 100.0 * cpu / wall);
        std::fflush(report);
        if (write(keys[1], "x", 1) != 1) _exit(1);
        for (int i = 0; i < 200 && !got_key; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!got_key) {
            std::fprintf(report, "idle: the key was not delivered to od_get_key within 2 s\n");
            std::fflush(report);
            _exit(1);
        }
    });
    int key = od_get_key(TRUE);
    got_key = true;
    caller.join();
    std::fprintf(report, "idle: od_get_key returned '%c'\n", key);
    std::fflush(report);
    _exit(0);
}
