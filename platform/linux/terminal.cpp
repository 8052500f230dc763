// The sysop's terminal on Linux: the display that draws the screen model on
// it and the keyboard that reads the sysop's keys from it, both through raw
// mode, which every exit path restores. Drawing is in terminal_render.cpp,
// key decoding in terminal_keys.cpp; this file does the descriptors,
// termios, sizes and signals.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "linux.h"
#include "posix.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_render.h"

namespace platform::linux_backend {

namespace {

// The terminal in raw mode, as the exit restorer (perhaps in a signal
// handler) needs it: plain data only.
struct raw_terminal {
    int in_fd = -1;   // termios and keys
    int out_fd = -1;  // drawing
    termios saved{};
    volatile sig_atomic_t raw = 0;
    char leave[32] = {};  // written when giving the terminal back at exit
    size_t leave_len = 0;
};
raw_terminal active;

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

void note_resize(int) { resized = 1; }
void note_continue(int) { continued = 1; }

// Give the terminal back as it was; `at_exit` also moves the cursor below
// the drawn screen so the shell's prompt comes after it. Signal-safe.
void leave_raw(bool at_exit) {
    if (!active.raw) return;
    active.raw = 0;
    if (at_exit)
        write_all(active.out_fd, active.leave, active.leave_len);
    else
        write_all(active.out_fd, "\x1b[0m", 4);
    tcsetattr(active.in_fd, TCSADRAIN, &active.saved);
}

void restore_terminal() { leave_raw(true); }

// No echo, no line editing, no signals or flow control from keys, no output
// translation; reads return at once with what is there.
bool enter_raw() {
    termios raw = active.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(active.in_fd, TCSADRAIN, &raw) != 0) return false;
    active.raw = 1;
    return true;
}

uint64_t now_ms() { return monotonic_ns() / 1'000'000; }

// A descriptor this backend opened (/dev/tty); standard ones are left open.
struct terminal_fd {
    terminal_fd(int descriptor, bool close_at_end) : fd(descriptor), owned(close_at_end) {}
    terminal_fd(const terminal_fd&) = delete;
    terminal_fd& operator=(const terminal_fd&) = delete;
    ~terminal_fd() {
        if (owned) ::close(fd);
    }
    const int fd;
    const bool owned;
};

class terminal_display : public display, public screen_observer {
public:
    terminal_display(screen& model, std::shared_ptr<terminal_fd> fd, const std::string& footer)
        : model_(model), fd_(std::move(fd)), footer_rows_(footer.empty() ? 0 : 1) {
        renderer_.set_footer(footer);
        update_size();
        model_.add_observer(this);
        flush();
    }
    ~terminal_display() override {
        flush();
        model_.remove_observer(this);
        leave_raw(true);
        active.in_fd = active.out_fd = -1;
    }

    void cells_changed(int col, int row, int width) override { renderer_.damage(col, row, width); }
    void bell() override { renderer_.ring(); }

    void turn(uint32_t now) override {
        bool signalled = check_signals();
        if (!signalled && drawn_once_ && now == last_draw_tick_) return;
        if (draw()) {
            last_draw_tick_ = now;
            drawn_once_ = true;
        }
    }

    void flush() override {
        check_signals();
        draw();
    }

    void suspend() override {
        flush();
        suspended_ = true;
        leave_raw(false);
    }

    void resume() override {
        suspended_ = false;
        continued = 0;
        if (!enter_raw()) broken_ = true;
        update_size();
        flush();
    }

private:
    // The terminal's size, and where the cursor goes when the door ends.
    void update_size() {
        winsize ws{};
        int cols = screen_cols, rows = screen_rows;
        if (ioctl(active.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            cols = ws.ws_col;
            rows = ws.ws_row;
        }
        renderer_.resize(cols, rows);
        active.leave_len = 0;  // a restorer running meanwhile writes none of a half-made text
        int used = screen_rows + footer_rows_;
        int n = rows > used ? std::snprintf(active.leave, sizeof active.leave, "\x1b[0m\x1b[%d;1H", used + 1)
                                   : std::snprintf(active.leave, sizeof active.leave, "\x1b[0m\x1b[%d;1H\r\n", rows);
        active.leave_len = n > 0 ? static_cast<size_t>(n) : 0;
    }

    // A resize redraws; a continue after a stop takes raw mode again (the
    // shell may have reset the terminal meanwhile) and redraws.
    bool check_signals() {
        bool any = false;
        if (continued) {
            continued = 0;
            if (!suspended_) {
                enter_raw();
                renderer_.redraw_all();
            }
            any = true;
        }
        if (resized) {
            resized = 0;
            update_size();
            any = true;
        }
        return any;
    }

    // Write what changed; false when there was nothing to do.
    bool draw() {
        if (suspended_ || broken_ || !renderer_.needs_render(model_)) return false;
        std::string bytes = renderer_.render(model_);
        if (!write_all(active.out_fd, bytes.data(), bytes.size())) broken_ = true;  // terminal gone
        return true;
    }

    screen& model_;
    std::shared_ptr<terminal_fd> fd_;
    int footer_rows_;
    terminal::renderer renderer_;
    uint32_t last_draw_tick_ = 0;
    bool drawn_once_ = false;
    bool suspended_ = false;
    bool broken_ = false;
};

class terminal_keyboard : public keyboard {
public:
    explicit terminal_keyboard(std::shared_ptr<terminal_fd> fd) : fd_(std::move(fd)) {}

