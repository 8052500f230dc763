// Key to first byte and key to last byte of a ranking screen, for a telnet
// client on a listen: line over loopback: the client sends "4" and times
// the first byte of the answer and the screen's last byte. The door side is
// the menu loop's own: od_get_key, then the calls screen. The floor, timed
// the same way in the same run, is a loopback echo server that answers each
// key with the same bytes in two writes. Goals: first byte under 0.2 ms, a
// whole 40-user screen within 2x of the floor. Usage:
// bench_key_to_screen [ROUNDS [USERS]] (default 500 rounds, 40 users).
//
// The caller's thread and the door's run on two different processors where
// there are two: on one, the caller woken by the first write waits for the
// door to finish the screen before it can read, and the first byte is
// timed as late as the last (a caller on another machine never waits so).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "platform/linux/line.h"
#include "support/free_port.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start, clock_type::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Reads what has come within `quiet` of silence; the bytes read.
size_t read_until_quiet(int fd, int quiet_ms) {
    size_t total = 0;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) return total;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return total;
        total += static_cast<size_t>(n);
    }
}

// The processors this process may run on.
std::vector<int> allowed_cpus() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    return cpus;
}

void run_on(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The median.
double report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("key_to_screen: %-16s best %.3f ms, median %.3f ms, 90%% %.3f ms\n", what, ms.front(), ms[ms.size() / 2],
                ms[ms.size() * 9 / 10]);
    return ms[ms.size() / 2];
}

// The caller's side of one round after another: a key sent, then the time
// to the first and to the last of `screen` bytes.
void time_rounds(int client, int rounds, size_t screen, std::vector<double>& first, std::vector<double>& last) {
    char buffer[65536];
    for (int r = 0; r < rounds; ++r) {
        auto sent = clock_type::now();
        if (write(client, "4", 1) != 1) _exit(1);
        size_t got = 0;
        while (got < screen) {
            ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) _exit(1);
            if (got == 0) first.push_back(ms_since(sent, clock_type::now()));
            got += static_cast<size_t>(n);
        }
        last.push_back(ms_since(sent, clock_type::now()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the answering side back asleep
    }
}

// The floor: a loopback TCP server that answers each key with `screen`
// bytes in two writes, timed by a client as the door is.
void echo_floor(size_t screen, int rounds, const std::vector<int>& cpus, std::vector<double>& first,
                std::vector<double>& last) {
    int port = free_port();
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0) _exit(1);
    bool apart = cpus.size() >= 2;
    std::thread server([&] {
        if (apart) run_on(cpus[0]);
        int peer = accept(listener, nullptr, nullptr);
        setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string bytes(screen, 'x');
        char key;
        while (read(peer, &key, 1) == 1) {
            size_t half = bytes.size() / 2;
            if (write(peer, bytes.data(), half) != static_cast<ssize_t>(half)) break;
            if (write(peer, bytes.data() + half, bytes.size() - half) != static_cast<ssize_t>(bytes.size() - half)) break;
        }
        close(peer);
    });
    std::thread caller([&] {
        if (apart) run_on(cpus[1]);
        int client = connect_when_listening(port);
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        time_rounds(client, rounds, screen, first, last);
        close(client);
    });
    caller.join();
    server.join();
    close(listener);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    int count = argc > 2 ? std::max(1, std::min(32767, std::atoi(argv[2]))) : 40;

    std::string dir = make_calls_board(count);

    using namespace platform::linux_backend;
    install_signal_handlers();
    int port = free_port();
    int client = -1;
    std::thread connector([&] {
        int fd = connect_when_listening(port);
        int on = 1;
        if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        client = fd;
    });
    std::string error;
    auto line = make_line(("listen:127.0.0.1:" + std::to_string(port)).c_str(), error);
    connector.join();
    if (!line || client < 0) {
        std::fprintf(stderr, "bench_key_to_screen: no listen line: %s\n", error.c_str());
        return 2;
    }
    static bench_session session;
    start_bench_session(session, std::move(line), true);
    od_control.caller_ansi = 1;
    od_control.od_inactivity = 1820;
    std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "User Number 1");
    std::snprintf(od_control.user_name, sizeof od_control.user_name, "User Number 2");
    ::unsetenv("DOOR_USERBASE");
    ::unsetenv("SBBSDATA");
    app.msg_path = dir;
    if (!userbase::choose(error)) return 2;

    std::vector<int> cpus = allowed_cpus();
    bool apart = cpus.size() >= 2;
    std::vector<double> first, last;
    size_t screen = 0;
    std::thread caller([&] {
        if (apart) run_on(cpus[1]);
        read_until_quiet(client, 200);  // the telnet offer
        // One screen to learn its length (the same every time: nobody writes the base).
        if (write(client, "4", 1) != 1) _exit(1);
        screen = read_until_quiet(client, 200);
        time_rounds(client, rounds, screen, first, last);
        if (write(client, "q", 1) != 1) _exit(1);
        std::printf("key_to_screen: %d rounds, %d users, %zu bytes a screen%s\n", rounds, count, screen,
                    apart ? "" : " (caller and door on one processor)");
    });
    if (apart) run_on(cpus[0]);
    for (;;) {
        int key = od_get_key(TRUE);
        if (key == 'q') break;
        if (key == '4') callers();
    }
    caller.join();
    report("first byte", first);
    double door = report("last byte", last);
    std::vector<double> floor_first, floor_last;
    echo_floor(screen, rounds, cpus, floor_first, floor_last);
    double floor = report("floor, last byte", floor_last);
    std::printf("key_to_screen: last byte %.1fx the floor (an echo server sending the %zu bytes in two writes; goal within 2x)\n",
                floor > 0 ? door / floor : 0.0, screen);
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(dir, ec);
    finish_bench_session(session);
    _exit(0);
}
