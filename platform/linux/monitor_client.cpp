// The node monitor's sysop side on Linux: rankscope --monitor lists the live
// nodes of the monitor directory; rankscope --monitor N attaches to one and
// draws its screen with the sysop's terminal display (terminal.cpp, as
// DOOR_LOCAL=tty does), sending the keys typed there, until Ctrl-] or the
// session's end. The door's side is monitor.cpp.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "linux.h"
#include "monitor.h"
#include "platform/cp437.h"
#include "platform/monitor_protocol.h"

namespace platform::linux_backend {

namespace {

constexpr uint8_t detach_key = 0x1D;  // Ctrl-]
// Alt-J: the sysop's shell runs on the door's own terminal, out of a
// monitor's sight, and the session would wait for it; a monitor does not send it.
constexpr uint16_t shell_key = 0x2400;
constexpr int answer_ms = 1000;
// The list of nodes fits a line of 79 columns: node, caller, location, time
// left and what the session does (at most "in the door, keyboard off").
constexpr size_t list_caller = 20;
constexpr size_t list_location = 14;

std::string socket_path(const std::string& dir, int node) { return dir + "/node" + std::to_string(node) + ".sock"; }

enum class reach { connected, missing, stale, denied, failed };

// Connect to a node's socket; a socket nobody listens on is removed.
reach connect_node(const std::string& path, int& fd) {
    fd = -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return reach::failed;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return reach::failed;
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        fd = s;
        return reach::connected;
    }
    int error = errno;
    ::close(s);
    if (error == ECONNREFUSED) {
        ::unlink(path.c_str());
        return reach::stale;
    }
    if (error == ENOENT) return reach::missing;
    if (error == EACCES || error == EPERM) return reach::denied;
    return reach::failed;
}

// Read messages until `done` says so, the door closes, or `ms` pass. False
// when the door closed or garbled the stream.
template <typename Done>
bool read_until(int fd, monitor::reader& in, std::vector<monitor::message>& got, int ms, Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t buf[8192];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        in.feed(buf, static_cast<size_t>(n));
        while (auto m = in.next()) got.push_back(std::move(*m));
        if (in.failed()) return false;
    }
    return true;
}

// A CP437 text as UTF-8, cut or padded with blanks to `width` characters.
std::string shown(const char* text, size_t width) {
    std::string out;
    size_t n = 0;
    for (; text[n] != '\0' && n < width; ++n) cp437::append_utf8(out, cp437::to_unicode(static_cast<uint8_t>(text[n])));
    if (n < width) out.append(width - n, ' ');
    return out;
}

const char* errorlevel_cause(int errorlevel) {
    switch (errorlevel) {
    case 0: return "the caller quit";
    case 1: return "carrier lost";
    case 2: return "the sysop hung up or locked out";
    case 3: return "time used up";
    case 4: return "inactivity";
    case 5: return "dropped back to the BBS";
    default: return "an unknown cause";
    }
}

// A signal that ends the monitor gives the terminal back first.
void on_fatal(int sig) {
    run_exit_restorers();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void install_client_signals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    action.sa_handler = on_fatal;
    action.sa_flags = SA_RESETHAND;
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &action, nullptr);
}