    // The terminal is looked at when the gate says so (after every wake,
    // else every few milliseconds): the kernel asks at every turn.
    bool key_waiting() override {
        if (look_.due()) read_available();
        if (decoder_.pending()) decoder_.expire(now_ms());
        return decoder_.has_key();
    }

    bool settling() override { return decoder_.pending(); }

    uint16_t read_key() override {
        for (;;) {
            read_available();
            decoder_.expire(now_ms());
            if (decoder_.has_key()) break;
            if (gone_) return 0;
            int timeout = -1;
            if (decoder_.pending()) {
                uint64_t now = now_ms();
                timeout = decoder_.deadline() > now ? static_cast<int>(decoder_.deadline() - now) : 0;
            }
            pollfd p{fd_->fd, POLLIN, 0};
            ::poll(&p, 1, timeout);
        }
        return decoder_.pop();
    }

    // After a hang-up the descriptor would poll readable for ever: none then.
    int wait_fd() const override { return gone_ ? -1 : fd_->fd; }

private:
    // Take what the terminal has, while few keys are queued; the rest waits
    // in the terminal's own buffer, as keys wait in the PC's. A read of 64
    // bytes gives at most 64 keys (and what an unfinished sequence held), far
    // below what the decoder keeps, so a burst is never cut.
    void read_available() {
        constexpr size_t enough_keys = 16;
        for (int rounds = 0; !gone_ && rounds < 8 && decoder_.key_count() < enough_keys; ++rounds) {
            pollfd p{fd_->fd, POLLIN, 0};
            int r = ::poll(&p, 1, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return;
            if (!(p.revents & POLLIN)) {
                gone_ = true;  // POLLHUP, POLLERR or POLLNVAL without data
                return;
            }
            uint8_t buf[64];
            ssize_t n = ::read(fd_->fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                gone_ = true;
                return;
            }
            uint64_t now = now_ms();
            for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i], now);
        }
    }

    std::shared_ptr<terminal_fd> fd_;
    terminal::key_decoder decoder_;
    poll_gate look_;
    bool gone_ = false;
};

class null_keyboard : public keyboard {
public:
    bool key_waiting() override { return false; }
    uint16_t read_key() override { return 0; }
};

void install_terminal_signals() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = note_resize;
    sigaction(SIGWINCH, &sa, nullptr);
    sa.sa_handler = note_continue;
    sigaction(SIGCONT, &sa, nullptr);
}

}  // namespace

local_terminal make_local_terminal(screen& model, const char* door_local, bool caller_on_stdio,
                                   const std::string& footer) {
    std::string mode = door_local != nullptr ? door_local : "";
    if (mode == "none" || active.in_fd >= 0) return {};

    std::shared_ptr<terminal_fd> fd;
    if (mode == "tty") {
        int t = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (t < 0) return {};
        fd = std::make_shared<terminal_fd>(t, true);
        active.in_fd = active.out_fd = t;
    } else {
        // By default: a sysop at standard input and output, not the caller.
        if (caller_on_stdio || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return {};
        fd = std::make_shared<terminal_fd>(STDIN_FILENO, false);
        active.in_fd = STDIN_FILENO;
        active.out_fd = STDOUT_FILENO;
    }
    if (!isatty(active.in_fd) || tcgetattr(active.in_fd, &active.saved) != 0 || !enter_raw()) {
        active.in_fd = active.out_fd = -1;
        return {};
    }
    static bool restorer_registered = false;
    if (!restorer_registered) {
        on_exit_restore(restore_terminal);
        restorer_registered = true;
    }
    install_terminal_signals();

    local_terminal t;
    t.disp = std::make_unique<terminal_display>(model, fd, footer);
    t.keys = std::make_unique<terminal_keyboard>(fd);
    return t;
}

std::unique_ptr<keyboard> make_null_keyboard() { return std::make_unique<null_keyboard>(); }

}  // namespace platform::linux_backend
