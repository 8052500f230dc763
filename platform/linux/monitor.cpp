// The node monitor's door side on Linux: the Unix socket node<N>.sock in the
// monitor directory (kept open, so the socket made is the one removed), the
// monitors that attach to it (the door's user or root only), the screen and
// facts sent to them, their keys taken like the local keyboard's but for the
// shell's. It stands in front of the sysop's terminal as display and
// keyboard. The messages are in platform/monitor_protocol.h, the client
// (rankscope --monitor) in monitor_client.cpp, the directories' rules in
// monitor_dir.cpp.
#include <fcntl.h>
#include <sys/epoll.h>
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
#include <string>
#include <vector>

#include "linux.h"
#include "monitor.h"
#include "platform/log.h"
#include "platform/monitor_protocol.h"
#include "posix.h"

namespace platform::linux_backend {

namespace {

constexpr size_t most_behind = 64 * 1024;  // a monitor further behind gets a fresh screen
constexpr size_t most_monitors = 8;
// Keys queued before a monitor's socket is read again: the rest of a burst
// waits in the socket, so none is lost.
constexpr size_t most_queued_keys = 64;
constexpr size_t read_per_turn = 4096;
// Set by SIGIO when a monitor connects, so a busy door makes no system call
// for monitors until one comes; a sleeping door is woken through the event
// set, which holds the socket too.
volatile sig_atomic_t connection_waiting = 1;

void note_connection(int) { connection_waiting = 1; }

// A published socket: the directory's descriptor, the name in it, and what
// was bound there, so that only that socket is removed, by the process that
// made it, whatever has become of the directory's path or the name since.
// With it go the node's lock file (this process holds its lock) and the
// board's directory under the shared one when nothing else is left in it.
struct published_socket {
    int dir_fd = -1;
    char name[32] = {};
    dev_t dev = 0;
    ino_t ino = 0;
    pid_t pid = 0;
    char lock_name[32] = {};
    dev_t lock_dev = 0;
    ino_t lock_ino = 0;
    int base_fd = -1;  // the shared directory, when `dir_fd` is a board's under it
    char board[64] = {};
};

bool is_at(int dir_fd, const char* name, dev_t dev, ino_t ino) {
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// Async-signal-safe: the exit restorer calls it.
void remove_socket(published_socket& p) {
    if (p.dir_fd < 0 || p.pid != ::getpid()) return;
    if (is_at(p.dir_fd, p.name, p.dev, p.ino)) ::unlinkat(p.dir_fd, p.name, 0);
    // The lock is still held: a door taking the node now finds the file gone
    // after its lock and makes a new one.
    if (p.lock_name[0] != '\0' && is_at(p.dir_fd, p.lock_name, p.lock_dev, p.lock_ino))
        ::unlinkat(p.dir_fd, p.lock_name, 0);
    struct stat self {};
    if (p.base_fd >= 0 && ::fstat(p.dir_fd, &self) == 0 && is_at(p.base_fd, p.board, self.st_dev, self.st_ino))
        ::unlinkat(p.base_fd, p.board, AT_REMOVEDIR);  // fails while another door of the board is there
    p.dir_fd = -1;
}

// The sockets this process has published, for the exit restorer (perhaps in
// a signal handler). A door has one; tests may have a few at once.
published_socket published[4];

void remove_all_published() {
    for (auto& p : published) remove_socket(p);
}

// Whether a socket someone bound at `name` has a listener: one that answers
// belongs to a running door, one that refuses was left by a door that died.
bool socket_answers(int dir_fd, const std::string& name) {
    std::string path = path_through(dir_fd, name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return true;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    owned_fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (probe.fd < 0) return true;
    return ::connect(probe.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno != ECONNREFUSED;
}

// One attached monitor: what it sent and not yet decoded, what it has not
// yet been sent (whole batches of frames; the first perhaps partly sent).
struct watcher {
    owned_fd sock;
    bool readable = false;   // the last look found something to read (or a hang-up)
    bool wants_out = false;  // watched for room to send the rest
    monitor::reader in{monitor::side::door};
    std::deque<std::string> out;
    size_t out_bytes = 0;
    size_t first_sent = 0;  // bytes of out.front() already sent
    bool dead = false;
    bool refused_said = false;  // a refused key logged once a monitor
};

class monitor_server : public node_monitor, public screen_observer {
public:
    monitor_server(screen& model, monitor_place place, display* local, keyboard* local_keys, bool notes,
                   key_filter refused)
        : model_(model), place_(std::move(place)), local_(local), local_keys_(local_keys), notes_(notes),
          refused_(std::move(refused)) {}

    ~monitor_server() override {
        if (observing_) model_.remove_observer(this);
        unpublish();
    }

    // Display: the local one first, then the monitors at most once a tick,
    // and at the first turn after the door slept (a monitor may have woken it).
    void turn(uint32_t now) override {
        if (local_ != nullptr) local_->turn(now);
        bool woken = slept_.woken();
        if (started_ && now == last_tick_ && !woken) return;
        started_ = true;
        last_tick_ = now;
        serve(woken);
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
        unpublish();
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

    // While the node is published, one descriptor for all a wait must watch:
    // the local keyboard's, the socket and every monitor's connection.
    int wait_fd() const override {
        int local = local_keys_ != nullptr ? local_keys_->wait_fd() : -1;
        if (events_.fd < 0) return local;
        if (local != local_watched_) {
            if (local_watched_ >= 0) ::epoll_ctl(events_.fd, EPOLL_CTL_DEL, local_watched_, nullptr);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.fd = local;
            if (local >= 0 && ::epoll_ctl(events_.fd, EPOLL_CTL_ADD, local, &e) != 0) local = -1;
            local_watched_ = local;
        }
        return events_.fd;
    }
    bool settling() override { return local_keys_ != nullptr && local_keys_->settling(); }

    // Screen observer, while a monitor is attached.
    void cells_changed(int col, int row, int width) override { damage_.add(col, row, width); }
    void bell() override { ++bells_; }

private:
    void note(const std::string& text) {
        if (notes_) std::fprintf(stderr, "rankscope: monitor: %s\n", text.c_str());
        log::line("monitor: " + text);
    }

    // What is ready is asked of the event set only when it can have
    // something: a monitor is attached, or the door slept (and may have been
    // woken by a connection). A busy door with none makes no system call here.
    void serve(bool woken) {
        if (listener_.fd < 0 && !given_up_) publish(facts().node);
        bool connecting = false;
        if (events_.fd >= 0 && (woken || !watchers_.empty())) connecting = look_at_events();
        if (listener_.fd >= 0) accept_monitors(connecting);
        read_keys();
        if (!watchers_.empty()) send_changes();
    }

    // Which connections have something to read (or have hung up) and
    // which have room again; true when a monitor is connecting.
    bool look_at_events() {
        epoll_event ready[16];
        int n = ::epoll_wait(events_.fd, ready, 16, 0);
        bool connecting = false;
        for (int i = 0; i < n; ++i) {
            int fd = ready[i].data.fd;
            if (fd == listener_.fd) {
                connecting = true;
                continue;
            }
            for (auto& w : watchers_) {
                if (w.sock.fd != fd) continue;
                if (ready[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) w.readable = true;
                if (ready[i].events & EPOLLOUT) {
                    send_some(w);
                    watch(w, EPOLL_CTL_MOD);
                }
            }
        }
        if (n == 16) {  // perhaps more than one look's worth: everything is tried
            for (auto& w : watchers_) w.readable = true;
            connecting = true;
        }
        return connecting;
    }

    // A watcher with output left is watched for room too, so a sleeping
    // door wakes to send the rest; one with nothing left is not.
    void watch(watcher& w, int op) {
        bool wants_out = !w.out.empty();
        if (op == EPOLL_CTL_MOD && wants_out == w.wants_out) return;
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP | (wants_out ? EPOLLOUT : 0u);
        e.data.fd = w.sock.fd;
        if (events_.fd >= 0) ::epoll_ctl(events_.fd, op, w.sock.fd, &e);
        w.wants_out = wants_out;
    }

    // The directory made or checked and kept open, the node's lock taken,
    // the socket bound in that directory. On any failure the door runs on
    // unpublished and says why.
    void publish(int node) {
        given_up_ = true;
        std::string where = place_.path();
        std::string sock_name = node_socket_name(node);
        std::string lock_name = node_lock_name(node);
        owned_fd base, dir, lock;
        // The lock says which door owns the node's socket; the kernel lets it
        // go when the door ends, however it ends. A board's directory removed
        // by a door ending just now (it takes no new files) is made again.
        for (int tries = 0;; ++tries) {
            dir = owned_fd(open_place(where, base));
            if (dir.fd < 0) {
                note(why_);
                return;
            }
            // Waited for a moment: a listing holds it while it clears a dead door's socket.
            lock = owned_fd(take_node_lock(dir.fd, node, 10));
            if (lock.fd >= 0) break;
            if (errno == ENOENT && tries < 10) continue;
            if (errno == EWOULDBLOCK)
                note("node " + std::to_string(node) + " is already published by a running door in " + where +
                     "; this one is not");
            else
                note("cannot lock " + where + "/" + lock_name + ": " + std::strerror(errno));
            return;
        }
        published_socket mine;
        {
            struct stat st {};
            ::fstat(lock.fd, &st);
            std::snprintf(mine.lock_name, sizeof mine.lock_name, "%s", lock_name.c_str());
            mine.lock_dev = st.st_dev;
            mine.lock_ino = st.st_ino;
            if (base.fd >= 0) {
                mine.base_fd = base.fd;
                std::snprintf(mine.board, sizeof mine.board, "%s", place_.board.c_str());
            }
        }
        // Given up with the lock held: the lock file and an empty board directory go.
        struct leave_clean {
            published_socket& p;
            int dir;
            bool published = false;
            ~leave_clean() {
                if (published) return;
                p.dir_fd = dir;
                p.pid = ::getpid();
                remove_socket(p);
            }
        } on_failure{mine, dir.fd};
        // What is found in the node's place is left alone, unless it is a
        // socket nobody listens on: one left by a door that died.
        struct stat st {};
        if (::fstatat(dir.fd, sock_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISSOCK(st.st_mode)) {
                note(where + "/" + sock_name + " is there and is not a socket; the node is not published");
                return;
            }
            if (socket_answers(dir.fd, sock_name)) {
                note("another process serves " + where + "/" + sock_name + "; the node is not published");
                return;
            }
            ::unlinkat(dir.fd, sock_name.c_str(), 0);
        }
        // Bound through the directory's descriptor: the directory checked is
        // the one the socket goes in, whatever its path becomes.
        std::string path = path_through(dir.fd, sock_name);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) {
            note("the socket path " + path + " is too long for a Unix socket");
            return;
        }
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        owned_fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        mode_t old_mask = ::umask(0177);
        bool bound = sock.fd >= 0 && ::bind(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::umask(old_mask);
        if (bound && ::fstatat(dir.fd, sock_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            mine.dir_fd = dir.fd;
            std::snprintf(mine.name, sizeof mine.name, "%s", sock_name.c_str());
            mine.dev = st.st_dev;
            mine.ino = st.st_ino;
            mine.pid = ::getpid();
        }
        if (mine.dir_fd < 0 || ::fchmodat(dir.fd, sock_name.c_str(), 0600, 0) != 0 || ::listen(sock.fd, 8) != 0) {
            note("cannot publish " + where + "/" + sock_name + ": " + std::strerror(errno));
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
        owned_fd events(::epoll_create1(EPOLL_CLOEXEC));
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = sock.fd;
        if (events.fd < 0 || ::epoll_ctl(events.fd, EPOLL_CTL_ADD, sock.fd, &e) != 0) {
            note(std::string("cannot watch the node's socket: ") + std::strerror(errno));
            return;
        }
        for (auto& slot : published)
            if (slot.dir_fd < 0) {
                slot = mine;
                slot_ = &slot;
                break;
            }
        static bool restorer_registered = false;
        if (!restorer_registered) {
            on_exit_restore(remove_all_published);
            restorer_registered = true;
        }
        on_failure.published = true;
        mine_ = mine;
        base_ = std::move(base);
        dir_ = std::move(dir);
        lock_ = std::move(lock);
        listener_ = std::move(sock);
        events_ = std::move(events);
        local_watched_ = -1;
        given_up_ = false;
    }

    // The monitor directory opened and checked; the board's own under the
    // shared one made as well, the shared one kept open in `base`.
    int open_place(const std::string& where, owned_fd& base) {
        uid_t me = ::geteuid();
        base.reset();
        if (place_.board.empty()) return open_monitor_dir(AT_FDCWD, place_.dir, place_.dir, true, me, why_);
        owned_fd shared(open_monitor_dir(AT_FDCWD, place_.dir, place_.dir, true, me, why_));
        if (shared.fd < 0) return -1;
        int fd = open_monitor_dir(shared.fd, place_.board, where, true, me, why_);
        if (fd >= 0) base = std::move(shared);
        return fd;
    }

    // The socket this door made removed (never one it found), the directory let go.
    void unpublish() {
        remove_socket(mine_);
        if (slot_ != nullptr) *slot_ = published_socket{};
        slot_ = nullptr;
        listener_.reset();
        events_.reset();
        local_watched_ = -1;
        lock_.reset();
        dir_.reset();
        base_.reset();
    }

    // Only when a connection was signalled or seen waiting (or every tick
    // where SIGIO could not be had).
    void accept_monitors(bool connecting) {
        if (!connection_waiting && !connecting && !accept_every_tick_) return;
        connection_waiting = 0;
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
        w.readable = true;
        watch(w, EPOLL_CTL_ADD);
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
            while (w.readable && !w.dead && taken < read_per_turn && keys_.size() < most_queued_keys) {
                ssize_t n = ::recv(w.sock.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    w.readable = false;
                    break;
                }
                if (n <= 0) {
                    w.dead = true;
                    break;
                }
                taken += static_cast<size_t>(n);
                w.in.feed(buf, static_cast<size_t>(n));
                while (auto m = w.in.next())
                    for (uint16_t key : m->keys) {
                        if (refused_ && refused_(key)) {
                            if (!w.refused_said)
                                log::line("monitor: the shell key from a monitor is refused: the shell would run on "
                                          "the door's own terminal");
                            w.refused_said = true;
                            continue;
                        }
                        keys_.push_back(key);
                    }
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
            watch(w, EPOLL_CTL_MOD);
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
    monitor_place place_;
    display* local_;
    keyboard* local_keys_;
    bool notes_;
    key_filter refused_;
    std::string why_;
    owned_fd base_;  // the shared directory, for a board's place
    owned_fd dir_;
    owned_fd lock_;
    owned_fd listener_;
    published_socket mine_;
    published_socket* slot_ = nullptr;
    bool given_up_ = false;
    bool accept_every_tick_ = false;
    owned_fd events_;              // epoll: the socket, the monitors, the local keyboard
    mutable int local_watched_ = -1;  // the local keyboard's descriptor in it
    poll_gate slept_;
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

bool is_default_shell_key(uint16_t key) { return key == 0x2400; }  // Alt-J

std::unique_ptr<node_monitor> make_monitor(screen& model, const monitor_place& place, display* local,
                                           keyboard* local_keys, bool caller_on_stdio, key_filter refused) {
    if (place.dir.empty()) return nullptr;
    struct stat out {}, err {};
    bool err_is_caller = caller_on_stdio && ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
                         out.st_dev == err.st_dev && out.st_ino == err.st_ino;
    return std::make_unique<monitor_server>(model, place, local, local_keys, !err_is_caller, std::move(refused));
}

}  // namespace platform::linux_backend
