// Idle cost: the CPU time a door waiting for a caller's key uses, on the real
// clock and a real line. Usage: bench_idle [SECONDS [BACKEND]]: SECONDS
// default 30, at most 1800; BACKEND stdio (standard input a pipe, the
// default), fd, telnet (socket pairs), tty (a pseudo-terminal) or listen (a
// loopback client). Goal: under 0.5% of one core. DOOR_CHARSET=utf8 puts
// the UTF-8 line around it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/linux/linux.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "runtime/door.h"
#include "bench_session.h"
#include "support/free_port.h"

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The line for BACKEND, and the descriptor the caller's key is written to.
std::unique_ptr<platform::serial_line> make_caller(const std::string& backend, int& key_fd) {
    std::string setting, error;
    int fds[2];
    if (backend == "stdio") {
        if (pipe(fds) != 0) return nullptr;
        dup2(fds[0], STDIN_FILENO);
        key_fd = fds[1];
        setting = "stdio";
    } else if (backend == "fd" || backend == "telnet") {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return nullptr;
        key_fd = fds[1];
        setting = backend + ":" + std::to_string(fds[0]);
    } else if (backend == "tty") {
        char name[128];
        if (openpty(&fds[0], &fds[1], name, nullptr, nullptr) != 0) return nullptr;
        key_fd = fds[0];
        setting = std::string("tty:") + name;
    } else if (backend == "listen") {
        int port = free_port();
        std::thread client([&] { key_fd = connect_when_listening(port); });
        auto line = platform::linux_backend::make_line(("listen:127.0.0.1:" + std::to_string(port)).c_str(), error);
        client.join();
        return line;
    } else {
        return nullptr;
    }
    return platform::linux_backend::make_line(setting.c_str(), error);
}

}  // namespace

int main(int argc, char** argv) {
    double duration = argc > 1 ? std::atof(argv[1]) : 30.0;
    std::string backend = argc > 2 ? argv[2] : "stdio";
    if (duration <= 0 || duration > 1800) {
        std::fprintf(stderr, "usage: bench_idle [SECONDS [stdio|fd|telnet|tty|listen]]  (0 < SECONDS <= 1800)\n");
        return 2;
    }

    // The report keeps the real standard output; what a stdio door sends goes to /dev/null.
    std::FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);

    using namespace platform::linux_backend;
    install_signal_handlers();
    int key_fd = -1;
    auto line = make_caller(backend, key_fd);
    if (!line || key_fd < 0) {
        std::fprintf(stderr, "bench_idle: no %s line\n", backend.c_str());
        return 2;
    }
    static bench_session session;
    start_bench_session(session, std::move(line), true);
    od_control.od_inactivity = 1820;
    use_door_charset();

    std::atomic<bool> got_key{false};
    double cpu_start = cpu_seconds();
    auto wall_start = std::chrono::steady_clock::now();
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(duration));
        double cpu = cpu_seconds() - cpu_start;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        std::fprintf(report, "idle: %.1f s waiting for a key on the %s line: %.4f s CPU, %.3f%% of one core (goal < 0.5%%)\n",
                     wall, backend.c_str(), cpu, 100.0 * cpu / wall);
        std::fflush(report);
        if (write(key_fd, "x", 1) != 1) _exit(1);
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
    finish_bench_session(session);
    _exit(0);
}
