// The node monitor's sysop side on Linux: rankscope --monitor lists the live
// nodes of the monitor directory and of each board's directory under it;
// rankscope --monitor [BOARD] N attaches to one and draws its screen with the
// sysop's terminal display (terminal.cpp, as DOOR_LOCAL=tty does), sending
// the keys typed there, until Ctrl-] or the session's end. It trusts only a
// directory of the doors' user that nobody else writes to, and a socket
// served by that user. The door's side is monitor.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "linux.h"
#include "monitor.h"
#include "platform/cp437.h"
#include "platform/monitor_protocol.h"
#include "posix.h"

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

// A monitor directory the monitor trusts: opened without following a link,
// owned by this user (or, for root, by the user whose directory the settings
// name) and written by nobody else. Its sockets must be served by that owner.
struct trusted_dir {
    owned_fd fd;
    uid_t owner = 0;
    std::string path;
    std::string board;  // the board's name, for a board's directory under the shared one
};

enum class opened { yes, missing, refused };

opened open_trusted(const std::string& path, bool named, trusted_dir& out, std::string& why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return opened::missing;
    uid_t me = ::geteuid();
    int fd = open_monitor_dir(AT_FDCWD, path, path, false, me == 0 && named ? any_owner : me, why);
    if (fd < 0) return opened::refused;
    out.fd = owned_fd(fd);
    out.owner = ::fstat(fd, &st) == 0 ? st.st_uid : me;
    out.path = path;
    return opened::yes;
}

// What a monitor directory holds: its node numbers and its boards' directories.
struct dir_contents {
    std::vector<int> nodes;
    std::vector<trusted_dir> boards;
    std::vector<std::string> unfit;  // boards' directories not used, and why
};

bool node_socket_named(const std::string& name, int& node) {
    int used = 0;
    return std::sscanf(name.c_str(), "node%d.sock%n", &node, &used) == 1 && used == static_cast<int>(name.size()) &&
           node >= 0;
}

dir_contents read_dir(const trusted_dir& dir, bool with_boards) {
    dir_contents got;
    owned_fd copy(::dup(dir.fd.fd));
    DIR* d = copy.fd >= 0 ? ::fdopendir(copy.fd) : nullptr;
    if (d == nullptr) return got;
    copy.release();  // the directory stream's now: closedir closes it
    std::vector<std::string> others;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        int node = 0;
        if (node_socket_named(name, node))
            got.nodes.push_back(node);
        else if (with_boards && name[0] != '.')
            others.push_back(name);
    }
    ::closedir(d);
    std::sort(got.nodes.begin(), got.nodes.end());
    std::sort(others.begin(), others.end());
    for (const auto& name : others) {
        struct stat st {};
        if (::fstatat(dir.fd.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
            continue;
        trusted_dir board;
        std::string why;
        int fd = open_monitor_dir(dir.fd.fd, name, dir.path + "/" + name, false, dir.owner, why);
        if (fd < 0) {
            got.unfit.push_back(why);
            continue;
        }
        board.fd = owned_fd(fd);
        board.owner = dir.owner;
        board.path = dir.path + "/" + name;
        board.board = name;
        got.boards.push_back(std::move(board));
    }
    return got;
}

enum class reach { connected, missing, stale, foreign, denied, failed };

// A connection to the node's socket in `dir`: 0, or the reason it failed.
int try_connect(const trusted_dir& dir, int node, owned_fd& out) {
    std::string path = path_through(dir.fd.fd, node_socket_name(node));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return ENAMETOOLONG;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    owned_fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd < 0) return errno;
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return errno;
    out = std::move(s);
    return 0;
}

// A socket nobody listens on, left by a door that died, removed: only in the
// user's own directory, and under the node's lock, which a running door
// holds, so that a door publishing the node just now keeps its socket. The
// dead door's lock file goes with it.
void clear_dead_socket(const trusted_dir& dir, int node) {
    if (dir.owner != ::geteuid()) return;
    owned_fd lock(take_node_lock(dir.fd.fd, node, 0));
    if (lock.fd < 0) return;
    owned_fd again;
    if (try_connect(dir, node, again) == ECONNREFUSED) ::unlinkat(dir.fd.fd, node_socket_name(node).c_str(), 0);
    if (try_connect(dir, node, again) == ENOENT) remove_node_lock(dir.fd.fd, node, lock.fd);
}

