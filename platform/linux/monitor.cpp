// The node monitor's door side on Linux: the Unix socket node<N>.sock in the
// monitor directory, the monitors that attach to it (the door's user or
// root only), the screen and facts sent to them, their keys taken like the
// local keyboard's. It stands in front of the sysop's terminal as display
// and keyboard. The messages are in platform/monitor_protocol.h, the
// client (rankscope --monitor) in monitor_client.cpp.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "linux.h"
#include "monitor.h"
#include "platform/log.h"
#include "platform/monitor_protocol.h"

namespace platform::linux_backend {

namespace {

constexpr size_t most_behind = 64 * 1024;  // a monitor further behind gets a fresh screen
constexpr size_t most_monitors = 8;
// Keys queued before a monitor's socket is read again: the rest of a burst
// waits in the socket, so none is lost.
constexpr size_t most_queued_keys = 64;
constexpr size_t read_per_turn = 4096;
constexpr uint32_t accept_anyway_ticks = 91;  // about five seconds, should a SIGIO go missing

// Set by SIGIO when a monitor connects, so an idle door makes no system call
// for monitors until one comes.
volatile sig_atomic_t connection_waiting = 1;

void note_connection(int) { connection_waiting = 1; }

// The published socket's path, for the exit restorer (perhaps in a signal handler).
char published_path[sizeof(sockaddr_un::sun_path)] = {};

void remove_published() {
    if (published_path[0] != '\0') ::unlink(published_path);
    published_path[0] = '\0';
}

// A descriptor closed with its owner.
struct owned_fd {
    int fd = -1;
    owned_fd() = default;
    explicit owned_fd(int d) : fd(d) {}
    owned_fd(owned_fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    owned_fd& operator=(owned_fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~owned_fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// One attached monitor: what it sent and not yet decoded, what it has not
// yet been sent (whole batches of frames; the first perhaps partly sent).
struct watcher {
    owned_fd sock;
    monitor::reader in{monitor::side::door};
    std::deque<std::string> out;
    size_t out_bytes = 0;
    size_t first_sent = 0;  // bytes of out.front() already sent
    bool dead = false;
};

class monitor_server : public node_monitor, public screen_observer {
public:
    monitor_server(screen& model, std::string dir, display* local, keyboard* local_keys, bool notes)
        : model_(model), dir_(std::move(dir)), local_(local), local_keys_(local_keys), notes_(notes) {}

    ~monitor_server() override {
        if (observing_) model_.remove_observer(this);
        if (listener_.fd >= 0) remove_published();
    }

    // Display: the local one first, then the monitors at most once a tick.
    void turn(uint32_t now) override {
        if (local_ != nullptr) local_->turn(now);
        if (started_ && now == last_tick_) return;
        started_ = true;
        last_tick_ = now;
        serve();
    }

    // Before the door sleeps: what changed goes out now.
    void flush() override {
        if (local_ != nullptr) local_->flush();
        if (!watchers_.empty()) send_changes();
    }

    void suspend() override {
        if (local_ != nullptr) local_->suspend();
    }
    void resume() override {
        if (local_ != nullptr) local_->resume();
    }

    // The last screen, the errorlevel, and the socket gone.
    void ended(int errorlevel) override {
        if (local_ != nullptr) local_->ended(errorlevel);
        if (!watchers_.empty()) {
            std::string end;
            monitor::put_ended(end, errorlevel);
            send_changes(end);
        }
        watchers_.clear();
        if (listener_.fd >= 0) remove_published();
        listener_.reset();
        given_up_ = true;  // the socket stays gone
    }

    // Keyboard: the local keys first, then the monitors' in the order typed.
    bool key_waiting() override { return (local_keys_ != nullptr && local_keys_->key_waiting()) || !keys_.empty(); }

    uint16_t read_key() override {
        if (local_keys_ != nullptr && local_keys_->key_waiting()) return local_keys_->read_key();
        if (keys_.empty()) return 0;
        uint16_t key = keys_.front();
        keys_.pop_front();
        return key;
    }

    int wait_fd() const override { return local_keys_ != nullptr ? local_keys_->wait_fd() : -1; }

    // Screen observer, while a monitor is attached.
    void cells_changed(int col, int row, int width) override { damage_.add(col, row, width); }
    void bell() override { ++bells_; }

private:
    void note(const std::string& text) {
        if (notes_) std::fprintf(stderr, "rankscope: monitor: %s\n", text.c_str());
        log::line("monitor: " + text);
    }

    void serve() {
        if (listener_.fd < 0 && !given_up_) publish(facts().node);
        if (listener_.fd >= 0) accept_monitors(last_tick_);
        read_keys();
        if (!watchers_.empty()) send_changes();
    }

    // The directory made or checked, the node's lock taken, the socket
    // bound. On any failure the door runs on unpublished and says why.
    void publish(int node) {
        given_up_ = true;
        if (!monitor_dir_usable(dir_, true, why_)) {
            note(why_);
            return;
        }
        std::string base = dir_ + "/node" + std::to_string(node);
        std::string path = base + ".sock";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) {
            note("the socket path " + path + " is too long for a Unix socket");
            return;
        }
        // The lock says which door owns the node's socket; the kernel lets it
        // go when the door ends, however it ends.
        lock_ = owned_fd(::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock_.fd < 0) {
            note("cannot open " + base + ".lock: " + std::strerror(errno));
            return;
        }
        if (::flock(lock_.fd, LOCK_EX | LOCK_NB) != 0) {
            note("node " + std::to_string(node) + " is already published by a running door in " + dir_ +
                 "; this one is not");
            lock_.reset();
            return;
        }
        ::unlink(path.c_str());  // left by a door that died
        owned_fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        mode_t old_mask = ::umask(0177);
        bool bound = sock.fd >= 0 && ::bind(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::umask(old_mask);
        if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(sock.fd, 8) != 0) {
            note("cannot publish " + path + ": " + std::strerror(errno));
            if (bound) ::unlink(path.c_str());
            return;
        }
        // A connecting monitor raises SIGIO (restarting what it interrupts).
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = note_connection;
        action.sa_flags = SA_RESTART;
        sigaction(SIGIO, &action, nullptr);
        if (::fcntl(sock.fd, F_SETOWN, ::getpid()) != 0 ||
            ::fcntl(sock.fd, F_SETFL, ::fcntl(sock.fd, F_GETFL) | O_ASYNC) != 0)
            accept_every_tick_ = true;
        connection_waiting = 1;
        std::memcpy(published_path, path.c_str(), path.size() + 1);
        static bool restorer_registered = false;
        if (!restorer_registered) {
            on_exit_restore(remove_published);
            restorer_registered = true;
        }
        listener_ = std::move(sock);
        given_up_ = false;
    }

    // Only when a connection was signalled (or now and then, or every tick
    // where SIGIO could not be had).
    void accept_monitors(uint32_t now) {
        bool anyway = accept_every_tick_ || now - last_accept_ >= accept_anyway_ticks;
        if (!connection_waiting && !anyway) return;
        connection_waiting = 0;
        last_accept_ = now;
        for (int i = 0;; ++i) {
            if (i == 8) {
                connection_waiting = 1;  // more next turn
                return;
            }
            owned_fd peer(::accept4(listener_.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (peer.fd < 0) return;
            ucred cred{};
            socklen_t len = sizeof cred;
            if (::getsockopt(peer.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
                (cred.uid != ::geteuid() && cred.uid != 0)) {
                log::line("monitor: refused a connection from user " + std::to_string(cred.uid) + " (pid " +
                          std::to_string(cred.pid) + "): only the door's user and root may watch");
                continue;  // another user's: closed unheard
            }
            if (watchers_.size() >= most_monitors) continue;
            attach(std::move(peer));
        }
    }

    // A new monitor gets the whole screen and the facts.
    void attach(owned_fd peer) {
        if (!observing_) {
            model_.add_observer(this);
            observing_ = true;
            shadow_ = snapshot();
            damage_.clear();
            cursor_ = {model_.cursor_col(), model_.cursor_row()};
            sent_facts_ = facts();
            bells_ = 0;
        }
        watchers_.emplace_back();
        watcher& w = watchers_.back();
        w.sock = std::move(peer);
        std::string hello;
        monitor::put_hello(hello);
        queue(w, hello + whole_screen());
    }

    std::string whole_screen() const {
        std::string bytes;
        monitor::put_facts(bytes, facts());
        monitor::put_screen(bytes, model_);
        return bytes;
    }

    std::array<cell, screen_cols * screen_rows> snapshot() const {
        std::array<cell, screen_cols * screen_rows> cells{};
        for (int row = 1; row <= screen_rows; ++row)
            for (int col = 1; col <= screen_cols; ++col) cells[(row - 1) * screen_cols + col - 1] = model_.at(col, row);
        return cells;
    }

    // Keys from every monitor; one that sends what is not keys, or closes, is let go.
    void read_keys() {
        for (auto& w : watchers_) {
            uint8_t buf[512];
            size_t taken = 0;
            while (!w.dead && taken < read_per_turn && keys_.size() < most_queued_keys) {
                ssize_t n = ::recv(w.sock.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                if (n <= 0) {
                    w.dead = true;
                    break;
                }
                taken += static_cast<size_t>(n);
                w.in.feed(buf, static_cast<size_t>(n));
                while (auto m = w.in.next())
                    keys_.insert(keys_.end(), m->keys.begin(), m->keys.end());
                if (w.in.failed()) w.dead = true;
            }
        }
        drop_dead();
    }

    // The changes since the last call as frames: changed runs of cells,
    // the cursor, the facts, the bells.
    std::string changes() {
        std::string bytes;
        for (int row = 1; row <= screen_rows; ++row) {
            auto [lo, hi] = damage_.span(row);
            int col = lo;
            while (col <= hi) {
                auto differs = [&](int c) {
                    const cell& now = model_.at(c, row);
                    const cell& was = shadow_[(row - 1) * screen_cols + c - 1];
                    return now.ch != was.ch || now.attr != was.attr;
                };
                if (!differs(col)) {
                    ++col;
                    continue;
                }
                int end = col;
                while (end < hi && differs(end + 1)) ++end;
                std::array<cell, screen_cols> run{};
                for (int c = col; c <= end; ++c) {
                    run[c - col] = model_.at(c, row);
                    shadow_[(row - 1) * screen_cols + c - 1] = run[c - col];
                }
                monitor::put_cells(bytes, col, row, run.data(), end - col + 1);
                col = end + 1;
            }
            damage_.clean(row);
        }
        std::pair<int, int> cursor{model_.cursor_col(), model_.cursor_row()};
        if (cursor != cursor_) {
            monitor::put_cursor(bytes, cursor.first, cursor.second);
            cursor_ = cursor;
        }
        if (sent_facts_ != facts()) {
            sent_facts_ = facts();
            monitor::put_facts(bytes, sent_facts_);
        }
        for (; bells_ > 0; --bells_) monitor::put_bell(bytes);
        return bytes;
    }

    // The changes to every monitor, then `last` (the end, never dropped with a backlog).
    void send_changes(const std::string& last = {}) {
        std::string bytes = changes();
        for (auto& w : watchers_) {
            if (!bytes.empty()) queue(w, bytes);
            if (!last.empty()) {
                w.out.push_back(last);
                w.out_bytes += last.size();
            }
            send_some(w);
        }
        drop_dead();
    }

    // Queue a batch; a monitor that has fallen too far behind gets a fresh
    // whole screen in place of the backlog (after the batch it is halfway through).
    void queue(watcher& w, const std::string& bytes) {
        w.out.push_back(bytes);
        w.out_bytes += bytes.size();
        if (w.out_bytes <= most_behind) return;
        while (w.out.size() > (w.first_sent > 0 ? 1u : 0u)) {
            w.out_bytes -= w.out.back().size();
            w.out.pop_back();
        }
        std::string fresh = whole_screen();
        w.out.push_back(fresh);
        w.out_bytes += fresh.size();
    }

    // What the socket takes now, without waiting.
    void send_some(watcher& w) {
        while (!w.dead && !w.out.empty()) {
            const std::string& front = w.out.front();
            ssize_t n = ::send(w.sock.fd, front.data() + w.first_sent, front.size() - w.first_sent,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) {
                w.dead = true;
                return;
            }
            w.first_sent += static_cast<size_t>(n);
            if (w.first_sent == front.size()) {
                w.out_bytes -= front.size();
                w.out.pop_front();
                w.first_sent = 0;
            }
        }
    }

    void drop_dead() {
        for (auto it = watchers_.begin(); it != watchers_.end();) {
            if (it->dead)
                it = watchers_.erase(it);
            else
                ++it;
        }
        if (watchers_.empty() && observing_) {
            model_.remove_observer(this);
            observing_ = false;
        }
    }

    screen& model_;
    std::string dir_;
    display* local_;
    keyboard* local_keys_;
    bool notes_;
    std::string why_;
    owned_fd listener_;
    owned_fd lock_;
    bool given_up_ = false;
    bool accept_every_tick_ = false;
    uint32_t last_accept_ = 0;
    bool started_ = false;
    uint32_t last_tick_ = 0;
    std::deque<watcher> watchers_;
    std::deque<uint16_t> keys_;
    bool observing_ = false;
    std::array<cell, screen_cols * screen_rows> shadow_{};
    row_damage damage_;
    std::pair<int, int> cursor_{0, 0};
    session_facts sent_facts_{};
    int bells_ = 0;
};

}  // namespace

std::string monitor_directory(const char* setting) {
    if (setting != nullptr && *setting != '\0') return std::strcmp(setting, "none") == 0 ? std::string() : setting;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/rankscope";
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) temp = "/tmp";
    while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    return temp + "/rankscope-" + std::to_string(::geteuid());
}

bool monitor_dir_usable(const std::string& dir, bool create, std::string& why) {
    if (create && ::mkdir(dir.c_str(), 0700) == 0) {
        ::chmod(dir.c_str(), 0700);  // whatever the umask left of it
        return true;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        why = "cannot use the directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = dir + " is not a directory";
        return false;
    }
    // Anyone else who could write there could put a socket of theirs in a node's place.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = "the directory " + dir + " is not the door user's alone (owner and mode 0700 expected)";
        return false;
    }
    return true;
}

std::unique_ptr<node_monitor> make_monitor(screen& model, const std::string& dir, display* local, keyboard* local_keys,
                                           bool caller_on_stdio) {
    if (dir.empty()) return nullptr;
    struct stat out {}, err {};
    bool err_is_caller = caller_on_stdio && ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
                         out.st_dev == err.st_dev && out.st_ino == err.st_ino;
    return std::make_unique<monitor_server>(model, dir, local, local_keys, !err_is_caller);
}

}  // namespace platform::linux_backend
