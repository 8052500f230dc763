// Idle cost: the wake-ups a second and the CPU time of a door waiting for
// a caller's key, on the real clock and a real line, in three stretches of
// SECONDS each: alone, with a monitor attached (a client on the node's
// socket reading what comes), and with `rankscope --monitor` attached on a
// pseudo-terminal, whose own wake-ups are counted too. The floor is a
// process asleep (`sleep`): no wake-up at all. Wake-ups are the voluntary
// context switches of the thread (each sleep that ended), the CPU time that
// of the thread itself. Usage: bench_idle [SECONDS [BACKEND]]: SECONDS
// default 10, at most 1800; BACKEND stdio (standard input a pipe, the
// default), fd, telnet (socket pairs), tty (a pseudo-terminal) or listen (a
// loopback client). Goals: no wake-up between deadlines (the status line
// every 5.5 s, the minute), under 0.01% of one core, the same with a
// monitor attached, and a monitor client that wakes only on input.
// DOOR_CHARSET=utf8 puts the UTF-8 line around it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/linux/linux.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "runtime/door.h"
#include "bench_session.h"
#include "support/free_port.h"

namespace {

// The voluntary context switches of a thread or process, from its status file.
long wake_ups(const std::string& status_path) {
    std::ifstream in(status_path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
    return -1;
}

double thread_cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A process's CPU seconds (user and system), from its stat file: the
// 14th and 15th fields, counted after the command's closing parenthesis.
double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 13; ++i) fields >> field;
    unsigned long utime = 0, stime = 0;
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int connect_unix(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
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
    double duration = argc > 1 ? std::atof(argv[1]) : 10.0;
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
    pid_t door_tid = static_cast<pid_t>(syscall(SYS_gettid));
    std::string door_status = "/proc/self/task/" + std::to_string(door_tid) + "/status";
    clockid_t door_clock;
    pthread_getcpuclockid(pthread_self(), &door_clock);
    std::string socket_dir = session.monitor_dir + "/mon";
    std::string socket_path = socket_dir + "/node" + std::to_string(od_control.od_rbbs_node) + ".sock";
    std::string rankscope =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "rankscope").string();

    std::thread caller([&] {
        // One stretch: the door's wake-ups a second and share of a core.
        auto stretch = [&](const char* what, pid_t client) {
            long wakes = wake_ups(door_status);
            double cpu = thread_cpu_seconds(door_clock);
            std::string client_status = "/proc/" + std::to_string(client) + "/status";
            long client_wakes = client > 0 ? wake_ups(client_status) : 0;
            double client_cpu = client > 0 ? process_cpu_seconds(client) : 0;
            auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(duration));
            double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            double door_wakes = static_cast<double>(wake_ups(door_status) - wakes) / wall;
            double door_cpu = 100.0 * (thread_cpu_seconds(door_clock) - cpu) / wall;
            std::fprintf(report, "idle: %-26s %.1f s on the %s line: door %.2f wake-ups a second, %.4f%% of a core",
                         what, wall, backend.c_str(), door_wakes, door_cpu);
            if (client > 0)
                std::fprintf(report, "; monitor client %.2f wake-ups a second, %.3f%% of a core",
                             static_cast<double>(wake_ups(client_status) - client_wakes) / wall,
                             100.0 * (process_cpu_seconds(client) - client_cpu) / wall);
            std::fprintf(report, "\n");
            std::fflush(report);
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the door asleep
        stretch("alone", 0);

        // A monitor on the node's socket, reading whatever the door sends.
        int watcher = connect_unix(socket_path);
        std::atomic<bool> watching{watcher >= 0};
        std::thread reader([&] {
            char buffer[65536];
            while (watching && read(watcher, buffer, sizeof buffer) > 0) {
            }
        });
        if (watcher < 0) std::fprintf(report, "idle: no monitor socket at %s\n", socket_path.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // attached, the screen sent
        if (watcher >= 0) stretch("with a monitor attached", 0);
        watching = false;
        if (watcher >= 0) shutdown(watcher, SHUT_RDWR);
        reader.join();
        if (watcher >= 0) close(watcher);

        // rankscope --monitor on a pseudo-terminal, its output read and dropped.
        int master = -1;
        pid_t client = forkpty(&master, nullptr, nullptr, nullptr);
        if (client == 0) {
            setenv("DOOR_MONITOR", socket_dir.c_str(), 1);
            setenv("TERM", "xterm", 1);
            execl(rankscope.c_str(), rankscope.c_str(), "--monitor", std::to_string(od_control.od_rbbs_node).c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::atomic<bool> showing{client > 0};
        std::atomic<size_t> drawn{0};
        std::thread screen_reader([&] {
            char buffer[65536];
            ssize_t n;
            while (showing && (n = read(master, buffer, sizeof buffer)) > 0) drawn += static_cast<size_t>(n);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // attached, the screen drawn
        if (client > 0 && drawn > 0)
            stretch("with rankscope --monitor", client);
        else
            std::fprintf(report, "idle: rankscope --monitor (%s) drew nothing\n", rankscope.c_str());
        showing = false;
        if (client > 0) {
            kill(client, SIGTERM);
            waitpid(client, nullptr, 0);
        }
        if (master >= 0) close(master);
        screen_reader.join();
        std::fprintf(report, "idle: floor: a process asleep, 0 wake-ups a second and 0%% of a core\n");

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