bool send_all(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int monitor_list(const std::string& dir) {
    if (dir.empty()) {
        std::puts("The node monitor is off (monitor = none).");
        return 1;
    }
    std::vector<int> nodes;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            int node = 0, used = 0;
            std::string name = e->d_name;
            if (std::sscanf(name.c_str(), "node%d.sock%n", &node, &used) == 1 && used == static_cast<int>(name.size()) &&
                node >= 0)
                nodes.push_back(node);
        }
        ::closedir(d);
    } else if (errno != ENOENT) {
        std::printf("Cannot read %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    std::sort(nodes.begin(), nodes.end());

    std::vector<std::string> lines;
    for (int node : nodes) {
        int fd = -1;
        reach r = connect_node(socket_path(dir, node), fd);
        char head[16];
        std::snprintf(head, sizeof head, "%4d  ", node);
        if (r == reach::stale || r == reach::missing) continue;
        if (r != reach::connected) {
            lines.push_back(head + std::string(r == reach::denied ? "(not yours: permission denied)" : "(cannot connect)"));
            continue;
        }
        monitor::reader in(monitor::side::monitor);
        std::vector<monitor::message> got;
        const session_facts* facts = nullptr;
        bool open = read_until(fd, in, got, answer_ms, [&] {
            for (const auto& m : got)
                if (m.type == monitor::kind::facts) facts = &m.facts;
            return facts != nullptr;
        });
        ::close(fd);
        if (facts == nullptr) {
            lines.push_back(head + std::string(open ? "(busy: no answer)" : "(refused the connection)"));
            continue;
        }
        char minutes[16];
        std::snprintf(minutes, sizeof minutes, "%4d min  ", facts->time_left);
        lines.push_back(head + shown(facts->caller, list_caller) + "  " + shown(facts->location, list_location) +
                        "  " + minutes + monitor::doing(*facts));
    }
    if (lines.empty()) {
        std::printf("No live nodes in %s.\n", dir.c_str());
        return 0;
    }
    std::printf("Node  %-*s  %-*s  %8s  Doing\n", static_cast<int>(list_caller), "Caller",
                static_cast<int>(list_location), "Location", "Time");
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    return 0;
}

int monitor_attach(const std::string& dir, int node) {
    if (dir.empty()) {
        std::puts("The node monitor is off (monitor = none).");
        return 1;
    }
    std::string path = socket_path(dir, node);
    int fd = -1;
    switch (connect_node(path, fd)) {
    case reach::connected: break;
    case reach::missing: std::printf("No node %d in %s.\n", node, dir.c_str()); return 1;
    case reach::stale: std::printf("Node %d is not running (its old socket is removed).\n", node); return 1;
    case reach::denied: std::printf("Node %d: permission denied on %s.\n", node, path.c_str()); return 1;
    case reach::failed: std::printf("Node %d: cannot connect to %s: %s\n", node, path.c_str(), std::strerror(errno)); return 1;
    }

    monitor::reader in(monitor::side::monitor);
    std::vector<monitor::message> got;
    bool open = read_until(fd, in, got, answer_ms * 3, [&] { return !got.empty(); });
    if (got.empty() || got.front().type != monitor::kind::hello) {
        ::close(fd);
        std::printf(open ? "Node %d does not answer.\n" : "Node %d refused the connection.\n", node);
        return 1;
    }
    if (got.front().version != monitor::version) {
        ::close(fd);
        std::printf("Node %d speaks monitor version %d; this rankscope speaks %d.\n", node, got.front().version,
                    monitor::version);
        return 1;
    }

    install_client_signals();
    screen mirror;
    char footer[80];
    std::snprintf(footer, sizeof footer, " RANKSCOPE monitor: node %d    Ctrl-] detaches (the node runs on)", node);
    local_terminal term = make_local_terminal(mirror, "tty", false, footer);
    if (!term.disp || !term.keys) {
        ::close(fd);
        std::printf("rankscope --monitor %d needs a terminal.\n", node);
        return 1;
    }

    enum class outcome { detached, ended, lost } result = outcome::lost;
    int errorlevel = 0;
    auto take = [&](const monitor::message& m) {
        if (m.type == monitor::kind::ended) {
            errorlevel = m.errorlevel;
            result = outcome::ended;
        }
        monitor::apply(m, mirror);
    };
    for (const auto& m : got) take(m);
    bool going = result != outcome::ended;
    while (going) {
        term.disp->flush();
        pollfd fds[2] = {{fd, POLLIN, 0}, {term.keys->wait_fd(), POLLIN, 0}};
        ::poll(fds, fds[1].fd >= 0 ? 2 : 1, 50);  // short, so a lone Esc is settled in time
        if (fds[0].revents != 0) {
            uint8_t buf[8192];
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
            if (n > 0) in.feed(buf, static_cast<size_t>(n));
            while (auto m = in.next()) {
                take(*m);
                if (result == outcome::ended) going = false;
            }
            if (in.failed()) break;
        }
        std::vector<uint16_t> keys;
        while (going && term.keys->key_waiting()) {
            uint16_t key = term.keys->read_key();
            if ((key & 0xFF) == detach_key) {
                result = outcome::detached;
                going = false;
            } else if (key != shell_key) {
                keys.push_back(key);
            }
        }
        if (!keys.empty()) {
            std::string bytes;
            monitor::put_keys(bytes, keys.data(), keys.size());
            if (!send_all(fd, bytes)) break;
        }
    }
    term.disp->flush();
    ::close(fd);
    term = {};  // the terminal given back

    switch (result) {
    case outcome::detached: std::printf("Detached from node %d; it runs on.\n", node); return 0;
    case outcome::ended:
        std::printf("Node %d: the session ended with errorlevel %d (%s).\n", node, errorlevel, errorlevel_cause(errorlevel));
        return 0;
    case outcome::lost: break;
    }
    std::printf("Node %d: the door closed the connection.\n", node);
    return 1;
}

}  // namespace platform::linux_backend