// Connect to a node's socket, served by the directory's owner (whoever else
// serves it is hung up on unheard: `peer` says who); a dead one is cleared.
reach connect_node(const trusted_dir& dir, int node, owned_fd& fd, ucred& peer) {
    int error = try_connect(dir, node, fd);
    if (error == ECONNREFUSED) {
        clear_dead_socket(dir, node);
        return reach::stale;
    }
    if (error == ENOENT) return reach::missing;
    if (error == EACCES || error == EPERM) return reach::denied;
    if (error != 0) {
        errno = error;
        return reach::failed;
    }
    socklen_t len = sizeof peer;
    if (::getsockopt(fd.fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != dir.owner) {
        fd.reset();
        return reach::foreign;
    }
    return reach::connected;
}

std::string served_by_another(const trusted_dir& dir, int node, const ucred& peer) {
    return "node " + std::to_string(node) + " in " + dir.path + " is served by user " + std::to_string(peer.uid) +
           " (pid " + std::to_string(peer.pid) + "), not by the directory's owner, user " + std::to_string(dir.owner) +
           ": not a door of theirs, refused";
}

// The other users' monitor directories where their doors publish by
// default: rankscope-<uid> in the temporary directory, and rankscope in
// their runtime directories.
std::vector<std::string> other_users_dirs() {
    std::vector<std::string> found;
    auto scan = [&](const std::string& parent, const std::string& prefix, const std::string& suffix) {
        DIR* d = ::opendir(parent.c_str());
        if (d == nullptr) return;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) continue;
            std::string number = name.substr(prefix.size());
            if (number.find_first_not_of("0123456789") != std::string::npos || number == "0") continue;
            std::string path = parent + "/" + name + suffix;
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) found.push_back(path);
        }
        ::closedir(d);
    };
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) temp = "/tmp";
    while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    scan(temp, "rankscope-", "");
    scan("/run/user", "", "/rankscope");
    std::sort(found.begin(), found.end());
    return found;
}

// Root with no node of its own: where other users' nodes would be, and how to watch them.
void say_where_others_are() {
    std::vector<std::string> dirs = other_users_dirs();
    std::puts("Doors run by other users publish in those users' own monitor directories;");
    std::puts("root watches one by naming it in DOOR_MONITOR (or monitor = in rankscope.ini):");
    for (const auto& d : dirs) std::printf("  DOOR_MONITOR=%s rankscope --monitor\n", d.c_str());
    if (dirs.empty())
        std::puts("  DOOR_MONITOR=/tmp/rankscope-<uid> rankscope --monitor\n"
                  "(or $XDG_RUNTIME_DIR/rankscope of that user, or what their doors' monitor setting says;\n"
                  "none is here now)");
}

// A board's directory by its name, or by the name without its hash tag when that is unique.
const trusted_dir* find_board(const std::vector<trusted_dir>& boards, const std::string& wanted, std::string& why) {
    std::vector<const trusted_dir*> near;
    for (const auto& b : boards) {
        if (b.board == wanted) return &b;
        auto dash = b.board.rfind('-');
        if (dash != std::string::npos && b.board.substr(0, dash) == wanted) near.push_back(&b);
    }
    if (near.size() == 1) return near.front();
    if (near.empty()) {
        why = "no board " + wanted + " here (rankscope --monitor lists them)";
        return nullptr;
    }
    why = "board " + wanted + " may be any of";
    for (auto* b : near) why += " " + b->board;
    return nullptr;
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

namespace {

// The list's lines for the nodes of one directory; `refused` set when a
// node's socket is served by another user than the directory's.
std::vector<std::string> list_nodes(const trusted_dir& dir, const std::vector<int>& nodes, bool& refused) {
    std::vector<std::string> lines;
    for (int node : nodes) {
        owned_fd fd;
        ucred peer{};
        reach r = connect_node(dir, node, fd, peer);
        char head[16];
        // Six columns under "Node  ", a five-digit node too.
        std::snprintf(head, sizeof head, node > 9999 ? "%5d " : "%4d  ", node);
        if (r == reach::stale || r == reach::missing) continue;
        if (r == reach::foreign) {
            refused = true;
            lines.push_back(head + std::string("(refused: served by user ") + std::to_string(peer.uid) +
                            ", not the doors' user)");
            continue;
        }
        if (r != reach::connected) {
            lines.push_back(head + std::string(r == reach::denied ? "(not yours: permission denied)" : "(cannot connect)"));
            continue;
        }
        monitor::reader in(monitor::side::monitor);
        std::vector<monitor::message> got;
        const session_facts* facts = nullptr;
        bool open = read_until(fd.fd, in, got, answer_ms, [&] {
            for (const auto& m : got)
                if (m.type == monitor::kind::facts) facts = &m.facts;
            return facts != nullptr;
        });
        fd.reset();
        if (facts == nullptr) {
            lines.push_back(head + std::string(open ? "(busy: no answer)" : "(refused the connection)"));
            continue;
        }
        char minutes[16];
        std::snprintf(minutes, sizeof minutes, "%4d min  ", facts->time_left);
        lines.push_back(head + shown(facts->caller, list_caller) + "  " + shown(facts->location, list_location) +
                        "  " + minutes + monitor::doing(*facts));
    }
    return lines;
}

const char* off_text = "The node monitor is off (monitor = none).";

}  // namespace

int monitor_list(const std::string& dir, bool named) {
    if (dir.empty()) {
        std::puts(off_text);
        return 1;
    }
    bool root_alone = ::geteuid() == 0 && !named;
    trusted_dir top;
    std::string why;
    switch (open_trusted(dir, named, top, why)) {
    case opened::yes: break;
    case opened::missing:
        std::printf("No live nodes in %s.\n", dir.c_str());
        if (root_alone) say_where_others_are();
        return 0;
    case opened::refused: std::printf("Not watching: %s.\n", why.c_str()); return 1;
    }
    dir_contents here = read_dir(top, true);
    // The directory's own nodes (it was named outright), then each board's under its name.
    bool refused = !here.unfit.empty();
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    sections.emplace_back(std::string(), list_nodes(top, here.nodes, refused));
    for (const auto& board : here.boards)
        sections.emplace_back(board.board, list_nodes(board, read_dir(board, false).nodes, refused));
    for (const auto& unfit : here.unfit) std::printf("Not watching: %s.\n", unfit.c_str());

    bool any = false;
    for (const auto& [board, lines] : sections) {
        if (lines.empty()) continue;
        if (any) std::puts("");
        any = true;
        if (!board.empty()) std::printf("Board %s\n", board.c_str());
        std::printf("Node  %-*s  %-*s  %8s  Doing\n", static_cast<int>(list_caller), "Caller",
                    static_cast<int>(list_location), "Location", "Time");
        for (const auto& line : lines) std::printf("%s\n", line.c_str());
    }
    if (!any) {
        std::printf("No live nodes in %s.\n", dir.c_str());
        if (root_alone) say_where_others_are();
    }
    return refused ? 1 : 0;
}

int monitor_attach(const std::string& dir, bool named, const std::string& board, int node) {
    if (dir.empty()) {
        std::puts(off_text);
        return 1;
    }
    trusted_dir top;
    std::string why;
    switch (open_trusted(dir, named, top, why)) {
    case opened::yes: break;
    case opened::missing:
        std::printf("No node %d in %s.\n", node, dir.c_str());
        if (::geteuid() == 0 && !named) say_where_others_are();
        return 1;
    case opened::refused: std::printf("Not watching: %s.\n", why.c_str()); return 1;
    }
    dir_contents here = read_dir(top, true);
    // Where the node may be: the board named, or the directory itself and every board under it.
    std::vector<const trusted_dir*> places;
    if (!board.empty()) {
        const trusted_dir* b = find_board(here.boards, board, why);
        if (b == nullptr) {
            std::printf("Node %d: %s.\n", node, why.c_str());
            return 1;
        }
        places.push_back(b);
    } else {
        places.push_back(&top);
        for (const auto& b : here.boards) places.push_back(&b);
    }
    owned_fd fd;
    std::vector<std::string> live;
    const trusted_dir* chosen = nullptr;
    std::string failure;
    for (const trusted_dir* place : places) {
        owned_fd conn;
        ucred peer{};
        switch (connect_node(*place, node, conn, peer)) {
        case reach::connected:
            live.push_back(place->board.empty() ? place->path : place->board);
            if (chosen == nullptr) {
                chosen = place;
                fd = std::move(conn);
            }
            break;
        case reach::missing: break;
        case reach::stale: failure = "Node " + std::to_string(node) + " is not running (its old socket is removed)."; break;
        case reach::foreign: failure = "Not watching: " + served_by_another(*place, node, peer) + "."; break;
        case reach::denied:
            failure = "Node " + std::to_string(node) + ": permission denied on " + place->path + "/" + node_socket_name(node) + ".";
            break;
        case reach::failed:
            failure = "Node " + std::to_string(node) + ": cannot connect in " + place->path + ": " + std::strerror(errno);
            break;
        }
    }
    if (live.size() > 1) {
        std::printf("Node %d runs on more than one board:", node);
        for (const auto& b : live) std::printf(" %s", b.c_str());
        std::printf(".\nName one: rankscope --monitor BOARD %d\n", node);
        return 1;
    }
    if (chosen == nullptr) {
        if (failure.empty()) failure = "No node " + std::to_string(node) + " in " + dir + ".";
        std::printf("%s\n", failure.c_str());
        if (::geteuid() == 0 && !named) say_where_others_are();
        return 1;
    }

    monitor::reader in(monitor::side::monitor);
    std::vector<monitor::message> got;
    bool open = read_until(fd.fd, in, got, answer_ms * 3, [&] { return !got.empty(); });
    if (got.empty() || got.front().type != monitor::kind::hello) {
        std::printf(open ? "Node %d does not answer.\n" : "Node %d refused the connection.\n", node);
        return 1;
    }
    if (got.front().version != monitor::version) {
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
        pollfd fds[2] = {{fd.fd, POLLIN, 0}, {term.keys->wait_fd(), POLLIN, 0}};
        // Asleep until the door sends or the sysop types (a resize's signal
        // ends it too); a tick at most while a lone Esc waits to be settled.
        ::poll(fds, fds[1].fd >= 0 ? 2 : 1, term.keys->settling() ? 50 : -1);
        if (fds[0].revents != 0) {
            uint8_t buf[8192];
            ssize_t n = ::recv(fd.fd, buf, sizeof buf, MSG_DONTWAIT);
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
            if (!send_all(fd.fd, bytes)) break;
        }
    }
    term.disp->flush();
    fd.reset();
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
